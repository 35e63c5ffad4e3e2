/*
 * Checks the lifecycle timers over a scripted platform, a real lock service and a fake clock. It
 * covers how the sync timer's interval follows the connection phase, how each synchronize pass
 * reconciles the platform's answer with runtime state, and how a hung state query is treated. It
 * also covers the connect and handshake watchdogs, the health and metrics periods scaled from a
 * configured minute, and dispose. make builds the timers with each test's timings, and callbacks
 * record stage changes as "stage/origin" strings and errors as text instead of acting on them.
 */
#include "core/services/vpn/vpn_lifecycle_timers.h"

#include "core/services/vpn/vpn_lock_holder.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/services/vpn/vpn_metrics_store.h"
#include "core/services/vpn/vpn_runtime_state.h"
#include "support/capture.h"
#include "support/fake_clock.h"
#include "support/fake_platform_vpn_service.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velmo {
namespace {

// The timers over a scripted platform; stage changes and errors are recorded, not applied.
class VpnLifecycleTimersTest : public ::testing::Test {
protected:
    // Must run before timers is used; each test passes only the timings it cares about.
    void make(VpnLifecycleTimings timings)
    {
        VpnLifecycleCallbacks callbacks;
        // Answers at once from platform.connected, so tests control it without any wait.
        callbacks.isActuallyConnected = [this] { return test::readyTask(platform.connected); };
        // Both callbacks read one flag, so setting userConnect acts as a user connect in progress
        // for both.
        callbacks.isUserConnectInProgress = [this] { return userConnect; };
        callbacks.shouldAllowProgressionDuringTeardown = [this] { return userConnect; };
        callbacks.handleVpnStateChange = [this](const QString& stage, const QString& origin) {
            applied << stage + "/" + origin;
        };
        callbacks.handleConnectionError = [this](QString error) {
            errors << error;
            return test::readyTask();
        };
        // These hooks are no-ops because no test here inspects them.
        callbacks.addRecentError = [](const QString&, const QString&) {};
        callbacks.saveMetrics = [this] { ++metricsSaves; };
        callbacks.saveConnectionHistory = [] {};
        callbacks.ensureConnectionDurationTicker = [] {};
        // Metrics defaults are set before the timers are built over the store.
        metrics.initializeDefaults();
        timers = std::make_unique<VpnLifecycleTimers>(runtime, locks, platform, metrics, callbacks,
                                                      clock, timings);
    }

    void setConnected()
    {
        runtime.connectionState = VpnConnectionState::connected;
        runtime.vpnState = "connected";
    }

    void setConnecting()
    {
        runtime.connectionState = VpnConnectionState::connecting;
        runtime.vpnState = "connecting";
        runtime.isConnecting = true;
    }

    // Counts synchronize passes through the sync_operations counter, 0 if it is absent.
    qint64 syncPasses() const { return metrics.performance().value("sync_operations", 0); }

    test::FakeClock clock;
    // Hour-long limits keep a held lock valid for the whole test.
    UnifiedLockService locks{clock, {.lockLifetime = 1h, .actionTimeLimit = 1h}};
    // Built from locks, which is declared above it and so is initialized first.
    test::VpnLockHolder held{locks};
    test::FakePlatformVpnService platform;
    VpnRuntimeState runtime;
    VpnMetricsStore metrics{clock};
    bool userConnect = false;
    QStringList applied;
    QStringList errors;
    int metricsSaves = 0;
    test::LogCapture logs;
    // Declared last, so it is destroyed first, before the state and services it was built over.
    std::unique_ptr<VpnLifecycleTimers> timers;
};

TEST_F(VpnLifecycleTimersTest, SyncIntervalFollowsThePhase)
{
    make({.syncInterval = 1h, .steadySyncInterval = 2h});
    // Before startSyncTimer there is no interval, and ensureSyncTimerMatchesPhase does not start
    // one.
    timers->ensureSyncTimerMatchesPhase();
    EXPECT_FALSE(timers->currentSyncInterval()) << "never started, never re-timed";
    timers->startSyncTimer();
    EXPECT_EQ(timers->currentSyncInterval(), 1h);

    setConnected();
    // The connected phase moves the timer to the steady 2h interval.
    timers->ensureSyncTimerMatchesPhase();
    EXPECT_EQ(timers->currentSyncInterval(), 2h);

    held.hold(VpnLockOperations::switchServer);
    timers->ensureSyncTimerMatchesPhase();
    EXPECT_EQ(timers->currentSyncInterval(), 1h) << "a switch syncs fast again";
}

TEST_F(VpnLifecycleTimersTest, HungPlatformQueryCountsAsDisconnected)
{
    make({.stateQueryLimit = 20ms});
    setConnected();
    // The engaged gate holds the state query open, so the 20ms limit expires first and the pass
    // counts as disconnected.
    platform.stateGate.emplace();
    test::runTask(timers->synchronize());
    EXPECT_EQ(applied, QStringList({"disconnected/sync"}));
    EXPECT_EQ(syncPasses(), 1);

    applied.clear();
    userConnect = true;
    // With a user connect in progress, the same timeout applies nothing.
    test::runTask(timers->synchronize());
    EXPECT_TRUE(applied.isEmpty()) << "a user connect owns the outcome";
    // Completing the gate lets the held query finish before the fixture is torn down.
    platform.stateGate->complete();
}

TEST_F(VpnLifecycleTimersTest, SyncReconcilesEachPlatformAnswer)
{
    make({});
    struct Case {
        const char* platformState;
        const char* vpnState;
        VpnConnectionState connectionState;
        QStringList expected;
    };
    // Reconnect over connected is applied, but not over preparing. Connected over connecting is
    // applied. An answer that matches runtime changes nothing.
    const std::vector<Case> cases = {
        {"reconnect", "connected", VpnConnectionState::connected, {"reconnect/sync"}},
        {"reconnect", "prepare", VpnConnectionState::preparing, {}},
        {"connected", "connecting", VpnConnectionState::connecting, {"connected/sync"}},
        {"connected", "connected", VpnConnectionState::connected, {}},
        {"disconnected", "disconnected", VpnConnectionState::disconnected, {}},
    };
    for (const auto& c : cases) {
        applied.clear();
        platform.currentState = c.platformState;
        runtime.vpnState = c.vpnState;
        runtime.connectionState = c.connectionState;
        test::runTask(timers->synchronize());
        EXPECT_EQ(applied, c.expected) << c.platformState << " over " << c.vpnState;
    }
    // Each pass also asks the platform to refresh connection metrics.
    EXPECT_TRUE(platform.calls.contains("refreshConnectionMetrics"));
}

TEST_F(VpnLifecycleTimersTest, SyncSkipsTeardownAndSwitchReconcile)
{
    make({});
    runtime.isDisconnecting = true;
    setConnected();
    test::runTask(timers->synchronize());
    // During teardown the pass does not even query the platform.
    EXPECT_FALSE(platform.calls.contains("getCurrentState"));

    runtime.isDisconnecting = false;
    runtime.isSwitchingServer = true;
    runtime.vpnState = "connecting";
    platform.currentState = "connected";
    // During a switch a connected platform over a connecting runtime is not applied.
    test::runTask(timers->synchronize());
    EXPECT_TRUE(applied.isEmpty()) << "a switch's own connect decides";
}

TEST_F(VpnLifecycleTimersTest, ConnectWatchdogAppliesConnectedOrEscalates)
{
    // An hour-long handshake watchdog keeps it out of the way, so only the connect watchdog fires.
    make({.connectWatchdog = 10ms, .handshakeWatchdog = 1h});
    setConnecting();
    platform.connected = true;
    timers->startConnectionTimeout();
    ASSERT_TRUE(test::waitUntil([&] { return !applied.isEmpty(); }));
    // When the platform is up on firing, connected is applied with the watchdog origin.
    EXPECT_EQ(applied, QStringList({"connected/watchdog"}));

    applied.clear();
    platform.connected = false;
    timers->startConnectionTimeout();
    ASSERT_TRUE(test::waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors, QStringList({"Connection timeout"}));
    // With no earlier disconnect, the log shows origin none and -1 seconds.
    EXPECT_TRUE(logs.contains(
        "Connection timeout (lastDisconnectOrigin=none secondsSinceLastDisconnect=-1)"));

    errors.clear();
    // A fresh runtime is disconnected, so the watchdog only logs.
    runtime = VpnRuntimeState();
    timers->startConnectionTimeout();
    ASSERT_TRUE(test::waitUntil([&] {
        return logs.contains(
            "Connection watchdog fired in state VpnConnectionState.disconnected; ignoring");
    }));
    EXPECT_TRUE(errors.isEmpty()) << "a disconnected UI only logs";
    EXPECT_TRUE(applied.isEmpty());

    setConnecting();
    // A held switchServer lock makes a firing watchdog only log.
    held.hold(VpnLockOperations::switchServer);
    timers->startConnectionTimeout();
    ASSERT_TRUE(test::waitUntil([&] {
        return logs.contains(
            "Connection watchdog fired during server switch; suppressing timeout handling");
    }));
    EXPECT_TRUE(errors.isEmpty()) << "a switch suppresses the escalation";
}

TEST_F(VpnLifecycleTimersTest, HandshakeWatchdogFailsOnlyWithoutProgress)
{
    make({.connectWatchdog = 1h, .handshakeWatchdog = 10ms});
    setConnecting();
    runtime.handshakeProgressed = true;
    timers->startConnectionTimeout();
    // With progress reported, 40ms past the 10ms limit brings no error.
    test::spinFor(40ms);
    EXPECT_TRUE(errors.isEmpty());

    runtime.handshakeProgressed = false;
    timers->startConnectionTimeout();
    ASSERT_TRUE(test::waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors, QStringList({"Server unreachable"}));
    // Cancelling disarms the timeout, and isConnectionTimeoutArmed reflects that.
    timers->cancelConnectionTimeout();
    EXPECT_FALSE(timers->isConnectionTimeoutArmed());
}

TEST_F(VpnLifecycleTimersTest, HealthAndMetricsPeriodsComeFromTheConfiguration)
{
    // With a 1ms minute the health check runs every 5ms and metrics save every 10ms, that is 5 and
    // 10 minutes scaled.
    make({.minute = 1ms});
    EXPECT_EQ(timers->healthCheckPeriod(), 5ms);
    EXPECT_EQ(timers->metricsSavePeriod(), 10ms);
    timers->startMetricsTimer();
    ASSERT_TRUE(test::waitUntil([&] { return metricsSaves >= 2; }));
    // Calling the health check directly counts one in the metrics store.
    timers->performHealthCheck();
    EXPECT_EQ(metrics.performance().value("health_checks", 0), 1);
}

TEST_F(VpnLifecycleTimersTest, DisposeStopsEveryTimerAndLateTicksDoNothing)
{
    // The hour-long query limit keeps the gated query pending, so the sync pass is still under way
    // when dispose runs.
    make({.syncInterval = 5ms, .steadySyncInterval = 5ms, .stateQueryLimit = 1h, .minute = 1ms});
    setConnected();
    platform.stateGate.emplace();
    timers->startSyncTimer();
    timers->startHealthCheckTimer();
    timers->startMetricsTimer();
    // Armed although connected, so the test can check that dispose disarms it.
    timers->startConnectionTimeout();
    ASSERT_TRUE(test::waitUntil([&] { return platform.calls.contains("getCurrentState"); }));

    timers->dispose();
    EXPECT_FALSE(timers->isSyncTimerActive());
    EXPECT_FALSE(timers->isHealthCheckTimerActive());
    EXPECT_FALSE(timers->isMetricsTimerActive());
    EXPECT_FALSE(timers->isConnectionTimeoutArmed());
    const int saves = metricsSaves;
    // The platform now reports disconnected, which would change the stage if the released pass
    // still applied it.
    platform.currentState = "disconnected";
    platform.stateGate->complete();
    test::spinFor(40ms);
    EXPECT_TRUE(applied.isEmpty()) << "the pass under way ends without effect";
    EXPECT_FALSE(timers->isSyncTimerActive()) << "nor does it re-time the sync timer";
    // No metrics save happened in the 40ms after dispose.
    EXPECT_EQ(metricsSaves, saves);
}

} // namespace
} // namespace velmo
