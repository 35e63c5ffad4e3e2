/*
 * KitButton paints a rounded, optionally outlined button with an icon and label centred as one
 * group, and the three settings buttons differ only in the Look they hand it. Each subclass's
 * apply() stores its Config, builds a Look and calls setUp(). setUp() records the icon and look,
 * passes the label, callback and busy flag to BusyButton::setAction, and then asks for new
 * geometry and a repaint. sizeHint() and paintEvent() both measure with labelStyle(), so the
 * hinted width matches the width that is drawn.
 */
#include "ui/settings_kit/settings_buttons.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace velmo {

using T = PremiumUiTokens;

namespace settings_kit {

namespace {

constexpr int kSidePadding = 24;
constexpr int kIconGap = 8;
constexpr int kSpinnerSize = 16;

} // namespace

KitButton::KitButton(QWidget* parent) : BusyButton(parent)
{
}

void KitButton::setUp(const QString& label, const UiIcon& icon, std::function<void()> onPressed,
                      const Look& look, bool busy)
{
    m_icon = icon;
    m_look = look;
    setAction(label, std::move(onPressed), busy);
    // The size hint depends on the label, the icon and the look, so the layout is asked to measure
    // again.
    updateGeometry();
    update();
}

TextStyle KitButton::labelStyle() const
{
    return TextStyle(m_look.foreground, m_look.labelSize, 500, 0.1, 1.43);
}

QSize KitButton::sizeHint() const
{
    const TextStyle style = labelStyle();
    const double label = QFontMetricsF(style.font()).horizontalAdvance(text());
    const int iconRoom = m_icon.isNull() ? 0 : m_look.iconSize + kIconGap;
    // With a 60.3 px label and an 18 px icon, the width is 48 + 26 + 61 = 135.
    const int width = 2 * kSidePadding + iconRoom + static_cast<int>(std::ceil(label));
    // The content height is whichever is taller, the icon or the label's line height rounded up,
    // plus the padding above and below.
    const int content = std::max(m_look.iconSize, static_cast<int>(std::ceil(style.lineHeight())));
    return {width, content + 2 * m_look.verticalPadding};
}

QSize KitButton::minimumSizeHint() const
{
    // The minimum keeps only the side padding and the icon room, because paintEvent elides the
    // label to whatever width remains.
    return {2 * kSidePadding + m_look.iconSize, sizeHint().height()};
}

void KitButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool on = isEnabled() || busy();
    // Disabled buttons keep their colours, faded; a busy one stays solid under its spinner.
    painter.setOpacity(on ? 1.0 : 0.45);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = m_look.fill;
    // Filled buttons lighten by 6% while hovered and by 12% while pressed.
    if (fill.alpha() > 0 && (isDown() || underMouse()) && isEnabled())
        fill = fill.lighter(isDown() ? 112 : 106);
    painter.setBrush(fill.alpha() > 0 ? QBrush(fill) : QBrush(Qt::NoBrush));
    painter.setPen(m_look.outlineWidth > 0 ? QPen(m_look.outline, m_look.outlineWidth)
                                           : QPen(Qt::NoPen));
    painter.drawRoundedRect(box, m_look.radius, m_look.radius);
    // Transparent buttons get a faint overlay in the foreground colour instead, since there is no
    // fill to lighten.
    if (m_look.fill.alpha() == 0 && (isDown() || underMouse()) && isEnabled()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colourAt(m_look.foreground, isDown() ? 10 : 6));
        painter.drawRoundedRect(box, m_look.radius, m_look.radius);
    }

    const TextStyle style = labelStyle();
    const QFont font = style.font();
    const QFontMetricsF metrics(font);
    // While busy, a 16 px spinner takes the icon's place even when the button has no icon.
    const int icon = busy() ? kSpinnerSize : m_icon.isNull() ? 0 : m_look.iconSize;
    // A label without an icon is centred on its own, not beside an empty icon's room.
    const int gap = icon > 0 ? kIconGap : 0;
    const double room = width() - 2.0 * kSidePadding - icon - gap;
    // The label is cut with an ellipsis to fit what the padding, icon and gap leave.
    const QString label = metrics.elidedText(text(), Qt::ElideRight, std::max(0.0, room));
    const double textWidth = metrics.horizontalAdvance(label);
    const double total = icon + gap + textWidth;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The group is centred on the button: at width 200 with an 18 px icon, an 8 px gap and 80 px
    // of text, total is 106 and start is 47. Left to right, the icon sits at 47 and the text at
    // 73; right to left, the icon moves to 135 and the text to 47.
    const double start = (width() - total) / 2.0;
    const double iconX = rtl ? width() - start - icon : start;
    const double textX = rtl ? start : start + icon + gap;
    const QRectF iconBox(iconX, (height() - icon) / 2.0, icon, icon);
    if (busy()) {
        paintSpinner(painter, iconBox, Qt::black, 2);
    } else if (icon > 0) {
        m_icon.paint(painter, iconBox, icon, m_look.foreground);
    }
    painter.setFont(font);
    painter.setPen(m_look.foreground);
    painter.drawText(QRectF(textX, 0, textWidth + 1, height()),
                     Qt::AlignCenter | Qt::TextSingleLine, label);
}

} // namespace settings_kit

SettingsPrimaryButton::SettingsPrimaryButton(Config config, QWidget* parent) : KitButton(parent)
{
    apply(std::move(config));
}

void SettingsPrimaryButton::apply(Config config)
{
    m_config = std::move(config);
    Look look;
    // The default outline width of 0 leaves the primary button with no outline.
    look.fill = T::yellowAccent;
    look.foreground = T::onYellowText;
    look.radius = 12;
    setUp(m_config.label, m_config.icon, m_config.onPressed, look, m_config.busy);
}

namespace {

// The outlined buttons differ in colours and corners; compact ones are smaller alike.
settings_kit::KitButton::Look outlinedLook(QColor foreground, QColor outline, double radius,
                                           bool compact)
{
    settings_kit::KitButton::Look look;
    look.fill = Qt::transparent;
    look.foreground = foreground;
    look.outline = outline;
    look.outlineWidth = 1;
    look.radius = radius;
    look.iconSize = compact ? 16 : 18;
    // Not compact, the label has the toolkit's default button size.
    look.labelSize = compact ? 13 : 14;
    look.verticalPadding = compact ? 8 : 12;
    return look;
}

} // namespace

SettingsOutlinedButton::SettingsOutlinedButton(Config config, QWidget* parent) : KitButton(parent)
{
    apply(std::move(config));
}

void SettingsOutlinedButton::apply(Config config)
{
    m_config = std::move(config);
    // Without a configured colour the label uses primary text at 88; the outline is whiteAt(16)
    // with 12 px corners.
    setUp(m_config.label, m_config.icon, m_config.onPressed,
          outlinedLook(m_config.color.value_or(colourAt(T::primaryText, 88)), whiteAt(16), 12,
                       m_config.compact));
}

SettingsDestructiveButton::SettingsDestructiveButton(Config config, QWidget* parent)
    : KitButton(parent)
{
    apply(std::move(config));
}

void SettingsDestructiveButton::apply(Config config)
{
    m_config = std::move(config);
    // The destructive look uses red for the label and a weaker red outline, with 10 px corners.
    setUp(m_config.label, m_config.icon, m_config.onPressed,
          outlinedLook(T::destructiveRed, colourAt(T::destructiveRed, 45), 10, m_config.compact));
}

} // namespace velmo
