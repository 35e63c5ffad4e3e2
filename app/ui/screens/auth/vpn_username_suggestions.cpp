/*
 * Draws the user-name suggestions as pill-shaped chips under a caption, wrapped by a flow layout.
 * apply() may run many times on one widget: it rebuilds the chips only when the list of names
 * changes, and otherwise just updates the caption, the callback and the chips' enabled state. A
 * tap on a chip calls whatever onSelected is current at that moment.
 */
#include "ui/screens/auth/vpn_username_suggestions.h"

#include "ui/settings_kit/kit_parts.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/widgets/flow_layout.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace velmo {

VpnUsernameChip::VpnUsernameChip(const QString& name, QWidget* parent) : QAbstractButton(parent)
{
    setText(name);
    setCursor(Qt::PointingHandCursor);
}

QFont VpnUsernameChip::labelFont() const
{
    QFont font = this->font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

QSize VpnUsernameChip::sizeHint() const
{
    // The chip is as wide as its label plus 28 of padding and is always 32 high; a label 60 wide
    // gives 88 by 32.
    return {QFontMetrics(labelFont()).horizontalAdvance(text()) + 28, 32};
}

void VpnUsernameChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A disabled chip is drawn at 45 % opacity, fill, border and text alike.
    const double opacity = isEnabled() ? 1.0 : 0.45;
    painter.setOpacity(opacity);
    // The half-pixel inset puts the 1-pixel border on pixel centres, so its edges are not cut off
    // by the widget's bounds.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = PremiumUiTokens::amber;
    // The fill deepens on hover, but only while the chip is enabled.
    fill.setAlphaF(underMouse() && isEnabled() ? 0.28 : 0.16);
    painter.setPen(QPen(PremiumUiTokens::amber, 1));
    painter.setBrush(fill);
    // A corner radius of half the height gives round pill ends.
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setPen(PremiumUiTokens::primaryText);
    painter.setFont(labelFont());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

VpnUsernameSuggestions::VpnUsernameSuggestions(Config config, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("vpnUsernameSuggestions"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_caption = new settings_kit::KitText;
    m_caption->setStyle(TextStyle(PremiumUiTokens::secondaryText, 12, 600));
    m_chipArea = new QWidget;
    m_flow = new FlowLayout(m_chipArea, 8, 8);
    column->addWidget(m_caption);
    column->addWidget(m_chipArea);
    apply(std::move(config));
}

void VpnUsernameSuggestions::apply(Config config)
{
    // An empty chip list always counts as different, so the first call builds the chips even when
    // the names compare equal to the default list.
    const bool sameNames = config.suggestions == m_config.suggestions && !m_chips.empty();
    m_config = std::move(config);
    m_caption->setText(m_config.caption);
    if (!sameNames) {
        // A chip may be the sender of the tap that led here.
        for (VpnUsernameChip* chip : m_chips) {
            // Hiding takes the chip off screen at once, while its deletion waits for the event
            // loop.
            chip->hide();
            m_flow->removeWidget(chip);
            chip->deleteLater();
        }
        m_chips.clear();
        for (const QString& name : m_config.suggestions) {
            auto* chip = new VpnUsernameChip(name, m_chipArea);
            // The name is captured by value, but onSelected is read at tap time, so a later
            // apply() with the same names and a new callback needs no rebuild.
            QObject::connect(chip, &QAbstractButton::clicked, this, [this, name] {
                if (m_config.onSelected)
                    m_config.onSelected(name);
            });
            m_flow->addWidget(chip);
            m_chips.push_back(chip);
        }
    }
    // The enabled state is refreshed on every apply(), so it also follows a changed callback when
    // the chips are kept.
    for (VpnUsernameChip* chip : m_chips)
        chip->setEnabled(static_cast<bool>(m_config.onSelected));
    // New or removed chips change the size hint, so the parent layout is asked to measure again.
    updateGeometry();
}

} // namespace velmo
