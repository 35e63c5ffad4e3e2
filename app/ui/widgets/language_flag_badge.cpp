/*
 * Paints a language's flag badge: a dark rounded square centred horizontally at the widget's top,
 * the flag from the resources drawn inside it with a smaller inset rounding, and a faint one-pixel
 * border on top. coverRect scales the flag to fill the inset area, cropping what overflows.
 */
#include "ui/widgets/language_flag_badge.h"

#include "core/utils/language_flag.h"

#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace velmo {

namespace {

constexpr qreal kCornerRadius = 10;
constexpr int kInset = 6;
// The application has only its dark theme.
const QColor kDarkFill(0x1e, 0x29, 0x3b);
const QColor kBorder(255, 255, 255, 46);

// The target rectangle that makes a picture of `size` cover `area`, centred.
QRectF coverRect(const QSizeF& size, const QRectF& area)
{
    // With no size to scale by, the picture is drawn stretched to the area.
    if (size.isEmpty())
        return area;
    // Example: a 640×480 flag over the 24×24 inset area becomes 32×24, centred so 4 pixels fall
    // off each side.
    const QSizeF scaled = size.scaled(area.size(), Qt::KeepAspectRatioByExpanding);
    return {area.center().x() - scaled.width() / 2, area.center().y() - scaled.height() / 2,
            scaled.width(), scaled.height()};
}

} // namespace

LanguageFlagBadge::LanguageFlagBadge(QString languageCode, QWidget* parent)
    : QWidget(parent), m_languageCode(std::move(languageCode))
{
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
}

void LanguageFlagBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF badge((width() - side) / 2.0, 0, side, side);
    // Half a pixel in, so the one-pixel border lies wholly inside the badge.
    const QRectF outline = badge.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(outline, kCornerRadius, kCornerRadius);
    painter.fillPath(shape, kDarkFill);

    QSvgRenderer flag(QStringLiteral(":/") + LanguageFlag::assetPath(m_languageCode));
    if (flag.isValid()) {
        const QRectF area = badge.adjusted(kInset, kInset, -kInset, -kInset);
        QPainterPath clip;
        clip.addRoundedRect(area, kCornerRadius - kInset / 2.0, kCornerRadius - kInset / 2.0);
        painter.save();
        painter.setClipPath(clip);
        flag.render(&painter, coverRect(flag.defaultSize(), area));
        painter.restore();
    }

    painter.setPen(QPen(kBorder, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

} // namespace velmo
