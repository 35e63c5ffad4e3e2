#pragma once

#include "core/models/velmo_session_models.h"
#include "core/models/vpn_auth_failure.h"
#include "core/models/vpn_connection_state.h"
#include "core/models/vpn_server.h"
#include "core/services/auth/auth_intent_store.h"
#include "core/services/vpn/connect_facade.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace velmo {

class AppLocalizations;
class UnifiedLockService;
class UnifiedVpnService;

// What the home's connect talks to, each named for what it does; the home screen makes the
// real ones, tests their fakes.

// The VPN service as the home's connect sees it: its connect goes through the connect facade.
class HomeVpnConnectPort {
public:
    virtual ~HomeVpnConnectPort() = default;
    virtual bool isConnecting() const = 0;
    virtual VpnConnectionState connectionState() const = 0;
    // The connect facade's standard connect to the server.
    virtual QCoro::Task<ConnectResult> connectStandard(VpnServer server) = 0;
};

// What a connect must pass before the hand-over: the update block, the sign-in, the tunnel
// session, and the pre-connect ad.
class HomeConnectGate {
public:
    virtual ~HomeConnectGate() = default;
    virtual bool updateBlocksVpn() = 0;
    // True when signed in; otherwise the intent is saved and sign-in opened.
    virtual QCoro::Task<bool> ensureAuthenticated(ActionIntent intent) = 0;
    virtual std::optional<VpnAuthFailure> lastAuthFailure() = 0;
    virtual bool hasAccountBearer() = 0;
    virtual QCoro::Task<void> ensureTunnelSession() = 0;
    virtual QCoro::Task<bool> canFetchServerConfig() = 0;
    virtual QCoro::Task<bool> hasValidTunnelSessionForOps() = 0;
    virtual QCoro::Task<void> clearAuthIntent() = 0;
    virtual QCoro::Task<void> showPreConnectAd() = 0;
};

// Where a connect shows itself: the home screen's dialogs, sheets, snack bars and picker, in
// the language in force. Nothing shows once the screen is gone.
class HomeConnectSurfaces {
public:
    using Reconnect = std::function<QCoro::Task<void>()>;

    virtual ~HomeConnectSurfaces() = default;
    virtual bool isMounted() const = 0;
    // The table in force: the language may change while the screen lives.
    virtual const AppLocalizations& l10n() const = 0;
    // Resumes once the current frame is on screen.
    virtual QCoro::Task<void> endOfFrame() = 0;
    // The connect error dialog: a title and the message.
    virtual void showErrorDialog(const QString& message) = 0;
    virtual void openServerPicker() = 0;
    // The failure handler's display; `reconnect` is set for a profile in use elsewhere.
    virtual QCoro::Task<void> showAuthFailure(VpnAuthFailure failure, Reconnect reconnect) = 0;
    virtual void showSessionLimitReached(VelmoSessionActionResult result) = 0;
    // Clears the snack bars, then shows a floating one.
    virtual void showFloatingSnack(const QString& text, std::chrono::milliseconds duration) = 0;
};

// What a connect tells the catalog about a server it could not lease.
class CatalogFailureFeedback {
public:
    virtual ~CatalogFailureFeedback() = default;
    virtual void demoteLocally(const QString& serverId) = 0;
    virtual void reportFailure(QString reason, QString serverId,
                               std::optional<QString> stableKey) = 0;
};

// The real ones over the process's services.

// Connects through the process's connect facade on the given VPN service and locks.
class FacadeVpnConnectPort final : public HomeVpnConnectPort {
public:
    FacadeVpnConnectPort(UnifiedVpnService& vpn, UnifiedLockService& locks);
    bool isConnecting() const override;
    VpnConnectionState connectionState() const override;
    QCoro::Task<ConnectResult> connectStandard(VpnServer server) override;

private:
    UnifiedVpnService& m_vpn;
    UnifiedLockService& m_locks;
};

// The update block, the auth gate over the screen, the auth services and the ad service. The
// tunnel session is left to the connect itself.
class ProcessConnectGate : public HomeConnectGate {
public:
    // Sign-in is opened over `context`.
    explicit ProcessConnectGate(QPointer<QObject> context);
    bool updateBlocksVpn() override;
    QCoro::Task<bool> ensureAuthenticated(ActionIntent intent) override;
    std::optional<VpnAuthFailure> lastAuthFailure() override;
    bool hasAccountBearer() override;
    QCoro::Task<void> ensureTunnelSession() override;
    QCoro::Task<bool> canFetchServerConfig() override;
    QCoro::Task<bool> hasValidTunnelSessionForOps() override;
    QCoro::Task<void> clearAuthIntent() override;
    QCoro::Task<void> showPreConnectAd() override;

private:
    QPointer<QObject> m_context;
};

// The catalog feedback service's local demotion and failure report.
class ProcessCatalogFailureFeedback final : public CatalogFailureFeedback {
public:
    void demoteLocally(const QString& serverId) override;
    void reportFailure(QString reason, QString serverId, std::optional<QString> stableKey) override;
};

} // namespace velmo
