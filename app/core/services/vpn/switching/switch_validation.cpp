/*
 * Runs the checks made before a server switch. It debounces rapid taps, skips a target that is
 * already connected, refuses inactive servers and chooses whether to show the switching mask. It
 * clears stale connection and switch locks once the tunnel has settled. A call made while no
 * tunnel is up or coming up is handled as a plain first connect: it selects the target, runs a
 * standard connect and finishes the switch on the home screen. The session holds the time of the
 * last accepted tap.
 */
#include "core/services/vpn/switching/switch_validation.h"

#include "core/exceptions/app_exceptions.h"
#include "core/managers/unified_lock_service.h"
#include "core/services/vpn/switching/switch_home_screen.h"
#include "core/services/vpn/switching/switch_ui_coordinator.h"
#include "core/services/vpn/switching/switch_vpn_port.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/state/loading_state_manager.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"

namespace velmo {

namespace {
const QString kCategory = QStringLiteral("server_switch");
} // namespace

SwitchValidation::SwitchValidation(const ServerSwitchDependencies& deps,
                                   std::shared_ptr<SwitchSession> session, SwitchUiCoordinator& ui,
                                   UnifiedLockService& locks, const Clock& clock,
                                   ServerSwitchTimings timings)
    : m_deps(deps), m_session(std::move(session)), m_ui(ui), m_locks(locks), m_clock(clock),
      m_timings(timings)
{
}

bool SwitchValidation::isScreenConnected() const
{
    try {
        // A missing predicate or state provider counts as not connected, and so does a throw while
        // reading the state.
        return m_deps.isConnectedState && m_deps.stateProvider &&
               m_deps.isConnectedState(m_deps.stateProvider->vpnState());
    } catch (...) {
        return false;
    }
}

bool SwitchValidation::isLoadingConnection() const
{
    return m_deps.loadingStateManager &&
           m_deps.loadingStateManager->isLoading(LoadingStateManager::connectionKey);
}

bool SwitchValidation::isStableDisconnected() const
{
    const VpnConnectionState state = m_deps.vpnService->connectionState();
    // The error state counts as settled too, so stale locks are cleared after a failed connect as
    // well as after a disconnect.
    return state == VpnConnectionState::disconnected || state == VpnConnectionState::error;
}

bool SwitchValidation::debounceRapidTap(const VpnServer& target)
{
    const qint64 nowMs = m_clock.monotonicMs();
    // Example, with a debounce of 500 ms: after a tap accepted at 1000, a tap at 1300 is
    // debounced, and one at 1600 is accepted and becomes the new baseline. Debounced taps leave
    // the baseline unchanged, so the window always runs from the last accepted tap.
    if (m_session->lastAcceptedTapAtMs &&
        nowMs - *m_session->lastAcceptedTapAtMs < m_timings.debounce.count()) {
        AppLogger::info(QStringLiteral("switchToServer: Debounced rapid tap for ") + target.name,
                        kCategory);
        return true;
    }
    m_session->lastAcceptedTapAtMs = nowMs;
    return false;
}

bool SwitchValidation::isAlreadyConnectedToTarget(const VpnServer& target) const
{
    // Both must hold. Comparing the optional id with target.id is false when no server is held.
    return m_deps.vpnService->connectionState() == VpnConnectionState::connected &&
           m_deps.vpnService->connectedServerId() == target.id;
}

void SwitchValidation::validateServerActive(const VpnServer& target) const
{
    if (!target.isActive)
        throw SwitchRefusedException(QStringLiteral("Server %1 is not active").arg(target.name));
}

bool SwitchValidation::resolveUiOperationLock() const
{
    // Always allows the switch, and runPrelude does not use the result.
    AppLogger::info(QStringLiteral("switchToServer: No UI operation lock blocks the switch"),
                    kCategory);
    return true;
}

void SwitchValidation::maybeStartSwitchMask(const VpnServer& target)
{
    bool wanted = false;
    // The mask is wanted only while a tunnel is up or coming up and the selected server is not the
    // target. A selection lookup that throws counts as nothing selected, which wants the mask.
    if (m_deps.vpnService->connectionState() == VpnConnectionState::connected ||
        m_deps.vpnService->isConnecting() || isLoadingConnection() || isScreenConnected()) {
        std::optional<VpnServer> selected;
        try {
            selected = m_deps.serverCoordinator->selectedServer();
        } catch (...) {
        }
        wanted = !selected || selected->id != target.id;
    }
    if (wanted)
        m_ui.startSwitchMask(target);
    else
        m_ui.clearSwitchMask();
}

SwitchPreludeOutcome SwitchValidation::runPrelude(const VpnServer& target)
{
    // Both skips come before the active check, so a skipped call never throws
    // SwitchRefusedException. Even a tap for the current server updates the tap time.
    if (debounceRapidTap(target))
        return SwitchPreludeOutcome::skipped;
    if (isAlreadyConnectedToTarget(target)) {
        AppLogger::info(QStringLiteral("switchToServer: Already connected to ") + target.name,
                        kCategory);
        return SwitchPreludeOutcome::skipped;
    }
    validateServerActive(target);
    resolveUiOperationLock();
    maybeStartSwitchMask(target);
    return SwitchPreludeOutcome::proceed;
}

void SwitchValidation::clearStaleConnectionLocksIfDisconnected()
{
    if (!isStableDisconnected())
        return;
    try {
        m_locks.releaseCategoryLocks(OperationCategory::connection);
    } catch (...) {
        AppLogger::warning(QStringLiteral("switchToServer: Failed to clear stale locks: ") +
                               describeException(std::current_exception()),
                           kCategory);
    }
}

bool SwitchValidation::resolveSwitchServerLock()
{
    if (!m_locks.isOperationActive(VpnLockOperations::switchServer))
        return true;
    const VpnConnectionState state = m_deps.vpnService->connectionState();
    // A held lock while connecting, disconnecting or in error means another switch is live. In the
    // connected or disconnected state the lock is taken as stale and released.
    if (state != VpnConnectionState::connected && state != VpnConnectionState::disconnected) {
        AppLogger::info(
            QStringLiteral("switchToServer: Another SWITCH_SERVER operation is already active"),
            kCategory);
        return false;
    }
    m_locks.releaseLock(VpnLockOperations::switchServer);
    AppLogger::info(QStringLiteral("switchToServer: Released stale SWITCH_SERVER lock"), kCategory);
    return true;
}

QCoro::Task<bool> SwitchValidation::handleInitialConnect(VpnServer target)
{
    const bool stable = isStableDisconnected();
    // When the tunnel is settled, the busy signals are not consulted, so a leftover loading flag
    // or screen state cannot block a first connect.
    const bool busy = stable ? false : (isLoadingConnection() || isScreenConnected());
    // Example: a disconnected state gives initial true. A connecting state with isConnecting true
    // gives false, because neither stable nor !isConnecting holds.
    const bool initial = m_deps.vpnService->connectionState() != VpnConnectionState::connected &&
                         (stable || !m_deps.vpnService->isConnecting()) && !busy;
    if (!initial)
        co_return false;

    AppLogger::info(QStringLiteral("Initial connect detected; bypassing server switch flow"),
                    kCategory);
    m_ui.clearSwitchMask();
    clearStaleConnectionLocksIfDisconnected();
    // A failed selection is logged and the connect still runs.
    try {
        co_await m_deps.serverCoordinator->switchToServer(target);
        co_await m_deps.saveSelectedServer(target);
    } catch (...) {
        AppLogger::warning(QStringLiteral("switchToServer: Selecting the target failed: ") +
                               describeException(std::current_exception()),
                           kCategory);
    }
    m_ui.startConnectingFeedback();

    std::exception_ptr failure;
    try {
        const SwitchConnectResult result = co_await m_deps.switchConnect->connectStandard();
        // Auth denial and suppression become typed exceptions. An unsuccessful result that carries
        // no error passes through as a finished connect with success false.
        if (result.authDenied)
            throw AuthenticationException(QStringLiteral("Authentication required to connect"),
                                          std::nullopt);
        if (result.suppressed)
            throw VpnConnectionException(QStringLiteral("Connection already in progress"),
                                         std::nullopt);
        if (!result.success && result.error)
            std::rethrow_exception(result.error);
        AppLogger::info(QStringLiteral("switchToServer: Initial connect finished (success=%1)")
                            .arg(result.success ? QStringLiteral("true") : QStringLiteral("false")),
                        kCategory);
    } catch (...) {
        failure = std::current_exception();
    }
    // The feedback stop and completeServerSwitch run before any rethrow, so the home screen leaves
    // the connecting state on failure too.
    m_ui.stopConnectingFeedback();
    try {
        m_deps.stateProvider->completeServerSwitch();
    } catch (...) {
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return true;
}

} // namespace velmo
