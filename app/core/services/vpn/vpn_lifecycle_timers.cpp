/*
 * Drives five Qt timers around the tunnel's life. A repeating sync timer reconciles the runtime
 * state with the platform. Connect and handshake watchdogs fire once per attempt. Health-check and
 * metrics timers run on periods given in minutes. Each timeout starts its coroutine detached.
 * Every coroutine copies the shared m_life token at its start and checks alive after each await,
 * so work that resumes after dispose or destruction stops there. The sync interval is chosen from
 * the connection phase and checked again after each pass.
 */
#include "core/services/vpn/vpn_lifecycle_timers.h"

#include "core/managers/unified_lock_service.h"
#include "core/models/vpn_platform_stage.h"
#include "core/services/vpn/platform_vpn_service.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/services/vpn/vpn_metrics_store.h"
#include "core/services/vpn/vpn_runtime_state.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"

namespace velmo {

namespace {

const QString kCategory = QStringLiteral("vpn");
const QString kOriginSync = QStringLiteral("sync");
const QString kOriginWatchdog = QStringLiteral("watchdog");

// The state query's time limit, told apart from the query's own failures.
struct StateQueryTimedOut {};

// Multiplies the minute count by the length of one minute from Timings: 5 minutes with a 60000 ms
// minute gives 300000 ms.
std::chrono::milliseconds scaled(std::chrono::minutes minutes, std::chrono::milliseconds minute)
{
    return minute * minutes.count();
}

void startPrecise(QTimer& timer, std::chrono::milliseconds interval)
{
    // Precise timers, so the watchdog limits and sync intervals are not coarsened by Qt.
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(interval);
}

} // namespace

VpnLifecycleTimers::VpnLifecycleTimers(VpnRuntimeState& runtime, UnifiedLockService& locks,
                                       PlatformVpnService& platform, VpnMetricsStore& metrics,
                                       VpnLifecycleCallbacks callbacks, const Clock& clock,
                                       Timings timings)
    : m_runtime(runtime), m_locks(locks), m_platform(platform), m_metrics(metrics),
      m_callbacks(std::move(callbacks)), m_clock(clock), m_timings(timings),
      m_duration(runtime, clock)
{
    // Only the two watchdogs are single-shot; the sync, health and metrics timers repeat until
    // stopped.
    m_connectWatchdog.setSingleShot(true);
    m_handshakeWatchdog.setSingleShot(true);
    QObject::connect(&m_syncTimer, &QTimer::timeout,
                     [this] { startDetached(syncTick(), QStringLiteral("VPN platform sync")); });
    QObject::connect(&m_connectWatchdog, &QTimer::timeout, [this] {
        startDetached(onConnectWatchdog(), QStringLiteral("VPN connect watchdog"));
    });
    QObject::connect(&m_handshakeWatchdog, &QTimer::timeout, [this] {
        startDetached(onHandshakeWatchdog(), QStringLiteral("VPN handshake watchdog"));
    });
    QObject::connect(&m_healthTimer, &QTimer::timeout, [this] { performHealthCheck(); });
    QObject::connect(&m_metricsTimer, &QTimer::timeout, [this] {
        if (m_callbacks.saveMetrics)
            m_callbacks.saveMetrics();
        if (m_callbacks.saveConnectionHistory)
            m_callbacks.saveConnectionHistory();
    });
}

VpnLifecycleTimers::~VpnLifecycleTimers()
{
    // Coroutines still suspended hold their own copy of m_life, so they see this flag after the
    // object is gone.
    m_life->alive = false;
}

void VpnLifecycleTimers::dispose()
{
    // Clearing alive first also stops any start or restart call that comes later.
    m_life->alive = false;
    m_syncTimer.stop();
    m_connectWatchdog.stop();
    m_handshakeWatchdog.stop();
    m_healthTimer.stop();
    m_metricsTimer.stop();
}

bool VpnLifecycleTimers::isSwitchLockHeld() const
{
    return m_locks.isOperationActive(VpnLockOperations::switchServer);
}

bool VpnLifecycleTimers::isSwitchInProgress() const
{
    return m_duration.isServerSwitchInProgress(m_locks);
}

bool VpnLifecycleTimers::isSteadyConnectedForSync() const
{
    // Steady only when nothing is tearing down, no server switch is running, and both the
    // connection state and the stage say connected.
    return !m_runtime.isDisconnecting && !isSwitchInProgress() &&
           m_runtime.connectionState == VpnConnectionState::connected &&
           m_runtime.vpnState == VpnStage::connected;
}

std::chrono::milliseconds VpnLifecycleTimers::syncIntervalForCurrentPhase() const
{
    return isSteadyConnectedForSync() ? m_timings.steadySyncInterval : m_timings.syncInterval;
}

void VpnLifecycleTimers::startSyncTimer()
{
    // After dispose the sync timer is never started again.
    if (!m_life->alive)
        return;
    restartSyncTimer(syncIntervalForCurrentPhase());
}

void VpnLifecycleTimers::restartSyncTimer(std::chrono::milliseconds interval)
{
    m_syncTimer.stop();
    // The chosen interval is remembered, so ensureSyncTimerMatchesPhase can tell whether a restart
    // is needed.
    m_syncInterval = interval;
    startPrecise(m_syncTimer, interval);
}

void VpnLifecycleTimers::ensureSyncTimerMatchesPhase()
{
    // An unset interval means startSyncTimer was never called, so nothing is started here. The
    // timer restarts only when it is idle or when the phase asks for another interval, for example
    // on entering steady connected.
    if (!m_syncInterval || !m_life->alive)
        return;
    const auto wanted = syncIntervalForCurrentPhase();
    if (m_syncTimer.isActive() && *m_syncInterval == wanted)
        return;
    restartSyncTimer(wanted);
}

QCoro::Task<void> VpnLifecycleTimers::syncTick()
{
    // The token is copied before the await, because the object may be destroyed while the pass is
    // suspended.
    const auto life = m_life;
    try {
        co_await synchronize();
    } catch (...) {
    }
    // synchronize reports its own failures, so anything escaping it is dropped and the interval
    // check still runs.
    if (life->alive)
        ensureSyncTimerMatchesPhase();
}

void VpnLifecycleTimers::countSyncPass()
{
    m_metrics.incrementCounter("sync_operations");
}

void VpnLifecycleTimers::ensureConnectedTicking()
{
    // The duration ticker callback runs only when connected; the connected clock is ensured in
    // every case.
    if (m_runtime.connectionState == VpnConnectionState::connected &&
        m_callbacks.ensureConnectionDurationTicker)
        m_callbacks.ensureConnectionDurationTicker();
    m_duration.ensureConnectedClock();
}

QCoro::Task<QString> VpnLifecycleTimers::queryPlatformState()
{
    try {
        // Only the time limit becomes StateQueryTimedOut and reads as disconnected; the platform's
        // own failures reach synchronize's catch.
        const std::function<std::exception_ptr()> timedOut = [] {
            return std::make_exception_ptr(StateQueryTimedOut{});
        };
        auto query = waitAtMost(m_platform.getCurrentState(), m_timings.stateQueryLimit, timedOut);
        auto state = co_await std::move(query);
        co_return state;
    } catch (const StateQueryTimedOut&) {
        co_return VpnStage::disconnected;
    }
}

QCoro::Task<void> VpnLifecycleTimers::refreshSteadyConnection()
{
    const auto life = m_life;
    const auto limit = m_timings.usageRefreshLimit;
    // Each platform call gets its own usageRefreshLimit. A failed or late restart does not stop
    // the metrics refresh unless the object was disposed meanwhile.
    const std::function<std::exception_ptr()> timedOut = [] {
        return std::make_exception_ptr(StateQueryTimedOut{});
    };
    try {
        auto restart = waitAtMost(m_platform.restartUsageTrackingIfNeeded(), limit, timedOut);
        co_await std::move(restart);
    } catch (...) {
    }
    if (!life->alive)
        co_return;
    try {
        auto refresh = waitAtMost(m_platform.refreshConnectionMetrics(), limit, timedOut);
        co_await std::move(refresh);
    } catch (...) {
    }
}

QCoro::Task<void> VpnLifecycleTimers::synchronize()
{
    const auto life = m_life;
    if (!life->alive)
        co_return;
    // During teardown the platform is not queried unless the callback allows progression; only the
    // timer interval is brought in line.
    const bool teardown = m_runtime.isDisconnecting || m_runtime.connectCancelRequested ||
                          m_runtime.isForceDisconnecting;
    if (teardown && !(m_callbacks.shouldAllowProgressionDuringTeardown &&
                      m_callbacks.shouldAllowProgressionDuringTeardown())) {
        ensureSyncTimerMatchesPhase();
        co_return;
    }

    try {
        const QString stage = co_await queryPlatformState();
        if (!life->alive)
            co_return;
        const bool uiConnected = m_runtime.connectionState == VpnConnectionState::connected;
        // Soft-reconnect stages also count as a live UI, so a drop seen during one is reconciled
        // too.
        const bool uiLive = uiConnected || m_runtime.vpnState == VpnStage::connected ||
                            VpnPlatformStage::isSoftReconnectStage(m_runtime.vpnState);

        // The engine is alive but not connected, so it is recovering. Its stage reaches the UI
        // only if the UI is live, and nothing happens during a server switch.
        if (VpnPlatformStage::isSessionAlive(stage) && stage != VpnStage::connected) {
            if (!isSwitchInProgress()) {
                AppLogger::vpn(QStringLiteral("Platform sync: engine recovering (stage=%1) — "
                                              "keeping session (origin=sync)")
                                   .arg(stage));
                if (uiLive)
                    m_callbacks.handleVpnStateChange(stage, kOriginSync);
                ensureConnectedTicking();
            }
        } else if (stage == VpnStage::connected) {
            if (isSwitchInProgress()) {
                AppLogger::vpn(QStringLiteral("Platform sync: connected reconcile skipped during "
                                              "server switch (stage=%1 connectionState=%2)")
                                   .arg(stage, vpnConnectionStateText(m_runtime.connectionState)));
            } else if (uiConnected && m_runtime.vpnState == VpnStage::connected) {
                ensureConnectedTicking();
                co_await refreshSteadyConnection();
                if (!life->alive)
                    co_return;
            } else {
                AppLogger::vpn(QStringLiteral("Platform sync: platform connected but UI stale "
                                              "(stage=%1 connectionState=%2) — applying connected")
                                   .arg(stage, vpnConnectionStateText(m_runtime.connectionState)));
                // The teardown flags are cleared before connected is applied; otherwise the
                // teardown check above would keep skipping later passes.
                m_runtime.isDisconnecting = false;
                m_runtime.connectCancelRequested = false;
                m_runtime.isForceDisconnecting = false;
                m_callbacks.handleVpnStateChange(VpnStage::connected, kOriginSync);
            }
        } else if (uiLive && !m_callbacks.isUserConnectInProgress()) {
            AppLogger::vpn(QStringLiteral("Platform sync: UI connected but platform disconnected "
                                          "— reconciling (origin=sync)"));
            m_callbacks.handleVpnStateChange(VpnStage::disconnected, kOriginSync);
        }
        // Counted only for passes that query the platform and finish without an exception.
        countSyncPass();
    } catch (...) {
        // Failures after disposal are dropped; others are logged and added to the recent errors
        // when that callback is set.
        if (!life->alive)
            co_return;
        const QString text = describeException(std::current_exception());
        AppLogger::warning(QStringLiteral("State synchronization failed: ") + text, kCategory);
        if (m_callbacks.addRecentError)
            m_callbacks.addRecentError(QStringLiteral("State synchronization failed"), text);
    }
    // Runs after both success and failure, but not after the early returns for disposal.
    ensureSyncTimerMatchesPhase();
}

void VpnLifecycleTimers::startConnectionTimeout()
{
    // Both watchdogs are stopped first, so each call re-arms them from zero.
    cancelConnectionTimeout();
    if (!m_life->alive)
        return;
    startPrecise(m_handshakeWatchdog, m_timings.handshakeWatchdog);
    startPrecise(m_connectWatchdog, m_timings.connectWatchdog);
}

void VpnLifecycleTimers::cancelConnectionTimeout()
{
    m_handshakeWatchdog.stop();
    m_connectWatchdog.stop();
}

bool VpnLifecycleTimers::isConnectionTimeoutArmed() const
{
    return m_connectWatchdog.isActive() || m_handshakeWatchdog.isActive();
}

QCoro::Task<void> VpnLifecycleTimers::onConnectWatchdog()
{
    const auto life = m_life;
    if (!life->alive)
        co_return;
    try {
        // While the switch lock is held, a timeout is never escalated.
        if (isSwitchLockHeld()) {
            AppLogger::vpn(QStringLiteral(
                "Connection watchdog fired during server switch; suppressing timeout handling"));
            co_return;
        }
        // The connecting state is read before the await, as it stood when the watchdog fired.
        const bool stillConnecting = isConnectingConnectionState(m_runtime.connectionState) ||
                                     m_runtime.vpnState == VpnStage::reconnect;
        const bool platformConnected = co_await m_callbacks.isActuallyConnected();
        if (!life->alive)
            co_return;
        // A connected platform wins. If the UI already says connected, nothing happens; otherwise
        // the teardown flags are cleared and connected is applied.
        if (platformConnected) {
            if (m_runtime.connectionState == VpnConnectionState::connected &&
                m_runtime.vpnState == VpnStage::connected) {
                AppLogger::vpn(QStringLiteral(
                    "Connection watchdog fired but baseline connected; suppressing timeout"));
                co_return;
            }
            AppLogger::vpn(QStringLiteral("Connection watchdog: platform connected but UI stuck "
                                          "(connectionState=%1) — applying connected")
                               .arg(vpnConnectionStateText(m_runtime.connectionState)));
            m_runtime.isDisconnecting = false;
            m_runtime.connectCancelRequested = false;
            m_runtime.isForceDisconnecting = false;
            m_callbacks.handleVpnStateChange(VpnStage::connected, kOriginWatchdog);
            co_return;
        }
        // The platform is not connected and no connect is running any more, so the timeout is
        // stale.
        if (!stillConnecting) {
            AppLogger::vpn(QStringLiteral("Connection watchdog fired in state %1; ignoring")
                               .arg(vpnConnectionStateText(m_runtime.connectionState)));
            co_return;
        }
        AppLogger::error(
            QStringLiteral("Connection watchdog timed out after %1s; escalating")
                .arg(std::chrono::duration_cast<std::chrono::seconds>(m_timings.connectWatchdog)
                         .count()),
            kCategory);
        handleConnectionTimeout();
    } catch (...) {
        // A failed check is treated as a timeout, except while the switch lock is held.
        if (!life->alive)
            co_return;
        AppLogger::warning(QStringLiteral("Connection watchdog check failed: ") +
                               describeException(std::current_exception()),
                           kCategory);
        if (isSwitchLockHeld()) {
            AppLogger::vpn(QStringLiteral("Connection watchdog exception during server switch; "
                                          "suppressing timeout handling"));
            co_return;
        }
        handleConnectionTimeout();
    }
}

void VpnLifecycleTimers::handleConnectionTimeout()
{
    if (!m_life->alive)
        return;
    if (isSwitchLockHeld()) {
        AppLogger::vpn(
            QStringLiteral("Connection timeout during server switch; escalation suppressed"));
        return;
    }
    // Logs -1 when no disconnect was ever recorded.
    qint64 age = -1;
    if (m_runtime.lastDisconnectAt)
        age = m_runtime.lastDisconnectAt->secsTo(m_clock.now());
    AppLogger::error(QStringLiteral("Connection timeout (lastDisconnectOrigin=%1 "
                                    "secondsSinceLastDisconnect=%2)")
                         .arg(m_runtime.lastDisconnectOrigin.value_or(QStringLiteral("none")))
                         .arg(age),
                     kCategory);
    // The error handler is started detached here, while the handshake watchdog awaits it.
    startDetached(m_callbacks.handleConnectionError(QStringLiteral("Connection timeout")),
                  QStringLiteral("VPN connection timeout"));
}

QCoro::Task<void> VpnLifecycleTimers::onHandshakeWatchdog()
{
    const auto life = m_life;
    if (!life->alive)
        co_return;
    try {
        // Any handshake progress or connected state means the handshake did its part.
        if (m_runtime.handshakeProgressed ||
            m_runtime.connectionState == VpnConnectionState::connected ||
            m_runtime.vpnState == VpnStage::connected)
            co_return;
        // The watchdog acts only while some connect or switch is still under way.
        const bool alive = isConnectingConnectionState(m_runtime.connectionState) ||
                           m_runtime.vpnState == VpnStage::reconnect || m_runtime.isConnecting ||
                           m_locks.isOperationActive(VpnLockOperations::connectVpn) ||
                           isSwitchLockHeld();
        if (!alive)
            co_return;
        const bool platformConnected = co_await m_callbacks.isActuallyConnected();
        // A platform that reports connected overrides the missing progress.
        if (!life->alive || platformConnected)
            co_return;
        AppLogger::error(
            QStringLiteral("Handshake made no progress in %1s (no wait_connection or "
                           "authenticating stage); failing as unreachable")
                .arg(std::chrono::duration_cast<std::chrono::seconds>(m_timings.handshakeWatchdog)
                         .count()),
            kCategory);
        const QString error = QStringLiteral("Server unreachable");
        // Fails the attempt as unreachable and waits until the error handling completes.
        co_await m_callbacks.handleConnectionError(error);
    } catch (...) {
        if (life->alive)
            AppLogger::warning(QStringLiteral("Handshake progress watchdog failed: ") +
                                   describeException(std::current_exception()),
                               kCategory);
    }
}

std::chrono::milliseconds VpnLifecycleTimers::healthCheckPeriod() const
{
    // Re-read from the metrics store on each start, so a changed setting applies the next time the
    // timer starts.
    return scaled(m_metrics.healthCheckInterval(), m_timings.minute);
}

std::chrono::milliseconds VpnLifecycleTimers::metricsSavePeriod() const
{
    return scaled(m_metrics.metricsSaveInterval(), m_timings.minute);
}

void VpnLifecycleTimers::startHealthCheckTimer()
{
    if (m_life->alive)
        startPrecise(m_healthTimer, healthCheckPeriod());
}

void VpnLifecycleTimers::startMetricsTimer()
{
    if (m_life->alive)
        startPrecise(m_metricsTimer, metricsSavePeriod());
}

void VpnLifecycleTimers::performHealthCheck()
{
    if (!m_life->alive)
        return;
    try {
        // Counts the check and keeps the clocks ticking while connected; a failure goes to the
        // recent errors only when that callback is set.
        m_metrics.incrementCounter("health_checks");
        if (m_runtime.connectionState == VpnConnectionState::connected)
            ensureConnectedTicking();
    } catch (...) {
        if (m_callbacks.addRecentError)
            m_callbacks.addRecentError(QStringLiteral("Health check failed"),
                                       describeException(std::current_exception()));
    }
}

} // namespace velmo
