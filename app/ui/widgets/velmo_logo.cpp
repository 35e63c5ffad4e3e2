/*
 * Paints the brand icon and the logo row. VelmoIcon::paint places a diagonal blue gradient, a
 * white shield and a blue V as fractions of the square's width, so one routine serves both the
 * standalone icon and the logo. VelmoLogo clips that icon to a rounded square centred in its box,
 * then draws the shadowed product name beside it, elided to the width left over; its size hint
 * adds the box, the gap and the measured name width.
 */
#include "ui/widgets/velmo_logo.h"

#include "ui/theme/premium_ui_tokens.h"
#include "ui/theme/shadow_blur.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace velmo {

namespace {

// Shared by nameWidth and paintEvent, so the width the size hint asks for is the width the name is
// drawn in.
TextStyle nameStyle(double fontSize)
{
    QColor ink(0xF0, 0xF4, 0xF8);
    ink.setAlphaF(0.96);
    TextStyle style(ink, fontSize, 600, -0.15, 1.0);
    style.shadows.push_back(TextShadow{QColor(0, 0, 0, 115), QPointF(0, 1), 6});
    return style;
}

} // namespace

VelmoIcon::VelmoIcon(double size, QWidget* parent) : QWidget(parent), m_size(size)
{
    setObjectName(QStringLiteral("velmoIcon"));
    // Rounded up, so a size of 27.5 still gets a full 28-pixel square.
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize VelmoIcon::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(m_size));
    return {side, side};
}

void VelmoIcon::paint(QPainter& painter, const QRectF& square)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient ground(square.topLeft(), square.bottomRight());
    ground.setColorAt(0, QColor(0x1F, 0x7A, 0xFF));
    ground.setColorAt(1, PremiumUiTokens::brandBlue.darker(125));
    painter.fillRect(square, ground);

    // A shield: flat shoulders, sides that curve to a point.
    const double s = square.width();
    const QPointF o = square.topLeft();
    // Maps fractions of the square to points: in a 100-pixel square, at(0.5, 0.14) is 50, 14 from
    // its corner.
    auto at = [&](double x, double y) { return o + QPointF(x * s, y * s); };
    QPainterPath shield;
    shield.moveTo(at(0.5, 0.14));
    shield.cubicTo(at(0.62, 0.2), at(0.74, 0.22), at(0.8, 0.22));
    shield.cubicTo(at(0.8, 0.52), at(0.72, 0.72), at(0.5, 0.87));
    shield.cubicTo(at(0.28, 0.72), at(0.2, 0.52), at(0.2, 0.22));
    shield.cubicTo(at(0.26, 0.22), at(0.38, 0.2), at(0.5, 0.14));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(shield);

    QPainterPath vee;
    vee.moveTo(at(0.34, 0.34));
    vee.lineTo(at(0.5, 0.66));
    vee.lineTo(at(0.66, 0.34));
    // The stroke scales with the square, 8.5 pixels at 100, but is never thinner than one pixel.
    QPen stroke(PremiumUiTokens::brandBlue, std::max(1.0, 0.085 * s), Qt::SolidLine, Qt::RoundCap,
                Qt::RoundJoin);
    painter.setPen(stroke);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(vee);
    painter.restore();
}

void VelmoIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(0, 0, m_size, m_size));
}

VelmoLogo::VelmoLogo(double boxSize, double iconSize, QWidget* parent)
    : QWidget(parent), m_boxSize(boxSize), m_iconSize(iconSize)
{
    setObjectName(QStringLiteral("velmoLogo"));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

const QString& VelmoLogo::productName()
{
    static const QString name = QStringLiteral("VelmoVPN");
    return name;
}

double VelmoLogo::nameWidth() const
{
    return QFontMetricsF(nameStyle(nameFontSize()).font()).horizontalAdvance(productName());
}

QSize VelmoLogo::sizeHint() const
{
    return {static_cast<int>(std::ceil(m_boxSize + gap() + nameWidth())),
            static_cast<int>(std::ceil(m_boxSize))};
}

QSize VelmoLogo::minimumSizeHint() const
{
    return {static_cast<int>(std::ceil(m_boxSize)), static_cast<int>(std::ceil(m_boxSize))};
}

void VelmoLogo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Under right-to-left the box sits at the right edge and the name to its left.
    const double boxX = rtl ? width() - m_boxSize : 0;
    const double top = (height() - m_boxSize) / 2;
    const QRectF box(boxX, top, m_boxSize, m_boxSize);
    // Example: a box of 40 and an icon of 32 put the icon 4 pixels in on every side, with corners
    // of radius 7.04.
    const QRectF icon(box.center() - QPointF(m_iconSize / 2, m_iconSize / 2),
                      QSizeF(m_iconSize, m_iconSize));
    QPainterPath clip;
    clip.addRoundedRect(icon, cornerRadius(), cornerRadius());
    painter.save();
    painter.setClipPath(clip);
    VelmoIcon::paint(painter, icon);
    painter.restore();

    // Example: a box of 40 gives a gap of 11.2, so a 120-wide row leaves 68.8 for the name, while
    // at the minimum width of 40 only the icon is drawn.
    const double textWidth = std::max(0.0, width() - m_boxSize - gap());
    if (textWidth <= 0)
        return;
    const TextStyle style = nameStyle(nameFontSize());
    const QString shown =
        QFontMetricsF(style.font()).elidedText(productName(), Qt::ElideRight, textWidth);
    const QRectF textRect(rtl ? 0 : m_boxSize + gap(), 0, textWidth, height());
    // The name reads left to right in every language.
    const int flags = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    ShadowText::draw(painter, textRect, flags, shown, style);
}

} // namespace velmo
