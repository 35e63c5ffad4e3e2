#pragma once

#include <QWidget>

#include <functional>

namespace velmo {

class AppLocalizations;
class SettingsCollapsibleSection;
class VpnStatusTapSection;
class VpnStatusTunnelSection;

// The collapsible troubleshooting card holding the tunnel card and the adapter block; the
// screen owns the open state and hears each toggle.
class VpnStatusTroubleshootingSection : public QWidget {
public:
    struct Config {
        bool expanded = false;
        std::function<void(bool expanded)> onExpansionChanged{};
    };

    VpnStatusTroubleshootingSection(VpnStatusTunnelSection* tunnel, VpnStatusTapSection* tap,
                                    QWidget* parent = nullptr);
    void apply(Config config, const AppLocalizations& l10n);

    SettingsCollapsibleSection* collapsible() const { return m_section; }

private:
    SettingsCollapsibleSection* m_section;
    QWidget* m_description;
    QWidget* m_gap;
    QWidget* m_tunnelBox;
    QWidget* m_divider;
    QWidget* m_tapBox;
};

} // namespace velmo
