#pragma once

#include "core/models/vpn_connection_state.h"
#include "core/models/vpn_server.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace velmo {

class MainScreenStateProvider;
class ServerSwitchStateStore;
class UnifiedLockService;
class UnifiedVpnService;

// What the home's event coordinator talks to besides the bus, the locks and the navigator; the
// home screen makes the real ones, tests their fakes.

// The home screen as the application's events drive it.
class HomeEventScreen {
public:
    virtual ~HomeEventScreen() = default;
    virtual bool isMounted() const = 0;
    // The home state the screen shows.
    virtual MainScreenStateProvider& stateProvider() = 0;
    // The animation manager's reaction to a VPN stage.
    virtual void handleAnimationStateChange(const QString& stage) = 0;
    virtual void openServerPicker(bool focusSearch, bool openFavorites) = 0;
    virtual void selectServer(const VpnServer& server) = 0;
    virtual QCoro::Task<void> loadServerList() = 0;
    virtual void clearSnackBars() = 0;
    virtual void removeCurrentBanner() = 0;
    virtual void showContactSupport(const QString& message) = 0;
    virtual void scheduleAfterVpnConnectPromo() = 0;
};

// The tunnel's stage and the home's record of a running server switch.
class HomeSwitchTracking {
public:
    virtual ~HomeSwitchTracking() = default;
    virtual VpnConnectionState vpnRuntimeState() const = 0;
    virtual QString vpnStage() const = 0;
    virtual bool isServerSwitchInProgress() const = 0;
    virtual void setServerSwitchInProgress(bool inProgress) = 0;
    // The start of the running switch, on the monotonic clock.
    virtual std::optional<qint64> switchStartedAt() const = 0;
    virtual void setSwitchStartedAt(std::optional<qint64> startedAt) = 0;
};

// The VPN service, the switch store under the locks, and the home state's switch flag.
class ServiceSwitchTracking final : public HomeSwitchTracking {
public:
    ServiceSwitchTracking(UnifiedVpnService& vpn, ServerSwitchStateStore& switches,
                          UnifiedLockService& locks, MainScreenStateProvider& provider);
    VpnConnectionState vpnRuntimeState() const override;
    QString vpnStage() const override;
    bool isServerSwitchInProgress() const override;
    void setServerSwitchInProgress(bool inProgress) override;
    std::optional<qint64> switchStartedAt() const override { return m_startedAt; }
    void setSwitchStartedAt(std::optional<qint64> startedAt) override { m_startedAt = startedAt; }

private:
    UnifiedVpnService& m_vpn;
    ServerSwitchStateStore& m_switches;
    UnifiedLockService& m_locks;
    MainScreenStateProvider& m_provider;
    std::optional<qint64> m_startedAt;
};

} // namespace velmo
