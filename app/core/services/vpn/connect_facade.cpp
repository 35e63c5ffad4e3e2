/*
 * Runs the user-level connect in a fixed order: the lock check, the sign-in check, choosing the
 * target, starting the session lease through the coordinator, publishing the started event, then
 * the VPN service's connect. Both entry points return a ConnectResult rather than throwing:
 * succeeded, failed with an exception_ptr, or suppressed. connectOnLease ties the connect to the
 * lease, telling the coordinator the tunnel is up on success and ending the lease in the
 * background on failure. The started event is only published once a lease has started, and
 * failures go out as completed events through the publisher, which also files server feedback.
 */
#include "core/services/vpn/connect_facade.h"

#include "core/exceptions/app_exceptions.h"
#include "core/managers/unified_lock_service.h"
#include "core/models/auth_models.h"
#include "core/models/vpn_server_mapper.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/vpn/connect_event_publisher.h"
#include "core/services/vpn/session_lease_connect_exception.h"
#include "core/services/vpn/session_lease_coordinator.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"

#include <stdexcept>

namespace velmo {

namespace {

const QString kFlowType = QStringLiteral("connect_facade");

void logVpn(const QString& message, bool isError = false)
{
    AppLogger::vpn(message, true, isError);
}

std::exception_ptr failureNamed(const char* message)
{
    return std::make_exception_ptr(std::runtime_error(message));
}

// The typed exception is tried first, then the described text, so an error of any other type whose
// description says "already in progress" also counts.
bool isAlreadyInProgress(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const OperationAlreadyActiveException&) {
        return true;
    } catch (...) {
    }
    return describeException(error).contains(QStringLiteral("already in progress"));
}

} // namespace

// Each part left null or empty falls back to the process-wide one; the default sign-in check asks
// the account service at every call, not once at construction.
ConnectFacade::ConnectFacade(ConnectFacadeParts parts)
    : m_publisher(parts.publisher ? *parts.publisher : ConnectEventPublisher::instance()),
      m_leases(parts.leases ? *parts.leases : SessionLeaseCoordinator::instance()),
      m_isSignedIn(parts.isSignedIn ? std::move(parts.isSignedIn) : std::function<bool()>([] {
          return AccountAuthService::instance().isAuthenticated();
      })),
      m_clock(parts.clock ? *parts.clock : Clock::system())
{
}

ConnectFacade& ConnectFacade::instance()
{
    static ConnectFacade* facade = new ConnectFacade();
    return *facade;
}

// Example: start 5,000 ms, now 6,250 ms gives 1,250 ms, carried as 1,250,000 µs.
std::chrono::microseconds ConnectFacade::elapsedSince(qint64 startMs) const
{
    return std::chrono::milliseconds(m_clock.monotonicMs() - startMs);
}

// publishCompleted's result is ignored, so a failure repeated within the publisher's duplicate
// window simply goes unpublished.
void ConnectFacade::publishFailed(std::exception_ptr error, const std::optional<QString>& serverId,
                                  std::optional<std::chrono::microseconds> duration)
{
    m_publisher.publishCompleted(
        kFlowType, serverId, false,
        ConnectCompletion{.duration = duration, .error = std::move(error)});
}

QCoro::Task<ConnectResult>
ConnectFacade::connectOnLease(std::shared_ptr<LeaseVpnService> vpnService, AuthData session,
                              Server target)
{
    // The error is captured as a value so the lease bookkeeping below runs outside the catch
    // handler and the caller gets the error in the result.
    std::exception_ptr failure;
    try {
        co_await vpnService->connectVpn(std::move(session), std::move(target));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // On success the coordinator learns the tunnel is up; on failure the lease is ended with
        // reason "connect_failed" without waiting, so the result returns at once.
        m_leases.onTunnelConnected();
        co_return ConnectResult::succeeded();
    }
    startDetached(m_leases.endActive(QStringLiteral("connect_failed")),
                  QStringLiteral("lease end after failed connect"));
    co_return ConnectResult::failed(failure);
}

QCoro::Task<ConnectResult> ConnectFacade::connectStandard(UnifiedLockService& locks,
                                                          std::optional<VpnServer> server,
                                                          UnifiedVpnService& vpnService)
{
    return connectStandard(locks, std::move(server), LeaseVpnService::of(vpnService));
}

QCoro::Task<ConnectResult>
ConnectFacade::connectStandard(UnifiedLockService& locks, std::optional<VpnServer> server,
                               std::shared_ptr<LeaseVpnService> vpnService)
{
    // Either a connect or a switch lock suppresses the standard connect; the seamless path checks
    // only the connect lock.
    if (locks.isOperationActive(VpnLockOperations::connectVpn) ||
        locks.isOperationActive(VpnLockOperations::switchServer)) {
        logVpn(QStringLiteral("ConnectFacade: standard connect suppressed (lock active)"));
        co_return ConnectResult::suppressedResult();
    }
    logVpn(QStringLiteral("ConnectFacade: ensuring tunnel session for standard connect"));
    // Here a sign-in failure, a missing server and a lease that fails to start publish no
    // completed event; only a failure after the lease started is published.
    if (!m_isSignedIn())
        co_return ConnectResult::failed(failureNamed("sign_in_required"));
    // The tunnel session comes from AuthData::velmoGuest and the clock, whichever account is
    // signed in; the sign-in check only gates the attempt.
    const AuthData session = AuthData::velmoGuest(m_clock);
    logVpn(QStringLiteral("ConnectFacade: using public-catalog tunnel auth after Sanctum lease"));
    if (!server) {
        logVpn(QStringLiteral("ConnectFacade: standard connect aborted — no server selected"),
               true);
        co_return ConnectResult::failed(failureNamed("No server selected"));
    }

    const Server target = VpnServerMapper::toServer(*server);
    // Set before the lease starts, so the coordinator holds the same service this connect uses,
    // including for ending the lease on failure.
    m_leases.setVpnService(vpnService);
    const VelmoSessionActionResult lease =
        co_await m_leases.startForConnect(target, SessionStartIntent::connect);
    // A lease that did not start becomes a SessionLeaseConnectException carrying the lease result;
    // no started event is published.
    if (!lease.isStarted()) {
        logVpn(QStringLiteral("ConnectFacade: lease start failed (%1)")
                   .arg(lease.errorCode.value_or(QStringLiteral("null"))),
               true);
        co_return ConnectResult::failed(
            std::make_exception_ptr(SessionLeaseConnectException(lease)));
    }

    m_publisher.publishStarted(QStringLiteral("user"), target.id, target.name);
    // Timing starts after the lease and the started event, so the published duration covers only
    // the VPN connect.
    const qint64 startMs = m_clock.monotonicMs();
    const ConnectResult connected = co_await connectOnLease(vpnService, session, target);
    if (connected.success)
        co_return connected;
    const std::exception_ptr failure = connected.error;
    AppLogger::error(QStringLiteral("ConnectFacade: connect failed"), QStringLiteral("vpn"),
                     describeException(failure));
    // Every connect failure is logged and published here, including an already-in-progress one,
    // which connectSeamless instead reports as suppressed.
    publishFailed(failure, target.id, elapsedSince(startMs));
    co_return ConnectResult::failed(failure);
}

QCoro::Task<ConnectResult>
ConnectFacade::connectSeamless(std::optional<VpnServer> fallbackServer, UnifiedLockService& locks,
                               QList<VpnServer> servers, SessionStartIntent intent,
                               QString targetServerId, UnifiedVpnService& vpnService)
{
    return connectSeamless(std::move(fallbackServer), locks, std::move(servers), intent,
                           std::move(targetServerId), LeaseVpnService::of(vpnService));
}

QCoro::Task<ConnectResult>
ConnectFacade::connectSeamless(std::optional<VpnServer> fallbackServer, UnifiedLockService& locks,
                               QList<VpnServer> servers, SessionStartIntent intent,
                               QString targetServerId, std::shared_ptr<LeaseVpnService> vpnService)
{
    if (locks.isOperationActive(VpnLockOperations::connectVpn))
        co_return ConnectResult::suppressedResult();
    if (!m_isSignedIn()) {
        std::exception_ptr error = failureNamed("sign_in_required");
        publishFailed(error, targetServerId);
        co_return ConnectResult::failed(error);
    }
    const AuthData session = AuthData::velmoGuest(m_clock);
    logVpn(QStringLiteral("ConnectFacade: using public-catalog tunnel auth for seamless switch"));

    // The first listed server whose id equals targetServerId wins over the fallback; the fallback
    // is used only when none matches, and if it is also absent the failure is published under the
    // requested id.
    std::optional<VpnServer> chosen = fallbackServer;
    for (const VpnServer& candidate : servers)
        if (candidate.id == targetServerId) {
            chosen = candidate;
            break;
        }
    if (!chosen) {
        std::exception_ptr error = failureNamed("Target server not found");
        publishFailed(error, targetServerId);
        co_return ConnectResult::failed(error);
    }

    const Server target = VpnServerMapper::toServer(*chosen);
    m_leases.setVpnService(vpnService);
    const VelmoSessionActionResult lease =
        co_await m_leases.startForConnect(target, intent, true, std::chrono::milliseconds(400));
    // Unlike the standard path, a lease that fails to start is published as a completed failure,
    // with no duration since timing has not begun.
    if (!lease.isStarted()) {
        std::exception_ptr error = std::make_exception_ptr(SessionLeaseConnectException(lease));
        publishFailed(error, target.id);
        co_return ConnectResult::failed(error);
    }

    m_publisher.publishStarted(QStringLiteral("seamless_switch"), target.id, target.name);
    const qint64 startMs = m_clock.monotonicMs();
    const ConnectResult connected = co_await connectOnLease(vpnService, session, target);
    if (connected.success)
        co_return connected;
    const std::exception_ptr failure = connected.error;
    // A connect refused because another is already running returns suppressed and publishes
    // nothing, though connectOnLease has already ended the lease.
    if (isAlreadyInProgress(failure))
        co_return ConnectResult::suppressedResult();
    publishFailed(failure, target.id, elapsedSince(startMs));
    co_return ConnectResult::failed(failure);
}

} // namespace velmo
