/*
 * Adapts the process-wide connect facade for server switches. The constructor fills every unset
 * part with a default, so tests can replace any of them: seamless and standard connects, sign-in
 * check, last auth failure, visible and selected servers, and switching target. Each connect path
 * refuses while a conflicting lock is held and reports that as suppressed. It then runs the
 * tunnel-session step and aborts the switch when the user is not signed in. Otherwise it calls the
 * connect and maps the result to a SwitchConnectResult, whose last flag marks an auth denial. The
 * seamless path resolves its target id from several sources in priority order.
 */
#include "core/services/vpn/switching/switch_connect_facade.h"

#include "core/managers/unified_lock_service.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/vpn/connect_event_publisher.h"
#include "core/services/vpn/switching/switch_home_screen.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/services/vpn/vpn_auth_coordinator.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/state/server_switch_state_store.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"

#include <stdexcept>

namespace velmo {

namespace {

const QString kCategory = QStringLiteral("server_switch");

// The default tunnel-session step completes at once and does nothing.
QCoro::Task<void> noTunnelSessionCheck()
{
    co_return;
}

} // namespace

SwitchConnectFacade::SwitchConnectFacade(UnifiedVpnService* vpn, SwitchConnectFacadeParts parts)
    : m_parts(std::move(parts)),
      m_locks(m_parts.locks ? *m_parts.locks : UnifiedLockService::instance())
{
    // The default lambdas capture the lock service and the VPN service by pointer, so both must
    // stay alive while the facade is used.
    UnifiedLockService* locks = &m_locks;
    if (!m_parts.connectSeamless)
        m_parts.connectSeamless = [vpn, locks](std::optional<VpnServer> selected,
                                               QList<VpnServer> servers, SessionStartIntent intent,
                                               QString targetId) {
            return ConnectFacade::instance().connectSeamless(
                std::move(selected), *locks, std::move(servers), intent, std::move(targetId), *vpn);
        };
    if (!m_parts.connectStandard)
        m_parts.connectStandard = [vpn, locks](std::optional<VpnServer> selected) {
            return ConnectFacade::instance().connectStandard(*locks, std::move(selected), *vpn);
        };
    if (!m_parts.ensureTunnelSession)
        m_parts.ensureTunnelSession = noTunnelSessionCheck;
    if (!m_parts.isSignedIn)
        m_parts.isSignedIn = [] { return AccountAuthService::instance().isAuthenticated(); };
    if (!m_parts.lastAuthFailureReason)
        m_parts.lastAuthFailureReason = []() -> std::optional<QString> {
            const auto& failure = VpnAuthCoordinator::instance().lastFailure();
            if (!failure)
                return std::nullopt;
            return vpnAuthFailureReasonName(failure->reason);
        };
    // By default there are no visible servers, no selected server and no switching target. Without
    // injected sources, the target can then come only from the switch state store.
    if (!m_parts.visibleServers)
        m_parts.visibleServers = [] { return QList<VpnServer>(); };
    if (!m_parts.selectedServer)
        m_parts.selectedServer = [] { return std::optional<VpnServer>(); };
    if (!m_parts.switchingTargetId)
        m_parts.switchingTargetId = [] { return std::optional<QString>(); };
}

// Copies success, error and suppressed. The last flag is false because an auth denial returns
// before any connect is made.
SwitchConnectResult SwitchConnectFacade::fromConnect(const ConnectResult& result)
{
    return {result.success, result.error, result.suppressed, false};
}

std::optional<QString> SwitchConnectFacade::resolveTargetId() const
{
    // The priority is the injected switching target when non-empty, then the store's UI target,
    // then its event target, then the selected server. For example, an empty switching id, no UI
    // target and an event target "s7" give "s7", even when another server is selected.
    if (auto id = m_parts.switchingTargetId(); id && !id->isEmpty())
        return id;
    ServerSwitchStateStore& store =
        m_parts.store ? *m_parts.store : ServerSwitchStateStore::instance();
    if (store.uiTargetId())
        return store.uiTargetId();
    if (store.eventTargetId())
        return store.eventTargetId();
    if (const auto selected = m_parts.selectedServer())
        return selected->id;
    return std::nullopt;
}

void SwitchConnectFacade::logAuthDenied(const QString& label,
                                        const std::optional<QString>& targetId) const
{
    std::optional<QString> reason;
    // A throwing reason source leaves the reason empty, and it is logged as no_tunnel_session.
    try {
        reason = m_parts.lastAuthFailureReason();
    } catch (...) {
    }
    AppLogger::vpn(QStringLiteral("SwitchConnectFacade: auth denied (%1) reason=%2 target=%3")
                       .arg(label, reason.value_or(QStringLiteral("no_tunnel_session")),
                            targetId.value_or(QStringLiteral("null"))),
                   false, true);
}

void SwitchConnectFacade::abortSwitchOnAuthDenied(const std::optional<QString>& targetId)
{
    // A switch waiting for events sees the failed completion; the first failing step ends it.
    try {
        if (m_parts.stateProvider) {
            m_parts.stateProvider->clearSwitchingMask();
            m_parts.stateProvider->completeServerSwitch();
        }
        m_locks.releaseLock(VpnLockOperations::connectVpn);
        m_locks.releaseLock(VpnLockOperations::switchServer);
        ConnectEventPublisher& publisher =
            m_parts.publisher ? *m_parts.publisher : ConnectEventPublisher::instance();
        // The published completion has zero duration and an auth_denied error. The target is "-1"
        // when none was resolved.
        ConnectCompletion completion;
        completion.duration = std::chrono::microseconds(0);
        completion.error = std::make_exception_ptr(std::runtime_error("auth_denied"));
        publisher.publishCompleted(QStringLiteral("switch_connect_facade"),
                                   targetId.value_or(QStringLiteral("-1")), false, completion);
    } catch (...) {
    }
}

QCoro::Task<SwitchConnectResult>
SwitchConnectFacade::connectSeamless(SessionStartIntent startIntent)
{
    AppLogger::info(QStringLiteral("SwitchConnectFacade: seamless connect invoked (intent=%1)")
                        .arg(sessionStartIntentName(startIntent)),
                    kCategory);
    // Unlike the standard path, only the connect lock blocks here; the switch lock is held by the
    // switch run that starts seamless connects. The check comes before any target lookup or
    // tunnel-session step.
    if (m_locks.isOperationActive(VpnLockOperations::connectVpn)) {
        AppLogger::info(QStringLiteral("SwitchConnectFacade: connect suppressed (lock active)"),
                        kCategory);
        co_return SwitchConnectResult{false, nullptr, true, false};
    }
    // This first lookup serves only the denial log and abort. The target is resolved again after
    // the awaited step, since the switch state may change while it runs.
    const std::optional<QString> firstTarget = resolveTargetId();
    co_await m_parts.ensureTunnelSession();
    if (!m_parts.isSignedIn()) {
        logAuthDenied(QStringLiteral("seamless/tunnel"), firstTarget);
        abortSwitchOnAuthDenied(firstTarget);
        co_return SwitchConnectResult{false, nullptr, false, true};
    }
    const std::optional<QString> targetId = resolveTargetId();
    // When no source gives a target, the result carries an error but is neither suppressed nor
    // auth-denied.
    if (!targetId) {
        AppLogger::info(QStringLiteral("SwitchConnectFacade: no target server id — aborting"),
                        kCategory);
        co_return SwitchConnectResult{
            false,
            std::make_exception_ptr(std::runtime_error("No target server selected for switching")),
            false, false};
    }
    const std::optional<VpnServer> selected = m_parts.selectedServer();
    const QList<VpnServer> servers = m_parts.visibleServers();
    const ConnectResult result =
        co_await m_parts.connectSeamless(selected, servers, startIntent, *targetId);
    // A suppressed result is logged at info level; other failures are logged at error level with
    // the exception text when there is one.
    if (result.suppressed)
        AppLogger::info(QStringLiteral("SwitchConnectFacade: connect suppressed (in progress)"),
                        kCategory);
    else if (!result.success)
        AppLogger::error(QStringLiteral("SwitchConnectFacade: connect failed"), kCategory,
                         result.error ? describeException(result.error) : QString());
    co_return fromConnect(result);
}

QCoro::Task<SwitchConnectResult> SwitchConnectFacade::connectStandard()
{
    AppLogger::vpn(QStringLiteral("SwitchConnectFacade: standard connect invoked"));
    // The standard path also yields to a running switch and reports that as suppressed.
    if (m_locks.isOperationActive(VpnLockOperations::connectVpn) ||
        m_locks.isOperationActive(VpnLockOperations::switchServer)) {
        AppLogger::info(
            QStringLiteral("SwitchConnectFacade: standard connect suppressed (lock active)"),
            kCategory);
        co_return SwitchConnectResult{false, nullptr, true, false};
    }
    AppLogger::info(QStringLiteral("SwitchConnectFacade: ensuring tunnel session before connect"),
                    kCategory);
    co_await m_parts.ensureTunnelSession();
    // Read before the sign-in check, so that the denial log and abort use the selected server's
    // id, the only target this path knows.
    const std::optional<VpnServer> selected = m_parts.selectedServer();
    if (!m_parts.isSignedIn()) {
        const std::optional<QString> id =
            selected ? std::optional<QString>(selected->id) : std::nullopt;
        logAuthDenied(QStringLiteral("standard/tunnel"), id);
        abortSwitchOnAuthDenied(id);
        co_return SwitchConnectResult{false, nullptr, false, true};
    }
    // The selected server may be none; the connect call receives it as is.
    const ConnectResult result = co_await m_parts.connectStandard(selected);
    if (result.suppressed)
        AppLogger::info(
            QStringLiteral("SwitchConnectFacade: standard connect suppressed (in progress)"),
            kCategory);
    else if (!result.success)
        AppLogger::error(QStringLiteral("SwitchConnectFacade: standard connect failed: ") +
                             (result.error ? describeException(result.error) : QString()),
                         kCategory);
    // Failures and suppressions are returned, not thrown, so the caller decides whether to retry.
    co_return fromConnect(result);
}

} // namespace velmo
