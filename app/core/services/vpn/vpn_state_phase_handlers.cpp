/*
 * Runs the side effects of each VPN stage after the state controller has applied it. Each handler
 * rewrites the connecting and disconnecting flags in the shared runtime record, drives the session
 * timer through m_duration, updates the animation and releases or keeps the operation locks. The
 * runtime record, lock service and bus are held by reference and must outlive the handlers.
 * Connect outcomes go to an optional hook, while metrics and disconnect completion go to the event
 * bus. Longer work (the connected hook, review prompts, TAP repair) is started detached, and
 * m_alive lets the TAP repair stop once the handlers are destroyed.
 */
#include "core/services/vpn/vpn_state_phase_handlers.h"

#include "core/ads/ad_service.h"
#include "core/events/app_event_bus.h"
#include "core/managers/unified_lock_service.h"
#include "core/models/disconnect_origin.h"
#include "core/models/vpn_platform_stage.h"
#include "core/services/app_service_registry.h"
#include "core/services/review/play_in_app_review_coordinator.h"
#include "core/services/vpn/switching/switch_event_publisher.h"
#include "core/services/vpn/tap/tap_adapter_error_patterns.h"
#include "core/services/vpn/tap/tap_adapter_service.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/services/vpn/vpn_runtime_state.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"

namespace velmo {

namespace {

const QString kSource = QStringLiteral("vpn_state_phase_handlers");

// The prompts after a disconnect: the review prompt when it may show, else the ad hook.
QCoro::Task<void> runPostDisconnectPrompt(bool switching, std::optional<QString> origin)
{
    auto& review = PlayInAppReviewCoordinator::instance();
    // When the eligibility check returns true, control goes to the ad hook instead of the review
    // request; a single call never runs both.
    const auto skip = co_await review.evaluateAutoPromptEligibility(switching);
    if (!skip)
        co_await review.maybeRequestAfterCleanDisconnect(switching);
    else
        co_await AdService::instance().maybeShowPostDisconnectInterstitial(origin);
}

} // namespace

VpnStatePhaseHandlers::VpnStatePhaseHandlers(VpnRuntimeState& runtime, UnifiedLockService& locks,
                                             AppEventBus& bus, VpnStateCallbacks callbacks,
                                             std::function<void()> cancelDeferredDisconnect,
                                             VpnPhaseHooks hooks, const Clock& clock)
    : m_runtime(runtime), m_locks(locks), m_bus(bus), m_callbacks(std::move(callbacks)),
      m_cancelDeferredDisconnect(std::move(cancelDeferredDisconnect)), m_hooks(std::move(hooks)),
      m_clock(clock), m_duration(runtime, clock)
{
    // Without an injected lookup, the TAP service is fetched from the registry at each use, so a
    // service registered later is still found.
    if (!m_hooks.tapAdapterService)
        m_hooks.tapAdapterService = [] {
            return AppServiceRegistry::instance().tryGetService<TapAdapterService>();
        };
}

VpnStatePhaseHandlers::~VpnStatePhaseHandlers()
{
    *m_alive = false;
}

// Invokes an optional callback; an empty one does nothing.
void VpnStatePhaseHandlers::call(const std::function<void()>& callback) const
{
    if (callback)
        callback();
}

// Used by the disconnected and error handlers, which end both the connect and the disconnect
// operation.
void VpnStatePhaseHandlers::releaseOperationLocks()
{
    m_locks.releaseLock(VpnLockOperations::connectVpn);
    m_locks.releaseLock(VpnLockOperations::disconnectVpn);
}

// Zeroes the byte counters in the runtime record and publishes a zero metrics event so listeners
// see the cleared values.
void VpnStatePhaseHandlers::publishZeroMetrics()
{
    m_runtime.bytesIn = 0;
    m_runtime.bytesOut = 0;
    m_bus.publish(ConnectionMetricsEvent(0, 0, std::chrono::microseconds(0)));
}

// Builds and forwards the outcome only when the hook is set. Any exception from building or
// publishing is swallowed so the stage handling continues.
void VpnStatePhaseHandlers::publishConnectOutcome(bool success, std::optional<QString> error)
{
    if (!m_hooks.publishConnectCompleted)
        return;
    try {
        VpnConnectOutcome outcome;
        outcome.source = kSource;
        outcome.success = success;
        outcome.error = std::move(error);
        // The server id is reported for both outcomes; the name and location only on success.
        if (const auto& server = m_runtime.connectedServer) {
            outcome.serverId = server->id;
            if (success) {
                outcome.serverName = server->name;
                outcome.country = server->country;
                outcome.city = server->city;
            }
        }
        // The duration is the time from the flow's start to now on the injected clock, in whole
        // milliseconds. For example, a start at 0 ms and a now of 2500 ms give 2500 ms, stored as
        // 2500000 µs.
        if (success && m_runtime.connectionFlow)
            outcome.duration = std::chrono::milliseconds(
                m_runtime.connectionFlow->startTime.msecsTo(m_clock.now()));
        m_hooks.publishConnectCompleted(outcome);
    } catch (...) {
    }
}

void VpnStatePhaseHandlers::handleConnected()
{
    m_runtime.isConnecting = false;
    m_runtime.isDisconnecting = false;
    // The session timer is preserved when the state was already connected with a start time (a
    // repeated "connected") or when m_duration asks for it; otherwise a fresh session starts.
    const bool preserve = (m_runtime.connectionState == VpnConnectionState::connected &&
                           m_runtime.connectedAt.has_value()) ||
                          m_duration.shouldPreserveConnectionSessionTimer(m_locks);
    m_duration.beginConnectionSession(preserve);
    m_runtime.lastError.reset();
    if (m_callbacks.updateAnimationState)
        m_callbacks.updateAnimationState(false);
    call(m_callbacks.cancelConnectionTimeout);
    // The connect lock is released unconditionally, the disconnect lock only if it is held.
    m_locks.releaseLock(VpnLockOperations::connectVpn);
    if (m_locks.isOperationActive(VpnLockOperations::disconnectVpn))
        m_locks.releaseLock(VpnLockOperations::disconnectVpn);
    call(m_callbacks.markHasEverConnectedVpn);
    if (m_hooks.onVpnConnected)
        startDetached(m_hooks.onVpnConnected(), QStringLiteral("kill switch on connected"));
    startDetached(PlayInAppReviewCoordinator::instance().recordSuccessfulConnectDay(),
                  QStringLiteral("review connect day"));
    publishConnectOutcome(true, std::nullopt);
    // A reconnect that reached "connected" during a switch completes that switch.
    SwitchEventPublisher& switches =
        m_hooks.switchPublisher ? *m_hooks.switchPublisher : SwitchEventPublisher::instance();
    switches.publishConnectedFallback(m_locks, m_runtime);
    call(m_callbacks.restartConnectionDurationTicker);
}

void VpnStatePhaseHandlers::handleConnecting()
{
    m_runtime.isConnecting = true;
    m_runtime.isDisconnecting = false;
    // Entering connecting resets the session timer unless m_duration asks for it to be kept.
    if (!m_duration.shouldPreserveConnectionSessionTimer(m_locks))
        m_duration.resetConnectionSessionTimer();
    // Cleared so that the next disconnected stage publishes its completion event again.
    m_runtime.disconnectCompletedPublished = false;
    if (m_callbacks.updateAnimationState)
        m_callbacks.updateAnimationState(true);
}

void VpnStatePhaseHandlers::handleDisconnecting()
{
    m_runtime.isDisconnecting = true;
    m_runtime.isConnecting = false;
    // Same reset as in handleConnecting, so the disconnect that follows publishes completion once.
    m_runtime.disconnectCompletedPublished = false;
    if (m_callbacks.updateAnimationState)
        m_callbacks.updateAnimationState(true);
}

void VpnStatePhaseHandlers::handlePaused()
{
    m_runtime.isConnecting = false;
    m_runtime.isDisconnecting = false;
    if (m_callbacks.updateAnimationState)
        m_callbacks.updateAnimationState(false);
    // Pausing commits the running slice of connected time instead of ending the session.
    m_duration.commitActiveConnectionSlice();
    call(m_callbacks.cancelConnectionTimeout);
}

void VpnStatePhaseHandlers::handleDisconnected()
{
    try {
        // Any pending deferred disconnect is cancelled first; an exception from it must not stop
        // the teardown.
        call(m_cancelDeferredDisconnect);
    } catch (...) {
    }
    const auto& origin = m_runtime.lastDisconnectOrigin;
    // Any teardown flag, or a user or user-cancel origin, marks this disconnect as intended.
    const bool userTeardown = m_runtime.isDisconnecting || m_runtime.connectCancelRequested ||
                              m_runtime.isForceDisconnecting || origin == DisconnectOrigin::user ||
                              origin == DisconnectOrigin::userCancel;
    // A disconnect that arrives while the connect lock is held and no teardown was asked for is
    // treated as a transient flap. Nothing is reset and the locks stay held.
    if (m_locks.isOperationActive(VpnLockOperations::connectVpn) && !userTeardown) {
        AppLogger::vpn(QStringLiteral("Skipping disconnected teardown — connect lock still active "
                                      "(transient platform flap; previous=%1)")
                           .arg(m_runtime.previousVpnState));
        return;
    }
    // Read before any flag is cleared. During a server switch the cancel and force flags survive
    // this disconnect.
    const bool switching = m_duration.isServerSwitchInProgress(m_locks);
    m_runtime.reconnectCycleCount = 0;
    m_runtime.isConnecting = false;
    m_runtime.isDisconnecting = false;
    if (!switching) {
        m_runtime.connectCancelRequested = false;
        m_runtime.isForceDisconnecting = false;
    }
    if (m_callbacks.updateAnimationState)
        m_callbacks.updateAnimationState(false);
    m_duration.endConnectionSession(m_duration.shouldPreserveConnectionSessionTimer(m_locks));
    m_runtime.connectionFlow.reset();
    call(m_callbacks.cancelConnectionTimeout);
    releaseOperationLocks();
    publishZeroMetrics();
    startDetached(runPostDisconnectPrompt(switching, origin),
                  QStringLiteral("post-disconnect prompt"));
    AppLogger::vpn(QStringLiteral("Disconnected (origin=%1 previous=%2 switch=%3 bytesIn=%4 "
                                  "bytesOut=%5)")
                       .arg(origin.value_or(QStringLiteral("none")), m_runtime.previousVpnState,
                            switching ? QStringLiteral("true") : QStringLiteral("false"))
                       .arg(m_runtime.bytesIn)
                       .arg(m_runtime.bytesOut));
    // Published at most once per teardown. The flag is set only after the publish succeeds, so a
    // throwing publish leaves it unset for a later disconnected stage.
    if (!m_runtime.disconnectCompletedPublished) {
        try {
            m_bus.publish(VpnDisconnectionCompletedEvent(true));
            m_runtime.disconnectCompletedPublished = true;
        } catch (...) {
        }
    }
}

void VpnStatePhaseHandlers::handleError()
{
    // The error counts as hard if either text looks like a terminal failure.
    const bool hard = VpnPlatformStage::looksLikeHardTerminalFailureMessage(m_runtime.lastError) ||
                      VpnPlatformStage::looksLikeHardTerminalFailureMessage(m_runtime.errorMessage);
    // During a server switch a soft error is ignored and nothing is torn down; only a hard one
    // goes on.
    if (m_locks.isOperationActive(VpnLockOperations::switchServer) && !hard)
        return;
    m_runtime.isConnecting = false;
    m_runtime.isDisconnecting = false;
    if (m_callbacks.updateAnimationState)
        m_callbacks.updateAnimationState(false);
    // An error always ends the session timer without preserving it.
    m_duration.endConnectionSession(false);
    m_runtime.connectionFlow.reset();
    call(m_callbacks.cancelConnectionTimeout);
    releaseOperationLocks();
    publishZeroMetrics();
    AppLogger::error(QStringLiteral("Error state reached"), QStringLiteral("vpn"));
    startDetached(PlayInAppReviewCoordinator::instance().noteUnhappySignal(),
                  QStringLiteral("review unhappy signal"));
    // Here errorMessage is preferred over lastError, the reverse of the order the hysteresis check
    // uses.
    publishConnectOutcome(false,
                          m_runtime.errorMessage ? m_runtime.errorMessage : m_runtime.lastError);
    startDetached(checkAndHandleTapAdapterFailure(), QStringLiteral("TAP adapter repair"));
}

QCoro::Task<void> VpnStatePhaseHandlers::checkAndHandleTapAdapterFailure()
{
    // A copy of the shared flag that stays readable after the handlers are destroyed. Each resume
    // checks it before touching any member.
    const auto alive = m_alive;
    try {
        if (m_locks.isOperationActive(VpnLockOperations::switchServer))
            co_return;
        // Both texts are lowercased and joined with a space so a single pattern match covers
        // either one; a missing text contributes an empty string.
        const QString text = m_runtime.errorMessage.value_or(QString()).toLower() +
                             QLatin1Char(' ') + m_runtime.lastError.value_or(QString()).toLower();
        if (!TapAdapterErrorPatterns::matchesErrorMessage(text))
            co_return;
        TapAdapterService* service = m_hooks.tapAdapterService();
        if (!service)
            co_return;
        const DriverStatus status = co_await service->checkDriverStatus();
        // There is nothing to repair when the adapter exists and is fully installed.
        if (!*alive || (status.hasTapAdapter && status.isFullyInstalled))
            co_return;
        const InstallationResult result = co_await service->ensureAdapterExists();
        if (!*alive)
            co_return;
        // The repair result replaces the error message the user sees; on failure the service's own
        // message is appended.
        m_runtime.errorMessage =
            result.success
                ? QStringLiteral(
                      "TAP adapter was missing but has been created. Please try connecting again.")
                : QStringLiteral("VPN connection failed due to missing TAP adapter. ") +
                      result.message;
    } catch (...) {
    }
}

} // namespace velmo
