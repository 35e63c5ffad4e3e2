#pragma once

#include "core/models/switch_phase.h"
#include "core/models/vpn_server.h"
#include "core/services/vpn/switching/switch_home_screen.h"
#include "core/state/change_notifier.h"
#include "core/state/safe_notify_change_notifier.h"
#include "core/utils/broadcast_stream.h"

#include <QList>
#include <QRgb>
#include <QString>

#include <cstddef>
#include <optional>

namespace velmo {

class AppLocalizations;
class FrameScheduler;
class LoadingStateManager;
class ServerListStore;
class ServerSwitchStateStore;
class UnifiedLockService;
class VpnConnectionStateStore;

// The byte counters of the current tunnel session.
struct VpnSessionTraffic {
    qint64 bytesIn = 0;
    qint64 bytesOut = 0;

    friend bool operator==(const VpnSessionTraffic&, const VpnSessionTraffic&) = default;
};
size_t qHash(const VpnSessionTraffic& traffic, size_t seed = 0) noexcept;

// Holds the session traffic apart from the home state, so counter ticks rebuild only what
// shows them.
class VpnSessionTrafficHolder : public ChangeNotifier {
public:
    VpnSessionTrafficHolder() : ChangeNotifier(QStringLiteral("VpnSessionTraffic")) {}

    const VpnSessionTraffic& value() const { return m_value; }
    // Notifies only on a different value.
    void setValue(const VpnSessionTraffic& value);

private:
    VpnSessionTraffic m_value;
};

// What the home screen draws from; equal keys mean nothing it shows changed. The list
// identity is the address of the store's list object, so a new list makes a new key.
struct MainScreenHomeUiKey {
    QString vpnState;
    bool connectingIntent = false;
    bool disconnectingIntent = false;
    bool presentationTransition = false;
    bool connectUiIntent = false;
    bool serverListDisabled = false;
    bool switchUiActive = false;
    std::optional<QString> switchingTargetServerId;
    std::optional<SwitchPhase> switchingPhase;
    QString connectionLoadingMessage;
    QString locationText;
    QString ipText;
    QString countryCode;
    QString flagEmoji;
    std::optional<QString> selectedServerId;
    quintptr serverListIdentity = 0;

    friend bool operator==(const MainScreenHomeUiKey&, const MainScreenHomeUiKey&) = default;
};
size_t qHash(const MainScreenHomeUiKey& key, size_t seed = 0) noexcept;

// What the desktop server panel draws from.
struct MainScreenPanelUiKey {
    QString vpnState;
    bool connectingIntent = false;
    std::optional<QString> selectedServerId;
    quintptr serverListIdentity = 0;

    friend bool operator==(const MainScreenPanelUiKey&, const MainScreenPanelUiKey&) = default;
};
size_t qHash(const MainScreenPanelUiKey& key, size_t seed = 0) noexcept;

// What the home state folds; the process-wide instances when left out.
struct MainScreenStateSources {
    VpnConnectionStateStore* vpnStateStore = nullptr;
    ServerListStore* serverListStore = nullptr;
    ServerSwitchStateStore* switchStateStore = nullptr;
    UnifiedLockService* lockService = nullptr;
    FrameScheduler* frameScheduler = nullptr;
};

// The one app-wide state of the home screen: folds the VPN snapshot, the fleet and selection,
// the switch flags, the operation locks and the loading flags into the status line, the
// location label, the intents and the picker lock, and keeps the switching mask, the connect
// presentation, the traffic counters and the visible location.
class MainScreenStateProvider : public SafeNotifyChangeNotifier, public MainScreenSwitchingPort {
public:
    using Sources = MainScreenStateSources;

    explicit MainScreenStateProvider(LoadingStateManager& loadingStateManager,
                                     Sources sources = {});
    ~MainScreenStateProvider() override;

    // Stage predicates.
    static bool isConnectingState(const QString& stage);
    static bool isTerminalDisconnectedState(const QString& stage);

    QString vpnState() const override;
    QString previousVpnState() const;
    QList<VpnServer> serverList() const;
    std::optional<VpnServer> selectedServer() const;
    quintptr serverListIdentity() const;
    QString loadingMessage() const;
    bool isLoadingConnection() const;
    bool isServerSwitchInProgress() const;
    std::optional<QString> pendingSwitchTargetServerId() const;

    bool serverListDisabled() const { return m_serverListDisabled; }
    bool switchingMaskActive() const { return m_switchingMaskActive; }
    const std::optional<QString>& switchingTargetServerId() const
    {
        return m_switchingTargetServerId;
    }
    std::optional<QString> switchingTargetId() const override { return m_switchingTargetServerId; }
    const std::optional<QString>& switchingTargetServerName() const
    {
        return m_switchingTargetServerName;
    }
    const std::optional<SwitchPhase>& switchingPhase() const { return m_switchingPhase; }
    bool connectUiIntent() const { return m_connectUiIntent; }
    VpnSessionTrafficHolder& sessionTraffic() { return m_sessionTraffic; }
    const QString& locationText() const { return m_locationText; }
    const QString& ipText() const { return m_ipText; }
    const QString& flagUrl() const { return m_flagUrl; }
    const QString& flagEmoji() const { return m_flagEmoji; }
    const QString& countryCode() const { return m_countryCode; }

    MainScreenHomeUiKey homeUiKey() const;
    MainScreenPanelUiKey panelUiKey() const;

    bool isServerSwitchUiActive() const;
    bool isGenuineServerSwitchIntent() const;
    bool getIsConnectingIntent() const;
    bool getIsDisconnectingIntent() const;
    bool getIsVpnPresentationTransition() const;
    QString getStatusText(const AppLocalizations& l10n) const;
    QRgb getStatusColor() const;
    QString getLocationDisplayText(bool compact, const AppLocalizations& l10n) const;

    void beginConnectUiIntent(const QString& message);
    void updateConnectMessage(const QString& message);
    void endConnectUiIntent() override;
    void startSwitchingMask(const QString& serverId, const QString& serverName) override;
    void updateSwitchingPhase(SwitchPhase phase) override;
    void clearSwitchingMask() override;
    void setSwitchingTargetServerId(const std::optional<QString>& serverId);
    void beginServerSwitch(const QString& serverId);
    void setServerSwitchInProgress(bool inProgress);
    void completeServerSwitch() override;
    void updateSelectedServer(const VpnServer& server);
    void updateLoadingServers(bool loading);

    struct LocationData {
        std::optional<QString> countryCode = std::nullopt;
        std::optional<QString> flagUrl = std::nullopt;
        std::optional<QString> ip = std::nullopt;
        std::optional<QString> location = std::nullopt;
    };
    void updateLocationData(const LocationData& data);
    void updateDataUsage(qint64 bytesIn, qint64 bytesOut);
    void resetConnectionData();

    // Stops listening to every source; later events do nothing.
    void dispose() override;

private:
    bool isLockActive(const char* operation) const;
    bool isConnectedNow() const;
    bool isPickerLockedByConnectionLifecycle() const;
    void recomputeServerListDisabled();
    void onVpnStateChanged();
    void detach();

    LoadingStateManager& m_loading;
    VpnConnectionStateStore& m_vpnStateStore;
    ServerListStore& m_serverListStore;
    ServerSwitchStateStore& m_switchStateStore;
    UnifiedLockService& m_lockService;

    bool m_serverListDisabled = false;
    bool m_switchingMaskActive = false;
    std::optional<QString> m_switchingTargetServerId;
    std::optional<QString> m_switchingTargetServerName;
    std::optional<SwitchPhase> m_switchingPhase;
    VpnSessionTrafficHolder m_sessionTraffic;
    QString m_locationText = QStringLiteral("Unknown");
    QString m_ipText = QStringLiteral("Unknown");
    QString m_flagUrl;
    const QString m_flagEmoji = QStringLiteral("🌍");
    QString m_countryCode = QStringLiteral("XX");
    bool m_connectUiIntent = false;
    Subscription m_lockSubscription;

    bool m_attached = false;
    ChangeNotifier::Id m_loadingListener = 0;
    ChangeNotifier::Id m_vpnListener = 0;
    ChangeNotifier::Id m_serverListListener = 0;
    ChangeNotifier::Id m_switchListener = 0;
};

} // namespace velmo
