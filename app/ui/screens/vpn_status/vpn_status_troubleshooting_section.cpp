/*
 * Builds the collapsible troubleshooting card that wraps the tunnel card and the adapter block,
 * each in a faint rounded box, with a ruled separator between them. The constructor makes every
 * piece once and only puts the glass card into its own layout. The description, gap, boxes and
 * divider reach the screen only when apply hands them to the collapsible section, together with
 * the title, the open state and the toggle callback. So apply has to run before the section shows
 * anything, and later calls pass the same five widgets again.
 */
#include "ui/screens/vpn_status/vpn_status_troubleshooting_section.h"

#include "l10n/app_localizations.h"
#include "ui/screens/vpn_status/vpn_status_tap_section.h"
#include "ui/screens/vpn_status/vpn_status_tunnel_section.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/settings_sections.h"

#include <QPainter>
#include <QVBoxLayout>

namespace velmo {

using T = PremiumUiTokens;

namespace {

// A faint rounded box around each block of the section.
class NestedBox : public QWidget {
public:
    explicit NestedBox(QWidget* child)
    {
        auto* layout = new QVBoxLayout(this);
        // Leaves 12 pixels on every side between the box's drawn edge and the wrapped block.
        layout->setContentsMargins(12, 12, 12, 12);
        layout->addWidget(child);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Pen and brush both come from the theme's primary text colour, so the box follows
        // whatever colour the theme gives text.
        painter.setPen(QPen(colourAt(T::textPrimary(this), 6), 1));
        painter.setBrush(colourAt(T::textPrimary(this), 3));
        // The half-pixel inset keeps the 1-pixel antialiased stroke inside the widget instead of
        // clipping half of it at the edges; the corners have a 10-pixel radius.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

// The gap, the thin line and the gap between the two blocks.
class Separator : public QWidget {
public:
    // 37 pixels is 20 above the line, the 1-pixel line itself and 16 below it.
    Separator() { setFixedHeight(37); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(QRect(0, 20, width(), 1), colourAt(T::textPrimary(this), 10));
    }
};

} // namespace

VpnStatusTroubleshootingSection::VpnStatusTroubleshootingSection(VpnStatusTunnelSection* tunnel,
                                                                 VpnStatusTapSection* tap,
                                                                 QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("vpnStatusTroubleshooting"));
    // Created without text; the text comes from the localization table in apply.
    auto* description = new settings_kit::KitText;
    description->setObjectName(QStringLiteral("troubleshootingDescription"));
    description->setStyle(TextStyle(T::textSecondary(this), 12));
    m_description = description;
    // A plain spacer that puts 16 pixels between the description and the tunnel box.
    m_gap = new QWidget;
    m_gap->setFixedHeight(16);
    m_tunnelBox = new NestedBox(tunnel);
    m_divider = new Separator;
    m_tapBox = new NestedBox(tap);
    // Starts with an empty config; its title, children and open state are all set in apply.
    m_section = new SettingsCollapsibleSection({});
    m_section->setObjectName(QStringLiteral("troubleshootingSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SettingsGlassCard({m_section, {16, 8, 16, 14}}));
}

void VpnStatusTroubleshootingSection::apply(Config config, const AppLocalizations& l10n)
{
    // The cast holds because m_description is always the KitText made in the constructor.
    static_cast<settings_kit::KitText*>(m_description)
        ->setText(l10n.advancedTroubleshootingDescription());
    // The widgets go in this fixed order each time, and the callback is moved out of config, which
    // is not used again after this.
    m_section->apply({l10n.advancedTroubleshooting(),
                      {m_description, m_gap, m_tunnelBox, m_divider, m_tapBox},
                      config.expanded,
                      std::move(config.onExpansionChanged)});
}

} // namespace velmo
