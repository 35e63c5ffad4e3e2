/*
 * A fixed-size square icon button built on BusyButton. set passes the label and action to
 * setAction and also uses the label as the tooltip. Painting draws an optional accent fill, round
 * or with rounded corners, then either the spinner while busy or the icon, faded when the button
 * is disabled.
 */
#include "ui/settings_kit/icon_busy_button.h"

#include "ui/theme/premium_ui_tokens.h"

#include <QPainter>

namespace velmo::settings_kit {

using T = PremiumUiTokens;

IconBusyButton::IconBusyButton(UiIcon glyph, int side, bool filled, std::optional<double> corners,
                               QWidget* parent)
    : BusyButton(parent), m_icon(std::move(glyph)), m_side(side), m_filled(filled),
      m_corners(corners)
{
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
}

void IconBusyButton::set(const QString& label, std::function<void()> onPressed, bool busy)
{
    setAction(label, std::move(onPressed), busy);
    setToolTip(label);
    update();
}

void IconBusyButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    // A busy button is disabled by setAction, yet its fill keeps full strength while the spinner
    // turns.
    const bool enabled = isEnabled() || showsSpinner();
    if (m_filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(enabled ? T::yellowAccent : colourAt(T::yellowAccent, 40));
        if (m_corners)
            painter.drawRoundedRect(box, *m_corners, *m_corners);
        else
            painter.drawEllipse(box);
    }
    const QColor ink = m_filled ? T::onYellowText : T::textPrimary(this);
    if (showsSpinner()) {
        // The spinner is a fixed 18×18 square at the centre, whatever the button's side.
        const QRectF spin(box.center() - QPointF(9, 9), QSizeF(18, 18));
        paintSpinner(painter, spin, ink, 2);
        return;
    }
    if (!isEnabled())
        painter.setOpacity(m_filled ? 0.55 : 0.4);
    // The glyph is drawn at half the side, so a 36-pixel button gets an 18-pixel icon, mirrored
    // under right-to-left.
    m_icon.paint(painter, box, m_side / 2, ink, layoutDirection() == Qt::RightToLeft);
}

} // namespace velmo::settings_kit
