#pragma once

#include "core/services/vpn/vpn_session_lease_hooks.h"
#include "core/utils/clock.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace velmo {

class OptimizedConnectionFlowService;
class PlatformVpnService;
class UnifiedLockService;
struct VpnRuntimeState;

struct VpnDisconnectCallbacks {
    std::function<QCoro::Task<bool>()> isActuallyConnected;
    std::function<void(const QString& stage, const QString& origin)> handleVpnStateChange;
};

// Every disconnect of the tunnel: tells a connect's own clean-up from a request, suppresses
// or skips what must not run, takes the disconnect lock for ordinary requests, and runs the
// stages, the lease end and the platform stop.
class VpnDisconnectCoordinator {
public:
    VpnDisconnectCoordinator(VpnRuntimeState& runtime, UnifiedLockService& locks,
                             PlatformVpnService& platform, OptimizedConnectionFlowService& flow,
                             VpnDisconnectCallbacks callbacks,
                             VpnSessionLeaseHooks& lease = VpnSessionLeaseHooks::shared(),
                             const Clock& clock = Clock::system());

    QCoro::Task<void> disconnect(bool force, std::optional<QString> origin);
    // An internal clean-up leaves the session lease alone: the connect it serves took it.
    QCoro::Task<void> performDisconnection(bool force = false, bool internalCleanup = false);

    static bool isInternalConnectCleanup(const UnifiedLockService& locks,
                                         const std::optional<QString>& origin);
    static bool shouldSuppressMidHandshakeDisconnect(bool connecting, bool notConnected,
                                                     const std::optional<QString>& origin);
    static bool shouldAwaitLeaseEnd(const std::optional<QString>& origin);
    // Ends the lease as the origin asks: not at all, without waiting, or waiting for it.
    static QCoro::Task<void> endLeaseForOrigin(VpnSessionLeaseHooks& lease, QString origin);

private:
    VpnRuntimeState& m_runtime;
    UnifiedLockService& m_locks;
    PlatformVpnService& m_platform;
    OptimizedConnectionFlowService& m_flow;
    VpnDisconnectCallbacks m_callbacks;
    VpnSessionLeaseHooks& m_lease;
    const Clock& m_clock;
};

// The disconnect for callers outside the VPN core: ends the lease first and never throws.
struct DisconnectResult {
    bool success = false;
    std::exception_ptr error;
    bool suppressed = false;
};

class UnifiedVpnService;

class DisconnectFacade {
public:
    explicit DisconnectFacade(VpnSessionLeaseHooks& lease = VpnSessionLeaseHooks::shared());
    static DisconnectFacade& instance();

    QCoro::Task<DisconnectResult> disconnect(QString origin, UnifiedVpnService& service,
                                             bool force = false);
    QCoro::Task<DisconnectResult> disconnectForUser(UnifiedVpnService& service);

private:
    VpnSessionLeaseHooks& m_lease;
};

} // namespace velmo
