/*
 * Paints the account screens' pill buttons and derives each variant's look from its config. Every
 * variant's apply stores the config, turns it into a Look and passes that to setUp, which fixes
 * the height and hands the label, callback and loading state to the busy-button base. paintEvent
 * then draws the decorated pill and a hover or press tint. It finishes with either the spinner or
 * the icon and elided label, centred as one group. The social button wraps a Google button in a
 * margin-free layout and forwards its config.
 */
#include "ui/screens/auth/auth_buttons.h"

#include "ui/screens/auth/auth_icons.h"
#include "ui/screens/auth/velmo_story_colors.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <cmath>

namespace velmo {

using C = VelmoStoryColors;

namespace auth_kit {

namespace {

// Room kept free on each side of the content; with kIconGap it enters both the size hints and the
// label's elision width.
constexpr int kSidePadding = 20;
constexpr int kIconGap = 10;

// Draws an SVG resource untinted into box; a resource that fails to load draws nothing.
void paintOwnColours(QPainter& painter, const QString& resource, const QRectF& box)
{
    QSvgRenderer renderer(resource);
    if (renderer.isValid())
        renderer.render(&painter, box);
}

} // namespace

PillButton::PillButton(QWidget* parent) : BusyButton(parent)
{
}

void PillButton::setUp(const QString& label, std::function<void()> onPressed, const Look& look,
                       bool loading)
{
    m_look = look;
    setFixedHeight(m_look.height);
    setAction(label, std::move(onPressed), loading);
    updateGeometry();
    update();
}

QSize PillButton::sizeHint() const
{
    const QFont font = TextStyle(m_look.foreground, m_look.labelSize, m_look.labelWeight).font();
    const double label = QFontMetricsF(font).horizontalAdvance(text());
    // The icon and its gap are always counted, even for a look without an icon: a 100.3 px label
    // gives 40 + 20 + 10 + 101 = 171 px.
    return {2 * kSidePadding + m_look.iconSize + kIconGap + static_cast<int>(std::ceil(label)),
            m_look.height};
}

QSize PillButton::minimumSizeHint() const
{
    // The narrowest width holds only the spinner: 40 + 22 = 62 px.
    return {2 * kSidePadding + spinnerSize, m_look.height};
}

void PillButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Half the border width keeps the stroke inside the widget, and shadows raise the inset to at
    // least 3 px. For example, a 1 px border alone gives 0.5 px.
    double inset = m_look.border ? m_look.border->width / 2 : 0;
    if (!m_look.shadows.empty())
        inset = std::max(inset, 3.0);
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const double radius = box.height() / 2;
    BoxDecoration(m_look.fill, m_look.border, radius, BoxShape::rectangle, m_look.shadows)
        .paint(painter, box);
    // Only an enabled button gets the overlay, with a different strength of the foreground colour
    // for press and for hover.
    if ((isDown() || underMouse()) && isEnabled()) {
        QPainterPath pill;
        pill.addRoundedRect(box, radius, radius);
        painter.fillPath(pill, colourAt(m_look.foreground, isDown() ? 14 : 7));
    }

    // While busy, the centred spinner is drawn alone and the icon and label are skipped.
    if (busy()) {
        const QRectF spinner((width() - spinnerSize) / 2.0, (height() - spinnerSize) / 2.0,
                             spinnerSize, spinnerSize);
        paintSpinner(painter, spinner, m_look.foreground, 2.4);
        return;
    }

    const QFont font = TextStyle(m_look.foreground, m_look.labelSize, m_look.labelWeight).font();
    const QFontMetricsF metrics(font);
    const bool hasIcon = !m_look.icon.isNull() || !m_look.ownColoursIcon.isEmpty();
    const int icon = hasIcon ? m_look.iconSize : 0;
    const int gap = hasIcon ? kIconGap : 0;
    // Width left for the label, clamped at zero before elision. A 200 px button with an icon
    // leaves 200 − 40 − 20 − 10 = 130 px.
    const double room = width() - 2.0 * kSidePadding - icon - gap;
    const QString label = metrics.elidedText(text(), Qt::ElideRight, std::max(0.0, room));
    const double textWidth = metrics.horizontalAdvance(label);
    // In right-to-left layouts the icon moves to the group's right end and the label starts at its
    // left end.
    const double start = (width() - (icon + gap + textWidth)) / 2.0;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double iconX = rtl ? width() - start - icon : start;
    const double textX = rtl ? start : start + icon + gap;
    const QRectF iconBox(iconX, (height() - icon) / 2.0, icon, icon);
    // The own-colours resource takes precedence when both icon kinds are set.
    if (!m_look.ownColoursIcon.isEmpty())
        paintOwnColours(painter, m_look.ownColoursIcon, iconBox);
    else if (!m_look.icon.isNull())
        m_look.icon.paint(painter, iconBox, icon, m_look.foreground, rtl);
    painter.setFont(font);
    painter.setPen(m_look.foreground);
    painter.drawText(QRectF(textX, 0, textWidth + 1, height()),
                     Qt::AlignCenter | Qt::TextSingleLine, label);
}

} // namespace auth_kit

AuthPrimaryCtaButton::AuthPrimaryCtaButton(Config config, QWidget* parent) : PillButton(parent)
{
    apply(std::move(config));
}

void AuthPrimaryCtaButton::apply(Config config)
{
    m_config = std::move(config);
    // A missing callback and a running load both bring the disabled colours.
    const bool enabled = m_config.onPressed && !m_config.loading;
    Look look;
    look.fill = enabled ? C::ink : disabledFill;
    look.foreground = enabled ? QColor(Qt::white) : whiteAt(72);
    look.icon = m_config.icon;
    setUp(m_config.label, m_config.onPressed, look, m_config.loading);
}

AuthSecondaryButton::AuthSecondaryButton(Config config, QWidget* parent) : PillButton(parent)
{
    apply(std::move(config));
}

void AuthSecondaryButton::apply(Config config)
{
    m_config = std::move(config);
    Look look;
    look.fill = Qt::transparent;
    look.foreground = C::ink;
    look.border = BorderSide{colourAt(C::ink, 22), 1};
    // The compact variant uses a smaller label and 42 px instead of 50 px; this button never shows
    // loading.
    look.labelSize = m_config.compact ? 14 : 15;
    look.labelWeight = 600;
    look.height = m_config.compact ? 42 : 50;
    look.icon = m_config.icon;
    setUp(m_config.label, m_config.onPressed, look, false);
}

GoogleBrandedSignInButton::GoogleBrandedSignInButton(Config config, QWidget* parent)
    : PillButton(parent)
{
    apply(std::move(config));
}

auth_kit::PillButton::Look GoogleBrandedSignInButton::lookFor(const Config& config)
{
    const bool enabled = config.onPressed && !config.loading;
    Look look;
    look.labelWeight = 600;
    look.ownColoursIcon = auth_icons::googleLogoResource();
    if (config.dark) {
        look.fill = enabled ? C::ink : QColor(0xFF2A2A2Au);
        look.foreground = enabled ? QColor(Qt::white) : whiteAt(72);
    } else {
        // The light variant alone gets the outline and, while enabled, a soft shadow, which also
        // widens the paint inset.
        look.fill = enabled ? QColor(Qt::white) : QColor(0xFFF1F3F4u);
        look.foreground = enabled ? QColor(0xFF1F1F1Fu) : QColor(0xFF9AA0A6u);
        look.border = BorderSide{QColor(0xFF747775u), 1};
        if (enabled)
            look.shadows = {BoxShadow{blackAt(18), QPointF(0, 1), 4, 0}};
    }
    return look;
}

void GoogleBrandedSignInButton::apply(Config config)
{
    m_config = std::move(config);
    setUp(m_config.label, m_config.onPressed, lookFor(m_config), m_config.loading);
}

AuthSocialSignInButton::AuthSocialSignInButton(Config config, QWidget* parent)
    : QWidget(parent), m_button(new GoogleBrandedSignInButton({}, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);
    apply(std::move(config));
}

void AuthSocialSignInButton::apply(Config config)
{
    m_config = std::move(config);
    // Google is the only provider there is.
    m_button->apply({m_config.label, m_config.onPressed, m_config.loading, m_config.dark});
}

} // namespace velmo
