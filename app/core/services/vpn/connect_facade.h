#pragma once

#include "core/models/auth_models.h"
#include "core/models/server.h"
#include "core/models/session_start_intent.h"
#include "core/models/vpn_server.h"
#include "core/utils/clock.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class ConnectEventPublisher;
class LeaseVpnService;
class SessionLeaseCoordinator;
class UnifiedLockService;
class UnifiedVpnService;

// The outcome of a user-level connect; a failure carries its error, a suppressed connect none.
struct ConnectResult {
    bool success = false;
    std::exception_ptr error = nullptr;
    bool suppressed = false;

    static ConnectResult succeeded() { return {true, nullptr, false}; }
    static ConnectResult suppressedResult() { return {false, nullptr, true}; }
    static ConnectResult failed(std::exception_ptr error)
    {
        return {false, std::move(error), false};
    }
};

// What the facade needs besides the VPN service; the process-wide ones when left out.
struct ConnectFacadeParts {
    ConnectEventPublisher* publisher = nullptr;
    SessionLeaseCoordinator* leases = nullptr;
    // Whether an account is signed in.
    std::function<bool()> isSignedIn = {};
    const Clock* clock = nullptr;
};

// The user-level connect: the account check, the service's session lease, the connection
// events and the start of the lease's usage reports around the VPN service's connect.
// Answers a result instead of throwing.
class ConnectFacade {
public:
    explicit ConnectFacade(ConnectFacadeParts parts = {});

    static ConnectFacade& instance();

    // The home screen's connect: suppressed while a connect or a switch holds its lock.
    QCoro::Task<ConnectResult> connectStandard(UnifiedLockService& locks,
                                               std::optional<VpnServer> server,
                                               UnifiedVpnService& vpnService);
    QCoro::Task<ConnectResult> connectStandard(UnifiedLockService& locks,
                                               std::optional<VpnServer> server,
                                               std::shared_ptr<LeaseVpnService> vpnService);

    // The reconnect half of a server switch or failover; keeps the held lease until the new
    // one replaces it.
    QCoro::Task<ConnectResult> connectSeamless(std::optional<VpnServer> fallbackServer,
                                               UnifiedLockService& locks, QList<VpnServer> servers,
                                               SessionStartIntent intent, QString targetServerId,
                                               UnifiedVpnService& vpnService);
    QCoro::Task<ConnectResult> connectSeamless(std::optional<VpnServer> fallbackServer,
                                               UnifiedLockService& locks, QList<VpnServer> servers,
                                               SessionStartIntent intent, QString targetServerId,
                                               std::shared_ptr<LeaseVpnService> vpnService);

private:
    // Connects on a started lease: its usage reports start, or it ends when the connect fails.
    QCoro::Task<ConnectResult> connectOnLease(std::shared_ptr<LeaseVpnService> vpnService,
                                              AuthData session, Server target);
    void publishFailed(std::exception_ptr error, const std::optional<QString>& serverId,
                       std::optional<std::chrono::microseconds> duration = std::nullopt);
    std::chrono::microseconds elapsedSince(qint64 startMs) const;

    ConnectEventPublisher& m_publisher;
    SessionLeaseCoordinator& m_leases;
    std::function<bool()> m_isSignedIn;
    const Clock& m_clock;
};

} // namespace velmo
