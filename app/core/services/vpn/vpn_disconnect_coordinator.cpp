/*
 * Runs every tunnel disconnect in order. It first records the origin and time, unless the request
 * is a connect's own clean-up. It may then suppress the request mid-handshake, set the
 * connect-cancel flag and skip duplicates. A forced request then runs performDisconnection
 * directly; any other runs it under the disconnectVpn lock. performDisconnection reports the
 * disconnecting stage, stops connection monitoring, ends the session lease as the origin asks,
 * stops the platform and reports the disconnected stage; a forced stop is repeated once if the
 * platform still reports up. DisconnectFacade ends the lease itself, calls
 * UnifiedVpnService::disconnectVpn and turns any exception into a DisconnectResult.
 */
#include "core/services/vpn/vpn_disconnect_coordinator.h"

#include "core/managers/unified_lock_service.h"
#include "core/models/disconnect_origin.h"
#include "core/models/vpn_platform_stage.h"
#include "core/services/vpn/optimized_connection_flow_service.h"
#include "core/services/vpn/platform_vpn_service.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/services/vpn/vpn_runtime_state.h"
#include "core/utils/application_scope.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"

namespace velmo {

namespace {

const QString vpnCategory = QStringLiteral("vpn");
const QString coreOrigin = QStringLiteral("core");

QString orUnknown(const std::optional<QString>& origin)
{
    // A missing origin is logged and recorded as DisconnectOrigin::unknown.
    return origin.value_or(DisconnectOrigin::unknown);
}

bool isUserOrigin(const std::optional<QString>& origin)
{
    // Exact, case-sensitive comparison, unlike shouldAwaitLeaseEnd, which lowercases first.
    return origin && (*origin == DisconnectOrigin::user || *origin == DisconnectOrigin::userCancel);
}

} // namespace

VpnDisconnectCoordinator::VpnDisconnectCoordinator(VpnRuntimeState& runtime,
                                                   UnifiedLockService& locks,
                                                   PlatformVpnService& platform,
                                                   OptimizedConnectionFlowService& flow,
                                                   VpnDisconnectCallbacks callbacks,
                                                   VpnSessionLeaseHooks& lease, const Clock& clock)
    : m_runtime(runtime), m_locks(locks), m_platform(platform), m_flow(flow),
      m_callbacks(std::move(callbacks)), m_lease(lease), m_clock(clock)
{
}

bool VpnDisconnectCoordinator::isInternalConnectCleanup(const UnifiedLockService& locks,
                                                        const std::optional<QString>& origin)
{
    if (!origin)
        return false;
    // preConnect always counts as a connect's clean-up. force counts only while the connectVpn
    // lock is active, so a forced stop outside a connect is treated as an ordinary request.
    if (*origin == DisconnectOrigin::preConnect)
        return true;
    return *origin == DisconnectOrigin::force &&
           locks.isOperationActive(VpnLockOperations::connectVpn);
}

bool VpnDisconnectCoordinator::shouldSuppressMidHandshakeDisconnect(
    bool connecting, bool notConnected, const std::optional<QString>& origin)
{
    // User and user-cancel origins are never suppressed. Any other origin, including a missing
    // one, is dropped while a connect runs and the platform is not connected.
    return connecting && notConnected && !isUserOrigin(origin);
}

bool VpnDisconnectCoordinator::shouldAwaitLeaseEnd(const std::optional<QString>& origin)
{
    // keepsSessionLease is checked on the origin as given, then the match is made in lower case,
    // so "User" still waits for the lease end.
    if (!origin || DisconnectOrigin::keepsSessionLease(*origin))
        return false;
    const QString lower = origin->toLower();
    return lower == DisconnectOrigin::user || lower == DisconnectOrigin::userCancel ||
           lower == DisconnectOrigin::disconnect || lower == DisconnectOrigin::force;
}

QCoro::Task<void> VpnDisconnectCoordinator::endLeaseForOrigin(VpnSessionLeaseHooks& lease,
                                                              QString origin)
{
    // Nothing is ended for an expired lease, a service order, an origin that keeps the lease, or
    // when no endActive hook is set. Otherwise user, user-cancel, disconnect and force wait for
    // the end; every other origin starts it detached with false.
    if (origin == DisconnectOrigin::sessionLeaseExpired ||
        origin == DisconnectOrigin::serviceOrder || DisconnectOrigin::keepsSessionLease(origin) ||
        !lease.endActive)
        co_return;
    if (shouldAwaitLeaseEnd(origin)) {
        co_await lease.endActive(origin, true);
        co_return;
    }
    startDetached(lease.endActive(origin, false), QStringLiteral("session lease end"));
}

QCoro::Task<void> VpnDisconnectCoordinator::disconnect(bool force, std::optional<QString> origin)
{
    AppLogger::vpn(QStringLiteral("Disconnecting VPN (force: %1, origin: %2)")
                       .arg(force ? "true" : "false", orUnknown(origin)));
    try {
        // Worked out once: it decides whether origin and time are recorded and the cancel flag is
        // set, and the forced path passes it on so the lease is left alone.
        const bool internal = isInternalConnectCleanup(m_locks, origin);
        if (!internal) {
            m_runtime.lastDisconnectOrigin = orUnknown(origin);
            m_runtime.lastDisconnectAt = m_clock.now();
        }
        // The first platform check runs only for a request that is not forced while a connect is
        // in flight.
        if (!force && m_runtime.isConnecting) {
            const bool connected = co_await m_callbacks.isActuallyConnected();
            if (shouldSuppressMidHandshakeDisconnect(m_runtime.isConnecting, !connected, origin)) {
                // The connect in flight goes on: a cancel flag left behind here would end its
                // wait while nobody stops the tunnel it starts.
                AppLogger::info(QStringLiteral("Disconnect requested during connecting; origin=%1; "
                                               "suppressing to avoid race")
                                    .arg(orUnknown(origin)),
                                vpnCategory);
                co_return;
            }
        }
        if (!internal) {
            // Set only after the suppression check, so a suppressed request leaves the running
            // connect's cancel state untouched; the counter adds one per request that gets this
            // far.
            m_runtime.connectCancelRequested = true;
            ++m_runtime.connectCancelRequests;
        }
        if (!force) {
            const bool connected = co_await m_callbacks.isActuallyConnected();
            // The platform is down and the runtime already says disconnected: only the
            // disconnected stage is republished so the UI catches up, and no stop is run.
            if (!connected && m_runtime.connectionState == VpnConnectionState::disconnected) {
                AppLogger::info(
                    QStringLiteral(
                        "Disconnect requested but VPN is already disconnected; syncing UI state"),
                    vpnCategory);
                m_callbacks.handleVpnStateChange(VpnStage::disconnected, coreOrigin);
                co_return;
            }
            // Duplicates are caught twice: by the runtime flag, then by a disconnect lock already
            // held.
            if (m_runtime.isDisconnecting) {
                AppLogger::info(QStringLiteral("Already disconnecting; skipping duplicate request"),
                                vpnCategory);
                co_return;
            }
            if (m_locks.isOperationActive(VpnLockOperations::disconnectVpn)) {
                AppLogger::info(
                    QStringLiteral("Disconnection already in progress; skipping duplicate request"),
                    vpnCategory);
                co_return;
            }
        }
        if (force) {
            // Forced requests skip the lock and the duplicate checks entirely.
            co_await performDisconnection(true, internal);
            co_return;
        }
        // With a server switch holding its lock, allowConcurrent is true, so the disconnect does
        // not wait for the switch; the log shows this one value in both places.
        const bool switchActive = m_locks.isOperationActive(VpnLockOperations::switchServer);
        const QString active = switchActive ? QStringLiteral("true") : QStringLiteral("false");
        AppLogger::vpn(QStringLiteral("DISCONNECT_VPN allowConcurrent=%1 (SWITCH_SERVER active=%2)")
                           .arg(active, active));
        std::function<QCoro::Task<void>()> body = [this] { return performDisconnection(false); };
        co_await m_locks.executeOperation<void>(VpnLockOperations::disconnectVpn, std::move(body),
                                                switchActive);
    } catch (...) {
        // The error text is kept in the runtime state and the exception still reaches the caller.
        m_runtime.lastError = describeException(std::current_exception());
        throw;
    }
}

QCoro::Task<void> VpnDisconnectCoordinator::performDisconnection(bool force, bool internalCleanup)
{
    try {
        // The disconnecting stage goes out first, and monitoring stops before the lease is ended
        // and the tunnel goes down.
        m_callbacks.handleVpnStateChange(VpnStage::disconnecting, coreOrigin);
        m_flow.stopConnectionMonitoring();
        if (!internalCleanup) {
            // The lease origin is the one recorded in disconnect, falling back to disconnect when
            // none was ever recorded.
            const QString leaseOrigin =
                m_runtime.lastDisconnectOrigin.value_or(DisconnectOrigin::disconnect);
            co_await endLeaseForOrigin(m_lease, leaseOrigin);
        }
        co_await m_platform.stopVpn();
        m_callbacks.handleVpnStateChange(VpnStage::disconnected, coreOrigin);
    } catch (...) {
        // If any step fails, the disconnected stage is not reported, and the exception is logged
        // and rethrown.
        AppLogger::error(QStringLiteral("Disconnection failed: ") +
                             describeException(std::current_exception()),
                         vpnCategory);
        throw;
    }
    try {
        // A best-effort check whose errors are swallowed. Only a forced stop is repeated, once; if
        // the platform still reports connected, that is only logged.
        const bool stillUp = co_await m_callbacks.isActuallyConnected();
        if (stillUp && force) {
            co_await m_platform.stopVpn();
            const bool again = co_await m_callbacks.isActuallyConnected();
            if (again)
                AppLogger::info(
                    QStringLiteral("Platform still reports connected after forced stop"),
                    vpnCategory);
        }
    } catch (...) {
    }
}

DisconnectFacade::DisconnectFacade(VpnSessionLeaseHooks& lease) : m_lease(lease)
{
}

DisconnectFacade& DisconnectFacade::instance()
{
    static DisconnectFacade facade;
    return facade;
}

QCoro::Task<DisconnectResult> DisconnectFacade::disconnect(QString origin,
                                                           UnifiedVpnService& service, bool force)
{
    try {
        // The lease is ended before the service disconnect runs. Both results carry suppressed as
        // false.
        co_await VpnDisconnectCoordinator::endLeaseForOrigin(m_lease, origin);
        co_await service.disconnectVpn(force, origin);
        co_return DisconnectResult{true, nullptr, false};
    } catch (...) {
        const auto error = std::current_exception();
        AppLogger::error(
            QStringLiteral("DisconnectFacade: disconnect failed (origin=%1)").arg(origin),
            vpnCategory, describeException(error));
        co_return DisconnectResult{false, error, false};
    }
}

QCoro::Task<DisconnectResult> DisconnectFacade::disconnectForUser(UnifiedVpnService& service)
{
    // A user disconnect is never forced.
    co_return co_await disconnect(DisconnectOrigin::user, service, false);
}

} // namespace velmo
