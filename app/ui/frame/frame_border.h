#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRect>

class QPainter;

namespace velmo {

// `rect` with its corners rounded by `radius`.
QPainterPath roundedFrame(const QRectF& rect, qreal radius);

// Strokes the 1-pixel border of the rounded frame that fills `rect`, in `colour`.
void strokeFrameBorder(QPainter& painter, const QRect& rect, int radius, const QColor& colour);

} // namespace velmo
