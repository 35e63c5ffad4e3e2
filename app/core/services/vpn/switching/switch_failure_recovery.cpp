/*
 * Handles a failed server switch at two levels. SwitchReconnectFailureHandler::handle first checks
 * whether the tunnel is up anyway. Otherwise it classifies the error from its text, picks an
 * alternate server after an authentication failure, retries once with a bounded wait on bus
 * events, and failing that arms the kill switch, forces a disconnect, reports the failure and
 * rethrows. SwitchOuterRecovery handles a failure that escaped the switch: it ends as a late
 * success if the tunnel is up, else tries a rescue seamless connect, else reports the failure,
 * frees the connection locks, asks for the disconnected state and rethrows. Several end paths also
 * clear the session's activeSwitchId, which the disconnect phase's event handler compares against.
 */
#include "core/services/vpn/switching/switch_failure_recovery.h"

#include "core/events/app_event_bus.h"
#include "core/managers/server_selection_guard.h"
#include "core/managers/unified_lock_service.h"
#include "core/models/disconnect_origin.h"
#include "core/services/catalog/server_list_store.h"
#include "core/services/vpn/switching/switch_home_screen.h"
#include "core/services/vpn/switching/switch_run_support.h"
#include "core/services/vpn/switching/switch_ui_coordinator.h"
#include "core/services/vpn/switching/switch_vpn_port.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/state/server_switch_state_store.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"

namespace velmo {

using switch_run::boolText;
using switch_run::kCategory;

namespace {

// "connected" answers true, a failure state false.
Subscription subscribeToStateOutcome(AppEventBus& bus, Completer<bool> outcome)
{
    // States other than connected and the failure states are ignored, so the outcome stays pending
    // through intermediate states.
    return bus.subscribeToType<VpnStateChangedEvent>(
        [outcome](const VpnStateChangedEvent& event) mutable {
            if (event.newState() == QStringLiteral("connected"))
                outcome.complete(true);
            else if (switch_run::isFailureState(event.newState()))
                outcome.complete(false);
        });
}

// Waits for the completer at most `limit`; the time-out counts as false and ends the wait.
QCoro::Task<bool> settledWithin(Completer<bool> outcome, std::chrono::milliseconds limit,
                                QString timeoutText)
{
    bool result = false;
    // Built before the await: g++ 12 frees a temporary argument of an awaited call early.
    std::function<std::exception_ptr()> onTimeout = [limit, timeoutText] {
        return std::make_exception_ptr(TimeoutException(timeoutText, limit));
    };
    try {
        // Any throw, the time-out included, completes the outcome with false and is then rethrown.
        // Callers therefore see an exception, not false, and their own catch blocks turn it into a
        // failure.
        result = co_await waitAtMost(switch_run::waitFor(outcome), limit, onTimeout);
    } catch (...) {
        outcome.complete(false);
        throw;
    }
    co_return result;
}

} // namespace

// Matches on the lowercased exception text. For example, "Authentication failed" or "AUTH_FAILED"
// gives authentication, and "Server unreachable" gives terminal. Authentication is checked first,
// so a text containing both kinds of phrase is classed as authentication. Anything unmatched is
// retryable.
SwitchFailureClass classifySwitchFailure(const std::exception_ptr& error)
{
    const QString text = describeException(error).toLower();
    if (text.contains(QStringLiteral("authentication failed")) ||
        text.contains(QStringLiteral("auth_failed")))
        return SwitchFailureClass::authentication;
    if (text.contains(QStringLiteral("connection timeout")) ||
        text.contains(QStringLiteral("server unreachable")))
        return SwitchFailureClass::terminal;
    return SwitchFailureClass::retryable;
}

// Returns true when the failure is absorbed: the tunnel is up anyway, the user cancelled during
// the retry, or the retry or failover connected. Otherwise failFinally rethrows the original
// error.
QCoro::Task<bool> SwitchReconnectFailureHandler::handle(std::shared_ptr<SwitchRunContext> context,
                                                        std::exception_ptr error)
{
    const QString errorText = describeException(error);
    AppLogger::info(QStringLiteral("❌ switchToServer: Failed to connect to new server: ") +
                        errorText,
                    kCategory);
    AppLogger::vpn(QStringLiteral("SwitchToServer failed: ") + errorText, false, true);

    const bool absorbed = co_await absorbTunnelUp(context);
    if (absorbed)
        co_return true;

    const SwitchFailureClass failureClass = classifySwitchFailure(error);
    // Terminal failures never retry. An authentication failure retries only when an alternate
    // server was found, and the retry then runs as a failover.
    bool retry = failureClass == SwitchFailureClass::retryable;
    if (failureClass == SwitchFailureClass::authentication) {
        const std::optional<VpnServer> alternate =
            co_await selectAlternateAfterAuthFailure(context);
        if (alternate) {
            AppLogger::info(QStringLiteral("🔁 switchToServer: auth_failed on previous target → "
                                           "failover to %1 (%2)")
                                .arg(alternate->id, alternate->name),
                            kCategory);
            retry = true;
        } else {
            AppLogger::info(QStringLiteral("🔁 switchToServer: Skipping retry after terminal "
                                           "failure (%1)")
                                .arg(errorText),
                            kCategory);
            AppLogger::info(QStringLiteral("🔁 switchToServer: Skipping retry after auth_failed "
                                           "— no alternate server"),
                            kCategory);
        }
    } else if (failureClass == SwitchFailureClass::terminal) {
        AppLogger::info(
            QStringLiteral("🔁 switchToServer: Skipping retry after terminal failure (%1)")
                .arg(errorText),
            kCategory);
    }

    if (retry) {
        const RetryOutcome outcome =
            co_await retryOnce(context, failureClass == SwitchFailureClass::authentication);
        if (outcome == RetryOutcome::userCancelled)
            co_return true;
        if (outcome == RetryOutcome::succeeded) {
            // Reported with a zero duration, because no timing is kept across the retry.
            m_parts.ui->emitSwitchCompleted(context->target.id, true, std::chrono::microseconds(0));
            switch_run::resetUi(m_parts);
            m_parts.ui->clearSwitchMask();
            AppLogger::info(QStringLiteral("✅ switchToServer: UI state reset completed"),
                            kCategory);
            // Cleared so that later events for this switch are ignored by handlers that compare
            // the active switch id.
            m_parts.session->activeSwitchId.reset();
            AppLogger::info(QStringLiteral("✅ switchToServer: Retry/failover recovered — "
                                           "swallowing original error"),
                            kCategory);
            co_return true;
        }
    }
    co_await failFinally(context, error);
    co_return false;
}

QCoro::Task<bool>
SwitchReconnectFailureHandler::absorbTunnelUp(std::shared_ptr<SwitchRunContext> context)
{
    const bool up = co_await switch_run::isTunnelUp(*m_parts.deps->vpnService);
    if (!up)
        co_return false;
    AppLogger::info(QStringLiteral("SwitchToServer: failure suppressed — tunnel is connected"),
                    kCategory);
    // If the tunnel is on a different known server than the target, that server is selected and
    // saved so the selection matches the tunnel. Completion is reported under newServerId, not the
    // original target.
    const switch_run::ConnectedServer connected =
        switch_run::resolveConnectedServer(m_parts, context->target);
    if (connected.mismatch && connected.actual)
        co_await switch_run::selectAndSave(*m_parts.deps, *connected.actual);
    m_parts.ui->emitSwitchCompleted(connected.newServerId, true);
    switch_run::resetUi(m_parts);
    co_return true;
}

QCoro::Task<SwitchReconnectFailureHandler::RetryOutcome>
SwitchReconnectFailureHandler::retryOnce(std::shared_ptr<SwitchRunContext> context, bool failover)
{
    SwitchVpnPort& vpn = *m_parts.deps->vpnService;
    AppLogger::info(QStringLiteral("🔁 switchToServer: Performing one retry after failure..."),
                    kCategory);
    co_await delayFor(m_parts.timings.retryDelay);
    // Checked after the delay, so a user cancel made during the pause stops the retry and ends the
    // switch as a failure tagged user_cancel.
    if (switch_run::isUserCancel(vpn)) {
        AppLogger::info(QStringLiteral("SwitchToServer: explicit user_cancel → skipping retry and "
                                       "finalizing UI"),
                        kCategory);
        m_parts.ui->emitSwitchCompleted(context->target.id, false, std::nullopt,
                                        QStringLiteral("user_cancel"));
        switch_run::resetUi(m_parts);
        m_parts.session->activeSwitchId.reset();
        co_return RetryOutcome::userCancelled;
    }

    bool succeeded = false;
    Completer<bool> outcome;
    Subscription stateChanged;
    Subscription connectionCompleted;
    Subscription disconnectionCompleted;
    try {
        // The target is saved as the selection before the connect, so the connect works from it.
        co_await switch_run::selectAndSave(*m_parts.deps, context->target);
        const QString targetId = context->target.id;
        // All three subscriptions are armed before the connect so fast events are not missed. A
        // connection completion for the target reports its own success, and any disconnection
        // completion counts as a failure.
        stateChanged = subscribeToStateOutcome(*m_parts.bus, outcome);
        connectionCompleted = m_parts.bus->subscribeToVpnConnectionCompleted(
            [outcome, targetId](const VpnConnectionCompletedEvent& event) mutable {
                if (event.serverId() == targetId)
                    outcome.complete(event.success());
            });
        disconnectionCompleted = m_parts.bus->subscribeToVpnDisconnectionCompleted(
            [outcome](const VpnDisconnectionCompletedEvent&) mutable { outcome.complete(false); });

        const bool connectLock = m_parts.locks->isOperationActive(VpnLockOperations::connectVpn);
        const bool reconnecting =
            m_parts.deps->stateProvider->vpnState() == QStringLiteral("reconnect");
        // When another connect holds the lock or the state is reconnect, the outcome is failed at
        // once, so the wait below ends without spending retryWait.
        if (connectLock || reconnecting) {
            AppLogger::info(QStringLiteral("SwitchToServer: Skipping retry (connect lock=%1 "
                                           "reconnecting=%2)")
                                .arg(boolText(connectLock), boolText(reconnecting)),
                            kCategory);
            outcome.complete(false);
        } else {
            const SessionStartIntent intent =
                failover ? SessionStartIntent::failover : SessionStartIntent::switch_;
            const SwitchConnectResult result =
                co_await m_parts.deps->switchConnect->connectSeamless(intent);
            // A successful result does not complete the outcome. Success is decided only by the
            // bus events, or by the time-out as a failure.
            if (result.suppressed || (!result.success && result.error))
                outcome.complete(false);
        }
        succeeded = co_await settledWithin(outcome, m_parts.timings.retryWait,
                                           QStringLiteral("Retry timed out"));
        if (succeeded)
            AppLogger::info(QStringLiteral("✅ switchToServer: Retry succeeded"), kCategory);
        else
            AppLogger::info(QStringLiteral("❌ switchToServer: Retry indicated failure "
                                           "(disconnected or error state)"),
                            kCategory);
    } catch (...) {
        AppLogger::error(QStringLiteral("❌ switchToServer: Retry failed: ") +
                             describeException(std::current_exception()),
                         kCategory);
        succeeded = false;
    }
    // Cancelled after the try on every path, whether the retry succeeded, failed or threw.
    stateChanged.cancel();
    connectionCompleted.cancel();
    disconnectionCompleted.cancel();
    co_return succeeded ? RetryOutcome::succeeded : RetryOutcome::failed;
}

QCoro::Task<void>
SwitchReconnectFailureHandler::failFinally(std::shared_ptr<SwitchRunContext> context,
                                           std::exception_ptr error)
{
    // The kill switch is armed before the forced disconnect. A failure of the disconnect itself is
    // ignored.
    co_await m_parts.killSwitch->armForSwitchGap(QStringLiteral("after failure"));
    try {
        co_await m_parts.deps->vpnService->forceDisconnect();
        AppLogger::info(
            QStringLiteral("🛑 switchToServer: Forced VPN disconnect after failure to "
                           "prevent lingering background connection"),
            kCategory);
    } catch (...) {
    }
    m_parts.ui->emitSwitchCompleted(context->target.id, false, std::nullopt,
                                    QStringLiteral("retry_failed"));
    try {
        // Frees every lock in the connection category; a failure here is ignored.
        m_parts.locks->releaseCategoryLocks(OperationCategory::connection);
    } catch (...) {
    }
    m_parts.ui->stopConnectingFeedback();
    m_parts.ui->clearSwitchMask();
    AppLogger::info(QStringLiteral("❌ switchToServer: Re-throwing exception for ") +
                        context->target.name,
                    kCategory);
    m_parts.session->activeSwitchId.reset();
    // Rethrows the original error to handle's caller, so the co_return false in handle is not
    // reached when error holds an exception.
    std::rethrow_exception(error);
}

// Demotes the failed target locally and picks an auto-select server, excluding all locally demoted
// ids and the target. On success it replaces the context's target, begins a UI switch to the new
// server and saves it as the selection. Any throw yields no alternate.
QCoro::Task<std::optional<VpnServer>>
SwitchReconnectFailureHandler::selectAlternateAfterAuthFailure(
    std::shared_ptr<SwitchRunContext> context)
{
    std::optional<VpnServer> pick;
    try {
        ServerListStore& list = *m_parts.catalog.listStore;
        list.demoteLocally(context->target.id);
        QSet<QString> excluded = list.locallyDemotedIds();
        excluded.insert(context->target.id);
        pick = ServerSelectionGuard::pickAutoSelectServer(list.servers(), excluded);
        // Guards against the picker returning the failed target itself.
        if (!pick || pick->id == context->target.id)
            co_return std::nullopt;
        context->target = *pick;
        m_parts.catalog.switchStore->beginUiSwitch(pick->id);
        co_await switch_run::selectAndSave(*m_parts.deps, *pick);
    } catch (...) {
        AppLogger::warning(QStringLiteral("switchToServer: alternate selection after auth_failed "
                                          "failed: ") +
                               describeException(std::current_exception()),
                           kCategory);
        co_return std::nullopt;
    }
    co_return pick;
}

// A failure to release the switch lock is only logged; the session's active switch is cleared
// regardless.
void SwitchOuterRecovery::endAsSuccess(const VpnServer& target)
{
    m_parts.ui->emitSwitchCompleted(target.id, true);
    m_parts.ui->finalizeSwitchUi();
    try {
        m_parts.locks->releaseLock(VpnLockOperations::switchServer);
    } catch (...) {
        AppLogger::warning(QStringLiteral("switchToServer: releasing SWITCH_SERVER failed: ") +
                               describeException(std::current_exception()),
                           kCategory);
    }
    m_parts.session->activeSwitchId.reset();
}

QCoro::Task<void> SwitchOuterRecovery::handleSwitchFailure(VpnServer target,
                                                           std::exception_ptr error)
{
    // The tunnel came up despite the error, so the switch ends as a success for the target.
    const bool up = co_await switch_run::isTunnelUp(*m_parts.deps->vpnService);
    if (up) {
        AppLogger::info(QStringLiteral("switchToServer: late success after failure for ") +
                            target.name,
                        kCategory);
        endAsSuccess(target);
        co_return;
    }
    const bool rescued = co_await attemptRescueReconnect(target);
    if (rescued)
        co_return;

    // The failure is reported with the text of the original exception.
    m_parts.ui->emitSwitchCompleted(target.id, false, std::nullopt, describeException(error));
    try {
        m_parts.locks->releaseCategoryLocks(OperationCategory::connection);
    } catch (...) {
    }
    try {
        // Skipped when no state requester was provided.
        if (m_parts.deps->requestVpnState)
            m_parts.deps->requestVpnState(QStringLiteral("disconnected"));
    } catch (...) {
        AppLogger::warning(QStringLiteral("switchToServer: requesting the disconnected state "
                                          "failed: ") +
                               describeException(std::current_exception()),
                           kCategory);
    }
    m_parts.ui->stopConnectingFeedback();
    AppLogger::info(QStringLiteral("switchToServer: re-throwing after recovery exhausted for ") +
                        target.name,
                    kCategory);
    std::rethrow_exception(error);
}

// Runs only while a switch is live (the switch lock or an active switch id) and the port is
// neither connecting nor disconnecting. A suppressing disconnect origin also stops it. Before the
// seamless connect, stale connect and disconnect locks are released and a connect cancel not made
// by userCancel is cleared, so the connect is not refused.
QCoro::Task<bool> SwitchOuterRecovery::attemptRescueReconnect(VpnServer target)
{
    bool rescued = false;
    Subscription connectionCompleted;
    Subscription stateChanged;
    try {
        SwitchVpnPort& vpn = *m_parts.deps->vpnService;
        UnifiedLockService& locks = *m_parts.locks;
        const bool switchLive = locks.isOperationActive(VpnLockOperations::switchServer) ||
                                m_parts.session->activeSwitchId.has_value();
        if (!switchLive || vpn.isConnecting() || vpn.isDisconnecting())
            co_return false;
        const std::optional<QString> origin = vpn.lastDisconnectOrigin();
        if (UnifiedVpnService::shouldSuppressReconnectAfterDisconnect(origin)) {
            AppLogger::info(
                QStringLiteral("SwitchToServer: RescueReconnect aborted (explicit disconnect)"),
                kCategory);
            co_return false;
        }
        if (locks.isOperationActive(VpnLockOperations::connectVpn))
            locks.releaseLock(VpnLockOperations::connectVpn);
        if (locks.isOperationActive(VpnLockOperations::disconnectVpn))
            locks.releaseLock(VpnLockOperations::disconnectVpn);
        // Compared directly against DisconnectOrigin::userCancel, unlike the
        // isUserDisconnectOrigin checks in the disconnect phase.
        if (vpn.connectCancelRequested() && origin != DisconnectOrigin::userCancel)
            vpn.clearConnectCancelFlag();

        Completer<bool> outcome;
        const QString targetId = target.id;
        connectionCompleted = m_parts.bus->subscribeToVpnConnectionCompleted(
            [outcome, targetId](const VpnConnectionCompletedEvent& event) mutable {
                // A failed connection completion is ignored here; the state subscription decides a
                // failure.
                if (event.success() && event.serverId() == targetId)
                    outcome.complete(true);
            });
        stateChanged = subscribeToStateOutcome(*m_parts.bus, outcome);
        std::exception_ptr kickoffFailure;
        try {
            // The result is not inspected; the bus events alone decide the rescue.
            const SwitchConnectResult result =
                co_await m_parts.deps->switchConnect->connectSeamless();
            (void)result;
        } catch (...) {
            kickoffFailure = std::current_exception();
        }
        // A failed kickoff is only logged, and the wait still runs because events can still settle
        // the outcome.
        if (kickoffFailure)
            AppLogger::info(QStringLiteral("RescueReconnect connect kickoff failed: ") +
                                describeException(kickoffFailure),
                            kCategory);
        try {
            // A time-out or any other throw from the wait counts as not rescued.
            rescued = co_await settledWithin(outcome, m_parts.timings.rescueWait,
                                             QStringLiteral("RescueReconnect timed out"));
        } catch (...) {
            AppLogger::info(QStringLiteral("RescueReconnect wait timed out"), kCategory);
            rescued = false;
        }
    } catch (...) {
        AppLogger::warning(QStringLiteral("RescueReconnect failed: ") +
                               describeException(std::current_exception()),
                           kCategory);
        rescued = false;
    }
    connectionCompleted.cancel();
    stateChanged.cancel();
    // Subscriptions are already cancelled; only a settled true outcome ends the switch as a
    // success.
    if (!rescued)
        co_return false;
    endAsSuccess(target);
    AppLogger::info(QStringLiteral("switchToServer: RescueReconnect succeeded for ") + target.name,
                    kCategory);
    co_return true;
}

} // namespace velmo
