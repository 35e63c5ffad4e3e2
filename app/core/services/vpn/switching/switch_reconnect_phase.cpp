/*
 * Runs phase 2 of a server switch, the reconnect. SwitchReconnectPhase::run first passes the
 * gates, which may end the switch for a cancel. It then lets SwitchReconnectConnectRunner
 * subscribe to bus events and start a baseline poll, all of which settle one shared Completer, and
 * only after that asks SwitchReconnectKickoff to start the connect. The runner waits for that
 * completer with a time limit. A success goes to SwitchReconnectSuccessHandler, which saves the
 * server and finalizes the UI; any exception goes to SwitchReconnectFailureHandler. The
 * SwitchRunContext flags (aborted, kickoffStarted, switchId) and session->activeSwitchId are the
 * state the handlers share.
 */
#include "core/services/vpn/switching/switch_reconnect_phase.h"

#include "core/events/app_event_bus.h"
#include "core/exceptions/app_exceptions.h"
#include "core/managers/unified_lock_service.h"
#include "core/models/switch_phase.h"
#include "core/services/vpn/switching/switch_failure_recovery.h"
#include "core/services/vpn/switching/switch_reconnect_kickoff.h"
#include "core/services/vpn/switching/switch_run_support.h"
#include "core/services/vpn/switching/switch_ui_coordinator.h"
#include "core/services/vpn/switching/switch_vpn_port.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"

#include <QElapsedTimer>

#include <stdexcept>

namespace velmo {

using switch_run::boolText;
using switch_run::kCategory;

namespace {

// Wraps a detail in a runtime_error with a fixed prefix, so a detail "x" becomes "Connection
// failed: x".
std::exception_ptr connectionFailed(const QString& detail)
{
    return std::make_exception_ptr(
        std::runtime_error((QStringLiteral("Connection failed: ") + detail).toStdString()));
}

} // namespace

// Stops all three event subscriptions and the baseline poll. It may run with no baseline timer
// set, and an error from stopping the timer is swallowed so the reset below still drops this
// handle's reference.
void SwitchReconnectEventHandles::dispose()
{
    stateChanged.cancel();
    connectionCompleted.cancel();
    disconnectionCompleted.cancel();
    try {
        if (baseline)
            baseline->stop();
    } catch (...) {
    }
    baseline.reset();
}

// Clears the connect-cancel flag only when all three hold: the engine is disconnected, the flag is
// set, and the last disconnect did not come from the user. A cancel the user made is left in place
// for shouldAbortReconnectForUserCancel, which run calls right after this. Any error leaves the
// flag as it was.
void SwitchReconnectGates::clearPreservedCancelBeforeReconnect()
{
    try {
        SwitchVpnPort& vpn = *m_parts.deps->vpnService;
        if (vpn.connectionState() != VpnConnectionState::disconnected ||
            !vpn.connectCancelRequested() ||
            UnifiedVpnService::isUserDisconnectOrigin(vpn.lastDisconnectOrigin()))
            return;
        AppLogger::info(QStringLiteral("SwitchToServer: clearing preserved cancel flag prior to "
                                       "reconnect (state=disconnected)"),
                        kCategory);
        vpn.clearConnectCancelFlag();
    } catch (...) {
    }
}

// Returns true when the user cancelled or the context was already aborted, and then reports the
// switch as failed with reason "user_cancel". If reading the engine throws, the result is false
// and the reconnect goes ahead.
bool SwitchReconnectGates::shouldAbortReconnectForUserCancel(
    const std::shared_ptr<SwitchRunContext>& context)
{
    try {
        SwitchVpnPort& vpn = *m_parts.deps->vpnService;
        const bool userCancel = switch_run::isUserCancel(vpn);
        if (!userCancel && !context->aborted)
            return false;
        if (userCancel)
            AppLogger::info(QStringLiteral("SwitchToServer: explicit user cancel detected → "
                                           "aborting reconnect (origin=%1)")
                                .arg(vpn.lastDisconnectOrigin().value_or(QStringLiteral("null"))),
                            kCategory);
        else
            AppLogger::info(QStringLiteral("SwitchToServer: switch aborted → skipping reconnect"),
                            kCategory);
        // Set even when the cause was a user cancel, so the context reads as aborted either way.
        context->aborted = true;
        m_parts.ui->emitSwitchCompleted(context->target.id, false, std::nullopt,
                                        QStringLiteral("user_cancel"));
        return true;
    } catch (...) {
        return false;
    }
}

void SwitchReconnectGates::finalizeUiAfterAbort()
{
    m_parts.ui->finalizeSwitchUi();
}

// Each of the three handlers returns early once the completer is completed, so the first outcome
// to arrive decides the wait and later events are ignored. Subscribing happens before the kickoff
// runs, so an event raised by the kickoff itself is still seen.
SwitchReconnectEventHandles
SwitchReconnectEventWait::attach(const std::shared_ptr<SwitchRunContext>& context,
                                 Completer<void> connected)
{
    // The disconnection handler reaches the run's parts through this pointer, and keeps the
    // session and context alive through shared pointers.
    const SwitchRunParts* parts = &m_parts;
    std::shared_ptr<SwitchSession> session = m_parts.session;
    const QString targetId = context->target.id;
    SwitchReconnectEventHandles handles;
    handles.stateChanged = m_parts.bus->subscribeToType<VpnStateChangedEvent>(
        [connected](const VpnStateChangedEvent& event) mutable {
            if (connected.isCompleted())
                return;
            // Any state other than "connected" or a failure state leaves the completer pending.
            if (event.newState() == QStringLiteral("connected")) {
                AppLogger::info(
                    QStringLiteral("SwitchToServer: Observed VpnStateChangedEvent → connected"),
                    kCategory);
                connected.complete();
            } else if (switch_run::isFailureState(event.newState())) {
                AppLogger::error(QStringLiteral("SwitchToServer: Observed failure state ") +
                                     event.newState(),
                                 kCategory);
                connected.fail(connectionFailed(event.newState()));
            }
        });
    handles.connectionCompleted = m_parts.bus->subscribeToVpnConnectionCompleted(
        [connected, targetId](const VpnConnectionCompletedEvent& event) mutable {
            if (connected.isCompleted())
                return;
            // A success counts whatever server it names. A failure counts only when it names the
            // target, so a failure reported for another server id is logged and dropped.
            if (event.success()) {
                AppLogger::info(QStringLiteral("SwitchToServer: Observed "
                                               "VpnConnectionCompletedEvent → success"),
                                kCategory);
                connected.complete();
                return;
            }
            if (event.serverId() != targetId) {
                AppLogger::info(QStringLiteral("SwitchToServer: Ignoring "
                                               "VpnConnectionCompletedEvent(failure) for "
                                               "non-target serverId=") +
                                    event.serverId().value_or(QStringLiteral("null")),
                                kCategory);
                return;
            }
            AppLogger::error(QStringLiteral("SwitchToServer: Observed "
                                            "VpnConnectionCompletedEvent failure (serverId=%1 "
                                            "error=%2)")
                                 .arg(targetId, event.error().value_or(QStringLiteral("null"))),
                             kCategory);
            connected.fail(connectionFailed(event.error().value_or(QStringLiteral("unknown"))));
        });
    handles.disconnectionCompleted = m_parts.bus->subscribeToVpnDisconnectionCompleted(
        [parts, session, context, connected](const VpnDisconnectionCompletedEvent&) mutable {
            if (connected.isCompleted())
                return;
            // The event belongs to an earlier switch when the session's active id no longer
            // matches this run's id.
            if (session->activeSwitchId != context->switchId) {
                AppLogger::info(QStringLiteral("SwitchToServer: Ignoring "
                                               "VpnDisconnectionCompletedEvent for stale "
                                               "switchId"),
                                kCategory);
                return;
            }
            // Once the connect has been started, a disconnection means that connect failed. Before
            // that point, the disconnection instead triggers the kickoff at once.
            if (context->kickoffStarted) {
                AppLogger::info(QStringLiteral("SwitchToServer: VpnDisconnectionCompletedEvent "
                                               "after connect kickoff → failure"),
                                kCategory);
                connected.fail(std::make_exception_ptr(
                    std::runtime_error("Connection failed during server switch")));
                return;
            }
            AppLogger::info(QStringLiteral("SwitchToServer: Immediate reconnect kickoff on "
                                           "VpnDisconnectionCompletedEvent"),
                            kCategory);
            std::optional<QString> origin;
            bool suppress = false;
            // If reading the origin throws, suppress stays false and the kickoff goes ahead.
            try {
                origin = parts->deps->vpnService->lastDisconnectOrigin();
                suppress = UnifiedVpnService::shouldSuppressReconnectAfterDisconnect(origin);
            } catch (...) {
            }
            // An origin that must suppress reconnects marks the run aborted and fails the wait
            // with "user_cancel".
            if (suppress) {
                AppLogger::info(QStringLiteral("SwitchToServer: Skipping reconnect due to "
                                               "explicit disconnect (origin=%1)")
                                    .arg(origin.value_or(QStringLiteral("null"))),
                                kCategory);
                context->aborted = true;
                connected.fail(std::make_exception_ptr(std::runtime_error("user_cancel")));
                return;
            }
            SwitchDisconnectPhase(*parts).kickoffSeamless(context);
        });
    return handles;
}

// Polls every timings.baselinePoll. Each tick completes the completer when the port already
// reports connected; otherwise it asks the engine asynchronously. The finishing lambda holds the
// timer only weakly, because the timer's own slot holds that lambda and a strong reference would
// let the timer keep itself alive.
std::shared_ptr<QTimer> SwitchReconnectEventWait::startBaselineWatcher(Completer<void> connected)
{
    auto timer = std::make_shared<QTimer>();
    std::weak_ptr<QTimer> weak = timer;
    SwitchVpnPort* vpn = m_parts.deps->vpnService;
    std::weak_ptr<void> owner = m_parts.owner;
    const auto done = [weak](Completer<void>& completer) {
        if (completer.isCompleted())
            return;
        AppLogger::info(QStringLiteral("SwitchToServer: Baseline watcher detected connected → "
                                       "completing"),
                        kCategory);
        completer.complete();
        if (auto held = weak.lock())
            held->stop();
    };
    QObject::connect(timer.get(), &QTimer::timeout, [vpn, owner, connected, done]() mutable {
        // An error in one tick is swallowed, and the next tick tries again.
        try {
            if (connected.isCompleted())
                return;
            if (vpn->connectionState() == VpnConnectionState::connected) {
                done(connected);
                return;
            }
            // The engine's answer may come after the run; the port stays until then.
            [](SwitchVpnPort* port, std::shared_ptr<void> held, Completer<void> completer,
               decltype(done) finish) -> detail::DetachedCoroutine {
                try {
                    const bool up = co_await port->isEngineConnected();
                    if (up)
                        finish(completer);
                } catch (...) {
                }
                // Releases the owner reference taken for the duration of the engine query.
                held.reset();
            }(vpn, owner.lock(), connected, done);
        } catch (...) {
        }
    });
    // The caller stores this timer in handles.baseline, and dispose stops it.
    timer->start(m_parts.timings.baselinePoll);
    return timer;
}

// Waits at most timings.connectedWait. A failure reported by a handler is rethrown unchanged. On a
// timeout, the completer is failed and the tunnel is checked once more: a live tunnel counts as
// success, anything else rethrows the TimeoutException. The log shows whole seconds, so a 45500 ms
// limit prints 45.
QCoro::Task<void> SwitchReconnectEventWait::waitForConnected(Completer<void> connected)
{
    AppLogger::info(QStringLiteral("SwitchToServer: Waiting for connected events (timeout=%1s)")
                        .arg(m_parts.timings.connectedWait.count() / 1000),
                    kCategory);
    const auto limit = m_parts.timings.connectedWait;
    // Tells a timeout apart from a failure raised by an event handler, since both reach the same
    // catch.
    auto timedOut = std::make_shared<bool>(false);
    std::exception_ptr failure;
    // Built before the await: g++ 12 frees a temporary argument of an awaited call early.
    std::function<std::exception_ptr()> onTimeout = [limit, timedOut] {
        *timedOut = true;
        return std::make_exception_ptr(
            TimeoutException(QStringLiteral("Timeout waiting for connected events"), limit));
    };
    try {
        co_await waitAtMost(switch_run::waitFor(connected), limit, onTimeout);
    } catch (...) {
        failure = std::current_exception();
    }
    // The catch only records the error, because co_await is not allowed inside a catch handler;
    // the awaited tunnel check therefore runs here.
    if (!failure)
        co_return;
    if (*timedOut) {
        // Ends the abandoned wait; late outcomes no longer count.
        connected.fail(failure);
        const bool up = co_await switch_run::isTunnelUp(*m_parts.deps->vpnService);
        if (up) {
            AppLogger::info(QStringLiteral("SwitchToServer: Timeout hit, but baseline connected; "
                                           "treating as success"),
                            kCategory);
            co_return;
        }
        AppLogger::error(QStringLiteral("SwitchToServer: Timeout waiting for connected events"),
                         kCategory);
    }
    std::rethrow_exception(failure);
}

// Returns nullopt when the kickoff ended the switch for a user cancel, and otherwise the elapsed
// time. The clock starts before the kill switch is armed, so arming counts toward the result.
QCoro::Task<std::optional<std::chrono::microseconds>>
SwitchReconnectConnectRunner::execute(std::shared_ptr<SwitchRunContext> context)
{
    QElapsedTimer started;
    started.start();
    co_await m_parts.killSwitch->armForSwitchGap(QStringLiteral("connect"));
    AppLogger::info(QStringLiteral("Connecting to new server: %1 (id: %2)")
                        .arg(context->target.name, context->target.id),
                    kCategory);
    AppLogger::info(QStringLiteral("SwitchToServer: Invoking switchConnect.connectSeamless()"),
                    kCategory);
    Completer<void> connected;
    SwitchReconnectEventWait wait(m_parts);
    SwitchReconnectEventHandles handles = wait.attach(context, connected);
    // Started after the subscriptions and before the kickoff, so a connection that is already up
    // can also settle the wait.
    handles.baseline = wait.startBaselineWatcher(connected);

    std::exception_ptr failure;
    bool underWay = false;
    try {
        SwitchReconnectKickoff kickoff(m_parts);
        // The wait runs only when the kickoff reports a connect under way; on false the completer
        // is left unsettled and the handles are disposed below.
        underWay = co_await kickoff.run(context, connected);
        if (underWay)
            co_await wait.waitForConnected(connected);
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs on success and on failure alike, before any rethrow, so no subscription or poll
    // outlives this call.
    handles.dispose();
    if (failure)
        std::rethrow_exception(failure);
    if (!underWay)
        co_return std::nullopt;
    // Converts nanoseconds to microseconds, e.g. 2,500,000,000 ns gives 2,500,000 µs.
    co_return std::chrono::microseconds(started.nsecsElapsed() / 1000);
}

// Saves the target as the selected server, or the actual server when resolveConnectedServer
// reports a mismatch and knows which server it is. It then reports success under newServerId and
// winds down the UI, and re-arms the kill switch for the "post-connect" gap.
QCoro::Task<void> SwitchReconnectSuccessHandler::finalize(std::shared_ptr<SwitchRunContext> context,
                                                          std::chrono::microseconds elapsed)
{
    const switch_run::ConnectedServer connected =
        switch_run::resolveConnectedServer(m_parts, context->target);
    if (connected.mismatch && connected.actual) {
        co_await switch_run::selectAndSave(*m_parts.deps, *connected.actual);
    } else {
        co_await switch_run::selectAndSave(*m_parts.deps, context->target);
    }
    m_parts.ui->emitSwitchCompleted(connected.newServerId, true, elapsed);
    AppLogger::info(QStringLiteral("SwitchToServer: Emitted switch completed for ") +
                        connected.newServerId,
                    kCategory);
    m_parts.ui->stopConnectingFeedback();
    AppLogger::info(QStringLiteral("✅ switchToServer: Stopped loading/animation after connect"),
                    kCategory);
    m_parts.ui->updatePhase(SwitchPhase::finalizing);
    m_parts.ui->clearSwitchMask();
    co_await m_parts.killSwitch->armForSwitchGap(QStringLiteral("post-connect"));
    AppLogger::info(QStringLiteral("SwitchToServer: Post-connect clean-up reached"), kCategory);
    // Done last, so a disconnection event that still arrives for this switch during finalizing is
    // checked against the active id that is still set.
    m_parts.session->activeSwitchId.reset();
}

// Order matters here. The preserved cancel flag is cleared before the cancel gate reads it, and
// the phase moves to reconnecting only once that gate has passed.
QCoro::Task<void> SwitchReconnectPhase::run(std::shared_ptr<SwitchRunContext> context)
{
    SwitchVpnPort& vpn = *m_parts.deps->vpnService;
    UnifiedLockService& locks = *m_parts.locks;
    AppLogger::info(QStringLiteral("SwitchToServer: PHASE 2 - RECONNECT: Disconnection phase "
                                   "concluded; proceeding to connect to ") +
                        context->target.name,
                    kCategory);
    AppLogger::info(QStringLiteral("SwitchToServer: Gate snapshot (cancel=%1 lastOrigin=%2 "
                                   "disconnectLock=%3 state=%4)")
                        .arg(boolText(vpn.connectCancelRequested()),
                             vpn.lastDisconnectOrigin().value_or(QStringLiteral("null")),
                             boolText(locks.isOperationActive(VpnLockOperations::disconnectVpn)),
                             vpnConnectionStateText(vpn.connectionState())),
                    kCategory);

    SwitchReconnectGates gates(m_parts);
    gates.clearPreservedCancelBeforeReconnect();
    // On an early abort, the UI is finalized, the active switch id is dropped, and the
    // switchServer and connectVpn locks are released quietly. Nothing is thrown.
    if (gates.shouldAbortReconnectForUserCancel(context)) {
        gates.finalizeUiAfterAbort();
        AppLogger::info(QStringLiteral("SwitchToServer: Early return after disconnect — "
                                       "finalizing UI and skipping reconnect"),
                        kCategory);
        m_parts.session->activeSwitchId.reset();
        switch_run::releaseQuietly(m_parts, VpnLockOperations::switchServer);
        switch_run::releaseQuietly(m_parts, VpnLockOperations::connectVpn);
        co_return;
    }

    m_parts.ui->updatePhase(SwitchPhase::reconnecting);
    AppLogger::info(QStringLiteral("SwitchToServer: Reconnect snapshot (state=%1 connecting=%2 "
                                   "disconnecting=%3 SWITCH_SERVER=%4 CONNECT_VPN=%5 "
                                   "DISCONNECT_VPN=%6)")
                        .arg(vpnConnectionStateText(vpn.connectionState()),
                             boolText(vpn.isConnecting()), boolText(vpn.isDisconnecting()),
                             boolText(locks.isOperationActive(VpnLockOperations::switchServer)),
                             boolText(locks.isOperationActive(VpnLockOperations::connectVpn)),
                             boolText(locks.isOperationActive(VpnLockOperations::disconnectVpn))),
                    kCategory);

    std::exception_ptr failure;
    try {
        SwitchReconnectConnectRunner runner(m_parts);
        const std::optional<std::chrono::microseconds> elapsed = co_await runner.execute(context);
        // No elapsed time means the kickoff already ended the switch for a user cancel, so only
        // the active switch id is cleared here.
        if (!elapsed) {
            m_parts.session->activeSwitchId.reset();
            co_return;
        }
        SwitchReconnectSuccessHandler success(m_parts);
        co_await success.finalize(context, *elapsed);
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure handler is awaited outside the catch block, because co_await cannot appear
    // inside a handler.
    if (!failure)
        co_return;
    SwitchReconnectFailureHandler handler(m_parts);
    co_await handler.handle(context, failure);
}

} // namespace velmo
