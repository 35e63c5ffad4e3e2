/*
 * Runs the disconnect half of a server switch: it asks the VPN port to disconnect, waits a bounded
 * time for the disconnect to be seen through bus events or the port's own state, then reaches a
 * checkpoint that starts the seamless reconnect if no event handler has done so, and last polls
 * until the disconnect flags and lock have cleared. The shared SwitchRunContext carries
 * kickoffStarted, inFlight, needsRetry and aborted. The event handlers and the checkpoint read and
 * set these flags, and each kickoff path checks them first. The session's activeSwitchId makes the
 * pre-subscribed handler ignore events once another switch is active.
 */
#include "core/events/app_event_bus.h"
#include "core/exceptions/app_exceptions.h"
#include "core/managers/unified_lock_service.h"
#include "core/services/vpn/switching/server_switch_orchestrator.h"
#include "core/services/vpn/switching/switch_run_support.h"
#include "core/services/vpn/switching/switch_ui_coordinator.h"
#include "core/services/vpn/switching/switch_vpn_port.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"

#include <QElapsedTimer>

namespace velmo {

using switch_run::boolText;
using switch_run::kCategory;

namespace {

// Handed to disconnectVpn as the origin. reconnectAfterDisconnection and the checkpoint later read
// the last origin back to decide whether a reconnect is suppressed or cancelled.
const QString kSwitchOrigin = QStringLiteral("server_switch");

} // namespace

// The three steps must run in this order. Handlers armed during the wait may already have kicked
// off the reconnect, the checkpoint covers every case where none did, and the guard comes last so
// the connect path does not meet a half-finished disconnect.
QCoro::Task<void> SwitchDisconnectPhase::run(std::shared_ptr<SwitchRunContext> context)
{
    // Returns normally even when the disconnect or the wait fails, because the outer catch in
    // disconnectAndAwait logs and swallows everything.
    co_await disconnectAndAwait(context);
    AppLogger::info(
        QStringLiteral("SwitchToServer: Post-disconnect checkpoint — entering reconnect path"),
        kCategory);
    // Reached after a time-out, after an early return, or after an event already kicked off. The
    // context flags decide which of these applies.
    maybeKickoffAtCheckpoint(context);
    // Ends after the flags clear or after guardLimit, whichever comes first. It never throws.
    co_await runDisconnectGuard();
}

QCoro::Task<void>
SwitchDisconnectPhase::disconnectAndAwait(std::shared_ptr<SwitchRunContext> context)
{
    SwitchVpnPort& vpn = *m_parts.deps->vpnService;
    AppLogger::info(QStringLiteral("SwitchToServer: PHASE 1 - DISCONNECT: Starting disconnect "
                                   "phase for switch to ") +
                        context->target.name,
                    kCategory);
    const bool connected = vpn.connectionState() == VpnConnectionState::connected;
    const bool connecting = vpn.isConnecting();
    // canDisconnect implies connectedOrConnecting, so the early return below reduces to "neither
    // connected nor connecting". For example, a connected port that is already disconnecting gives
    // canDisconnect=false and connectedOrConnecting=true, so the phase still waits for that
    // disconnect to finish.
    const bool canDisconnect = (connected || connecting) && !vpn.isDisconnecting();
    const bool connectedOrConnecting = connected || connecting;
    AppLogger::info(
        QStringLiteral("SwitchToServer: canDisconnect=%1 connectedOrConnecting=%2 state=%3")
            .arg(boolText(canDisconnect), boolText(connectedOrConnecting),
                 vpnConnectionStateText(vpn.connectionState())),
        kCategory);
    // Set before the early return, so the UI shows the disconnecting phase even when there is
    // nothing to disconnect.
    m_parts.ui->updatePhase(SwitchPhase::disconnecting);
    if (!canDisconnect && !connectedOrConnecting)
        co_return;

    // Handed to all three handlers and to the state check below; whichever completes it first ends
    // the wait.
    Completer<void> observed;
    std::shared_ptr<SwitchSession> session = m_parts.session;
    Subscription handlerA;
    Subscription handlerB;
    Subscription handlerC;
    try {
        // Armed before disconnectVpn so that an event fired while the disconnect call runs is not
        // lost. A failed subscribe is swallowed, and the wait then relies on handlers B and C and
        // the direct state check.
        try {
            handlerA = m_parts.bus->subscribeToVpnDisconnectionCompleted(
                [this, context, session, observed](const VpnDisconnectionCompletedEvent&) mutable {
                    // Drops completions once the session's active switch is no longer this run's,
                    // so a stale event neither ends the wait nor starts a reconnect.
                    if (session->activeSwitchId != context->switchId)
                        return;
                    observed.complete();
                    // The wait is completed first. The kickoff is skipped when one already started
                    // or the run was aborted.
                    if (context->kickoffStarted || context->aborted)
                        return;
                    reconnectAfterDisconnection(
                        context, true,
                        QStringLiteral("SwitchToServer: Immediate reconnect kickoff on "
                                       "pre-subscribed VpnDisconnectionCompletedEvent"));
                });
        } catch (...) {
        }

        try {
            // A failed disconnect call does not end the phase. The state may still reach
            // disconnected, so the wait below still runs.
            co_await vpn.disconnectVpn(kSwitchOrigin);
        } catch (...) {
            AppLogger::warning(QStringLiteral("SwitchToServer: disconnectVpn failed (will "
                                              "proceed): ") +
                                   describeException(std::current_exception()),
                               kCategory);
        }

        AppLogger::info(QStringLiteral("SwitchToServer: Awaiting VpnDisconnectionCompletedEvent "
                                       "or vpnDisconnected before reconnect"),
                        kCategory);
        // Completes the wait only. The kickoff on this event belongs to handler A, so a failed
        // subscription of A leaves just the wait ending.
        handlerB = m_parts.bus->subscribeToVpnDisconnectionCompleted(
            [observed](const VpnDisconnectionCompletedEvent&) mutable { observed.complete(); });
        handlerC = m_parts.bus->subscribeToType<VpnStateChangedEvent>(
            [this, context, observed](const VpnStateChangedEvent& event) mutable {
                // Compared as text, so only the exact state name "disconnected" counts.
                if (event.newState() != QStringLiteral("disconnected"))
                    return;
                if (!context->kickoffStarted && !context->aborted) {
                    AppLogger::info(QStringLiteral("SwitchToServer: Immediate reconnect kickoff "
                                                   "on VpnStateChangedEvent (disconnected)"),
                                    kCategory);
                    // Passes an empty kickoff log, so reconnectAfterDisconnection writes no
                    // kickoff line and does not log clearing a preserved cancel.
                    reconnectAfterDisconnection(context, false, {});
                }
                observed.complete();
            });

        const VpnConnectionState state = vpn.connectionState();
        // Covers a disconnect that finished before the handlers were armed, when no event would
        // arrive. For example, a port that is connecting but not disconnecting is treated as
        // already observed, and so is a disconnected one.
        if (state == VpnConnectionState::disconnected ||
            (state != VpnConnectionState::connected && !vpn.isDisconnecting())) {
            AppLogger::info(QStringLiteral("SwitchToServer: Disconnect already observed before "
                                           "await arming — completing immediately"),
                            kCategory);
            observed.complete();
        }

        bool wasObserved = true;
        bool timedOut = false;
        try {
            const auto limit = m_parts.timings.disconnectWait;
            const auto notObserved = [limit] {
                return std::make_exception_ptr(
                    TimeoutException(QStringLiteral("Disconnection not observed"), limit));
            };
            // When the limit passes, the wait throws the TimeoutException built by notObserved. It
            // is caught just below as a time-out and not as a failure.
            co_await waitAtMost(switch_run::waitFor(observed), limit, notObserved);
        } catch (const TimeoutException&) {
            timedOut = true;
        }
        // Lets the abandoned wait finish instead of holding its frame forever.
        observed.complete();
        // After a time-out the disconnect still counts as observed unless the port reports
        // connected or the engine says it is connected.
        if (timedOut) {
            if (vpn.connectionState() == VpnConnectionState::connected) {
                wasObserved = false;
            } else {
                const bool engineUp = co_await vpn.isEngineConnected();
                wasObserved = !engineUp;
            }
        }
        // Cancelled before the pause so that a late event cannot start a reconnect. From here on,
        // the checkpoint decides the kickoff.
        handlerA.cancel();
        handlerB.cancel();
        handlerC.cancel();
        if (!wasObserved) {
            AppLogger::info(QStringLiteral("SwitchToServer: Disconnection not observed; "
                                           "proceeding cautiously after short delay"),
                            kCategory);
            co_await delayFor(m_parts.timings.unobservedPause);
        }
    } catch (...) {
        AppLogger::warning(QStringLiteral("SwitchToServer: Disconnect wait failed: ") +
                               describeException(std::current_exception()),
                           kCategory);
    }
}

// Called from the event handlers. It clears a preserved connect cancel that did not come from a
// user disconnect, so the reconnect is not refused. A suppressing origin instead marks the context
// aborted, which also makes the checkpoint skip. If reading the port throws, it goes on to the
// kickoff.
void SwitchDisconnectPhase::reconnectAfterDisconnection(
    const std::shared_ptr<SwitchRunContext>& context, bool logClearedCancel,
    const QString& kickoffLog)
{
    SwitchVpnPort& vpn = *m_parts.deps->vpnService;
    try {
        const std::optional<QString> origin = vpn.lastDisconnectOrigin();
        const bool suppress = UnifiedVpnService::shouldSuppressReconnectAfterDisconnect(origin);
        // Runs before the suppress check, so a preserved cancel from a non-user origin is cleared
        // even when the reconnect is then suppressed.
        if (vpn.connectCancelRequested() && !UnifiedVpnService::isUserDisconnectOrigin(origin)) {
            if (logClearedCancel)
                AppLogger::info(QStringLiteral("SwitchToServer: Clearing preserved cancel on "
                                               "immediate reconnect (origin=%1)")
                                    .arg(origin.value_or(QStringLiteral("null"))),
                                kCategory);
            vpn.clearConnectCancelFlag();
        }
        if (suppress) {
            AppLogger::info(QStringLiteral("SwitchToServer: Skipping immediate reconnect due to "
                                           "explicit disconnect (origin=%1)")
                                .arg(origin.value_or(QStringLiteral("null"))),
                            kCategory);
            context->aborted = true;
            return;
        }
    } catch (...) {
        // Reading the runtime failed: reconnecting is the safer way on.
    }
    // An empty text from the state handler writes no log line.
    if (!kickoffLog.isEmpty())
        AppLogger::info(kickoffLog, kCategory);
    kickoffSeamless(context);
}

// Guards on the context flags before the shared kickoff helper. A throwing kickoff is recorded as
// a failed kickoff through completeSeamlessKickoff(false) instead of leaving the event handler by
// exception.
void SwitchDisconnectPhase::kickoffSeamless(const std::shared_ptr<SwitchRunContext>& context)
{
    if (context->aborted || context->kickoffStarted)
        return;
    try {
        switch_run::kickoffSeamless(m_parts, context);
    } catch (...) {
        AppLogger::error(QStringLiteral("SwitchToServer: Immediate reconnect kickoff failed"),
                         kCategory, describeException(std::current_exception()));
        context->completeSeamlessKickoff(false);
    }
}

// Starts the reconnect when no handler did, or starts it again after a transient failure. For
// example, with kickoffStarted=true, inFlight=false, no connect lock, not connecting and
// needsRetry=true, the flags are reset and the kickoff runs again. The same state with
// inFlight=true only logs a skip.
void SwitchDisconnectPhase::maybeKickoffAtCheckpoint(
    const std::shared_ptr<SwitchRunContext>& context)
{
    SwitchVpnPort& vpn = *m_parts.deps->vpnService;
    const std::optional<QString> origin = vpn.lastDisconnectOrigin();
    // Here a pending cancel from a user origin aborts the run. reconnectAfterDisconnection, by
    // contrast, clears a cancel that came from a non-user origin.
    if (context->aborted ||
        (vpn.connectCancelRequested() && UnifiedVpnService::isUserDisconnectOrigin(origin))) {
        AppLogger::info(QStringLiteral("SwitchToServer: Checkpoint skip kickoff — user cancel / "
                                       "aborted (origin=%1)")
                            .arg(origin.value_or(QStringLiteral("null"))),
                        kCategory);
        context->aborted = true;
        return;
    }
    const bool connectLock = m_parts.locks->isOperationActive(VpnLockOperations::connectVpn);
    const bool connecting = vpn.isConnecting();
    const bool retry = context->kickoffStarted && !context->inFlight && !connectLock &&
                       !connecting && context->needsRetry;
    if (!context->kickoffStarted || retry) {
        if (retry) {
            AppLogger::info(
                QStringLiteral("SwitchToServer: Checkpoint re-kick after transient seamless "
                               "failure"),
                kCategory);
            // Reset before the shared helper is called directly, so the context reads as a fresh
            // attempt and not as a finished one.
            context->kickoffStarted = false;
            context->needsRetry = false;
        } else {
            AppLogger::info(QStringLiteral("SwitchToServer: Immediate reconnect kickoff after "
                                           "disconnect checkpoint"),
                            kCategory);
        }
        try {
            switch_run::kickoffSeamless(m_parts, context);
        } catch (...) {
            AppLogger::error(QStringLiteral("SwitchToServer: Immediate reconnect kickoff failed "
                                            "after disconnect checkpoint"),
                             kCategory, describeException(std::current_exception()));
            context->completeSeamlessKickoff(false);
        }
        return;
    }
    AppLogger::info(QStringLiteral("SwitchToServer: Checkpoint skip kickoff — already started "
                                   "(inFlight=%1 needsRetry=%2 connectLock=%3 connecting=%4)")
                        .arg(boolText(context->inFlight), boolText(context->needsRetry),
                             boolText(connectLock), boolText(connecting)),
                    kCategory);
}

// Polls every guardPoll until the port is neither disconnecting nor in the disconnecting state and
// no disconnect lock is active, or until guardLimit has elapsed. With a 1000 ms limit and a 100 ms
// poll, that is about ten checks. All exceptions are swallowed, so the switch always goes on to
// reconnect.
QCoro::Task<void> SwitchDisconnectPhase::runDisconnectGuard()
{
    try {
        SwitchVpnPort& vpn = *m_parts.deps->vpnService;
        UnifiedLockService& locks = *m_parts.locks;
        const auto disconnectingState = [&] {
            return vpn.connectionState() == VpnConnectionState::disconnecting;
        };
        const auto lockLive = [&] {
            return locks.isOperationActive(VpnLockOperations::disconnectVpn);
        };
        AppLogger::info(
            QStringLiteral("SwitchToServer: Ensuring disconnect flags/locks cleared before "
                           "connect (isDisconnecting=%1 state=%2 disconnectLock=%3)")
                .arg(boolText(vpn.isDisconnecting()), vpnConnectionStateText(vpn.connectionState()),
                     boolText(lockLive())),
            kCategory);
        const auto clear = [&] {
            return !vpn.isDisconnecting() && !disconnectingState() && !lockLive();
        };
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < m_parts.timings.guardLimit.count()) {
            if (clear())
                break;
            co_await delayFor(m_parts.timings.guardPoll);
        }
        // Checked once more after the loop, so the log also reports a clear state reached on the
        // last poll before the limit.
        if (clear())
            AppLogger::info(QStringLiteral("SwitchToServer: Disconnect guard cleared after %1ms; "
                                           "proceeding to reconnect")
                                .arg(elapsed.elapsed()),
                            kCategory);
        else
            AppLogger::info(
                QStringLiteral("SwitchToServer: Disconnect guard timed out after "
                               "%1ms (isDisconnecting=%2 state=%3 disconnectLock=%4)")
                    .arg(QString::number(elapsed.elapsed()), boolText(vpn.isDisconnecting()),
                         vpnConnectionStateText(vpn.connectionState()), boolText(lockLive())),
                kCategory);
    } catch (...) {
    }
}

} // namespace velmo
