#pragma once

#include "ui/theme/premium_ui_tokens.h"

#include <QImage>
#include <QString>

class QPainter;
class QRectF;

namespace velmo {

// The blur of every shadow and glow: a stack (triangle) blur of `radius` pixels over a
// premultiplied image, the same both ways along each axis.
void stackBlur(QImage& image, int radius);

// The stack radius whose spread matches a shadow's blur radius.
int stackRadiusForBlur(double blurRadius);

// Paints one box shadow of a rounded rectangle (or circle, `cornerRadius` half the side).
// The blurred shape is cached per size, corners, blur and colour, so a repaint costs a copy.
void paintBoxShadow(QPainter& painter, const QRectF& rect, double cornerRadius,
                    const BoxShadow& shadow);

// Plain text with the blurred shadows of its style behind it.
class ShadowText {
public:
    static void draw(QPainter& painter, const QRectF& rect, int flags, const QString& text,
                     const TextStyle& style);
};

} // namespace velmo
