#pragma once

#include "core/models/session_start_intent.h"
#include "core/models/vpn_server.h"
#include "core/services/vpn/connect_facade.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace velmo {

class ConnectEventPublisher;
class MainScreenSwitchingPort;
class ServerSwitchStateStore;
class UnifiedLockService;
class UnifiedVpnService;

// The outcome of a switch's connect; ordinary refusals are results, never thrown.
struct SwitchConnectResult {
    bool success = false;
    std::exception_ptr error = nullptr;
    // Refused because a connect was already under way.
    bool suppressed = false;
    // Refused because no account is signed in.
    bool authDenied = false;
};

// The collaborators of the switch's connect facade. The home screen hands over its three
// callbacks; the connect calls, the account check and the auth coordinator's last failure
// default to the process-wide services.
struct SwitchConnectFacadeParts {
    UnifiedLockService* locks = nullptr;
    MainScreenSwitchingPort* stateProvider = nullptr;
    std::function<QList<VpnServer>()> visibleServers;
    std::function<std::optional<VpnServer>()> selectedServer;
    std::function<std::optional<QString>()> switchingTargetId;

    // ConnectFacade::connectSeamless over the VPN service, with the lock service above.
    std::function<QCoro::Task<ConnectResult>(std::optional<VpnServer> selected,
                                             QList<VpnServer> servers, SessionStartIntent intent,
                                             QString targetId)>
        connectSeamless;
    // ConnectFacade::connectStandard over the VPN service.
    std::function<QCoro::Task<ConnectResult>(std::optional<VpnServer> selected)> connectStandard;
    // The tunnel-auth session check; completes without effect here.
    std::function<QCoro::Task<void>()> ensureTunnelSession;
    std::function<bool()> isSignedIn;
    // The name of the last VPN authentication failure's reason, or none.
    std::function<std::optional<QString>()> lastAuthFailureReason;
    ConnectEventPublisher* publisher = nullptr;
    ServerSwitchStateStore* store = nullptr;
};

// The connect calls of a server switch: the seamless connect that replaces the running
// lease and tunnel, and the standard connect of a switch that turned out to be a first one.
class SwitchConnectFacade {
public:
    // `vpn` backs the default connect calls; it may be null when both are given.
    SwitchConnectFacade(UnifiedVpnService* vpn, SwitchConnectFacadeParts parts);

    QCoro::Task<SwitchConnectResult>
    connectSeamless(SessionStartIntent startIntent = SessionStartIntent::switch_);
    QCoro::Task<SwitchConnectResult> connectStandard();

private:
    std::optional<QString> resolveTargetId() const;
    void logAuthDenied(const QString& label, const std::optional<QString>& targetId) const;
    void abortSwitchOnAuthDenied(const std::optional<QString>& targetId);
    static SwitchConnectResult fromConnect(const ConnectResult& result);

    SwitchConnectFacadeParts m_parts;
    UnifiedLockService& m_locks;
};

} // namespace velmo
