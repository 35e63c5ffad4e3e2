#include "ui/frame/frame_border.h"

#include <QPainter>
#include <QPainterPath>

namespace velmo {

QPainterPath roundedFrame(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void strokeFrameBorder(QPainter& painter, const QRect& rect, int radius, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.0));
    painter.setBrush(Qt::NoBrush);
    const QRectF border = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);

    // Stroking the whole frame costs about a millisecond at window size on every repaint. The
    // same border comes from each corner stroked on a small rounded square that shares it, and
    // from the straight runs between the corners, which cover whole pixel rows and columns
    // (where an arc meets a run, a pixel may come out one colour step apart).
    const int corner = radius + 2;
    if (rect.width() < 2 * corner || rect.height() < 2 * corner) {
        painter.drawPath(roundedFrame(border, radius));
        painter.restore();
        return;
    }
    const qreal shared = 2.0 * corner;
    const auto strokeCorner = [&](bool right, bool bottom) {
        const QRect square(right ? rect.right() + 1 - corner : rect.left(),
                           bottom ? rect.bottom() + 1 - corner : rect.top(), corner, corner);
        const QRectF around(right ? border.right() - shared : border.left(),
                            bottom ? border.bottom() - shared : border.top(), shared, shared);
        painter.save();
        painter.setClipRect(square, Qt::IntersectClip);
        painter.drawPath(roundedFrame(around, radius));
        painter.restore();
    };
    strokeCorner(false, false);
    strokeCorner(true, false);
    strokeCorner(false, true);
    strokeCorner(true, true);
    const int runWidth = rect.width() - 2 * corner;
    const int runHeight = rect.height() - 2 * corner;
    painter.fillRect(QRect(rect.left() + corner, rect.top(), runWidth, 1), colour);
    painter.fillRect(QRect(rect.left() + corner, rect.bottom(), runWidth, 1), colour);
    painter.fillRect(QRect(rect.left(), rect.top() + corner, 1, runHeight), colour);
    painter.fillRect(QRect(rect.right(), rect.top() + corner, 1, runHeight), colour);
    painter.restore();
}

} // namespace velmo
