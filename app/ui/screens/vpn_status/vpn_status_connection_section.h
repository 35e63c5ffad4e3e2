#pragma once

#include "core/models/vpn_state_data.h"
#include "ui/home/connect_surfaces.h"
#include "ui/navigation/overlay_host.h"
#include "ui/home/vpn_status_overlay.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace velmo {

class AppLocalizations;
class ConnectionDurationBuilder;
class SettingsDestructiveButton;
class SettingsGlassCard;
class SettingsIconBadge;
class SettingsInfoBanner;
class SettingsOutlinedButton;
class UnifiedVpnService;

namespace settings_kit {
class KitIcon;
class KitText;
} // namespace settings_kit

// The overview card of the status screen: state, hint, server and timer, last error, traffic
// and the refresh and disconnect controls. A change of state re-applies the card; traffic
// counters and the timer change only their own labels.
class VpnStatusConnectionSection : public QWidget {
public:
    struct Config {
        VpnStateData state{};
        // The connected server's country.
        std::optional<QString> country{};
        bool syncing = false;
        std::function<void()> onRefresh{};
        std::function<void()> onDisconnect{};
    };

    VpnStatusConnectionSection(ConnectionDurationSource duration, QWidget* parent = nullptr);

    void apply(Config config, const AppLocalizations& l10n);
    void setTraffic(qint64 bytesIn, qint64 bytesOut);

    // The force-disconnect confirmation. After a confirmed stop it reports the outcome while
    // `mounted` holds: success only when the service is then disconnected, else its last
    // error with a support code.
    static QCoro::Task<void> showForceDisconnectDialog(ConnectSurfaceHost host,
                                                       std::function<bool()> mounted,
                                                       UnifiedVpnService& vpn);

    static constexpr char forceDisconnectRoute[] = "vpnStatusForceDisconnectDialog";

    QString stateText() const;
    QString hintText() const;
    QColor stateColour() const { return m_colour; }
    bool highlighted() const;
    bool showsShield() const { return m_active; }
    bool showsTraffic() const;
    bool showsServer() const;
    std::optional<QString> errorText() const;
    QString downloadText() const;
    QString uploadText() const;
    QColor downloadColour() const;
    QString timerText() const;
    SettingsOutlinedButton* refreshButton() const { return m_refresh; }
    // Null while no session is active.
    SettingsDestructiveButton* disconnectButton() const;

private:
    class Metric;

    void showTraffic();

    Config m_config;
    // The table of the last apply: the timer ticks and traffic figures are written in it.
    const AppLocalizations* m_l10n = nullptr;
    bool m_active = false;
    bool m_connecting = false;
    QColor m_colour;
    qint64 m_bytesIn = 0;
    qint64 m_bytesOut = 0;
    SettingsGlassCard* m_card;
    SettingsIconBadge* m_badge;
    settings_kit::KitText* m_state;
    settings_kit::KitText* m_hint;
    QWidget* m_server;
    settings_kit::KitText* m_country;
    settings_kit::KitText* m_timer;
    ConnectionDurationBuilder* m_duration;
    SettingsInfoBanner* m_error;
    QWidget* m_traffic;
    Metric* m_download;
    Metric* m_upload;
    settings_kit::KitText* m_noTraffic;
    SettingsOutlinedButton* m_refresh;
    SettingsDestructiveButton* m_disconnect;
};

} // namespace velmo
