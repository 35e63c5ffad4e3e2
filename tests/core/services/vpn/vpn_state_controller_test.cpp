/*
 * Tests VpnStateController over FakePlatformVpnService and FakeClock, with short hysteresis and
 * error follow-up timings so deferred work finishes within waitUntil. Stages are fed either
 * straight into handleVpnStateChange through apply, or through platform.emitStage after
 * setupListeners, in which case they arrive from the event loop. Every published
 * VpnStateChangedEvent is kept in order, and appliedStages reduces them to stage names. Locks
 * taken through held stand for the connect and switch pipelines, and LogCapture lets tests check
 * the controller's log lines.
 */
#include "core/services/vpn/vpn_state_controller.h"

#include "core/events/app_event_bus.h"
#include "core/services/vpn/vpn_lock_holder.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/services/vpn/vpn_runtime_state.h"
#include "core/state/vpn_connection_state_store.h"
#include "support/capture.h"
#include "support/fake_clock.h"
#include "support/fake_platform_vpn_service.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velmo {
namespace {

const QString kConnect = VpnLockOperations::connectVpn;
const QString kSwitch = VpnLockOperations::switchServer;

// The controller over a scripted platform: the connection-state callback writes the runtime
// record as the service does, and every published event is kept in order.
class VpnStateControllerTest : public ::testing::Test {
protected:
    VpnStateControllerTest()
    {
        bus.subscribeToTypeCallback<VpnStateChangedEvent>(
            [this](const VpnStateChangedEvent& event) { changes.push_back(event); });
        bus.subscribeToTypeCallback<VpnDisconnectionCompletedEvent>(
            [this](const VpnDisconnectionCompletedEvent&) { ++disconnectionsCompleted; });
        VpnStateCallbacks callbacks;
        callbacks.updateConnectionState = [this](VpnConnectionState state) {
            runtime.connectionState = state;
        };
        callbacks.cancelConnectionTimeout = [this] { ++timeoutCancels; };
        VpnStateControllerSetup setup;
        setup.clock = &clock;
        setup.store = &store;
        // A 30ms recheck lets a deferred disconnect be seen pending and then resolved in real
        // time.
        setup.timings.hysteresis.deferredRecheck = 30ms;
        setup.timings.errorFollowUp = 10ms;
        controller =
            std::make_unique<VpnStateController>(callbacks, bus, locks, platform, runtime, setup);
    }

    // Defaults to the plugin origin; sync and hysteresis origins pass through different gates.
    void apply(const QStringList& stages, const QString& origin = QStringLiteral("plugin"))
    {
        for (const auto& stage : stages)
            controller->handleVpnStateChange(stage, origin);
    }

    QStringList appliedStages() const
    {
        QStringList stages;
        for (const auto& change : changes)
            stages << change.newState();
        return stages;
    }

    test::FakeClock clock;
    UnifiedLockService locks{clock, {.lockLifetime = 1h, .actionTimeLimit = 1h}};
    test::VpnLockHolder held{locks};
    AppEventBus bus;
    test::FakePlatformVpnService platform;
    VpnRuntimeState runtime;
    VpnConnectionStateStore store;
    std::unique_ptr<VpnStateController> controller;
    std::vector<VpnStateChangedEvent> changes;
    int disconnectionsCompleted = 0;
    int timeoutCancels = 0;
    test::LogCapture logs;
};

TEST_F(VpnStateControllerTest, ReconnectStormIsCappedByHandshakeProgress)
{
    struct Case {
        QStringList stages;
        QString error;
    };
    const std::vector<Case> cases = {
        {{"connecting", "reconnect", "reconnect"}, "Server unreachable"},
        {{"connecting", "authenticating", "reconnect", "reconnect", "reconnect"},
         "VPN authentication failed. Please try again."},
    };
    for (const auto& c : cases) {
        // Only the runtime and platform call list are reset between cases; the controller, locks
        // and logs carry over.
        runtime = VpnRuntimeState();
        platform.calls.clear();
        apply(c.stages);
        ASSERT_TRUE(test::waitUntil([&] { return runtime.vpnState == "disconnected"; }))
            << c.error.toStdString();
        EXPECT_EQ(runtime.lastError, c.error);
        EXPECT_TRUE(platform.calls.contains("forceKillVpn")) << "the attempt was still in flight";
        // After the abort, the cycle counter and the progress flag are both back to their initial
        // values.
        EXPECT_EQ(runtime.reconnectCycleCount, 0);
        EXPECT_FALSE(runtime.handshakeProgressed);
    }
    EXPECT_TRUE(
        logs.contains("VPN reconnect storm aborted after 2 cycles (handshakeProgressed=false)"));
    EXPECT_TRUE(
        logs.contains("VPN reconnect storm aborted after 3 cycles (handshakeProgressed=true)"));
}

TEST_F(VpnStateControllerTest, SyncConnectedDuringSwitchIsIgnoredButPluginConnectedApplies)
{
    runtime.isSwitchingServer = true;
    apply({"connecting"});
    // During a switch a connected from the sync origin is ignored, while the same stage from the
    // plugin origin is applied.
    controller->handleVpnStateChange("connected", "sync");
    EXPECT_EQ(runtime.vpnState, "connecting");
    controller->handleVpnStateChange("connected", "plugin");
    EXPECT_EQ(runtime.vpnState, "connected");
    EXPECT_EQ(runtime.connectionState, VpnConnectionState::connected);
}

TEST_F(VpnStateControllerTest, SwitchMasksTransientErrorsWhileYoung)
{
    held.hold(kSwitch);
    apply({"connecting"});
    // Ten seconds into the switch the error is masked as a deferred disconnected. By 10 + 21 = 31s
    // the suppression has expired and the error is applied.
    clock.advance(10s);
    apply({"error"});
    EXPECT_EQ(runtime.vpnState, "connecting") << "masked into a deferred disconnected";
    ASSERT_TRUE(controller->isDeferredDisconnectPending());
    ASSERT_TRUE(test::waitUntil([&] { return !controller->isDeferredDisconnectPending(); }));
    // The deferred disconnect resolved, but the switch lock is still held, so the stage stays
    // connecting.
    EXPECT_EQ(runtime.vpnState, "connecting") << "the switch is still in flight";

    clock.advance(21s);
    apply({"error"});
    EXPECT_EQ(runtime.vpnState, "error");
    EXPECT_TRUE(
        logs.contains("Server switch error suppression expired after 31s — surfacing error"));
}

TEST_F(VpnStateControllerTest, HardFailureTextIsNeverMaskedDuringSwitch)
{
    held.hold(kSwitch);
    apply({"connecting"});
    // Authentication failure text counts as a hard failure, so it is applied at once and no
    // deferral is started.
    runtime.lastError = "VPN authentication failed";
    apply({"error"});
    EXPECT_EQ(runtime.vpnState, "error");
    EXPECT_FALSE(controller->isDeferredDisconnectPending());
}

TEST_F(VpnStateControllerTest, DeferredDisconnectIsDiscardedWhileConnectRunsAndAppliedAfter)
{
    held.hold(kConnect);
    apply({"connecting", "disconnected"});
    // With the connect lock held, the disconnected is deferred, and after the 30ms recheck it is
    // discarded.
    ASSERT_TRUE(controller->isDeferredDisconnectPending());
    ASSERT_TRUE(test::waitUntil([&] { return !controller->isDeferredDisconnectPending(); }));
    EXPECT_EQ(runtime.vpnState, "connecting");
    EXPECT_TRUE(logs.contains(
        "Deferred disconnect discarded — connect still in progress (vpnState=connecting)"));

    // The same flap again, but the connect gives up before the re-examination.
    apply({"disconnected"});
    // Releasing the lock and clearing isConnecting before the recheck lets the deferred
    // disconnected apply. It is published with the hysteresis origin and counts as one completion.
    locks.releaseLock(kConnect);
    runtime.isConnecting = false;
    ASSERT_TRUE(test::waitUntil([&] { return runtime.vpnState == "disconnected"; }));
    EXPECT_EQ(changes.back().metadata().value("origin"), "hysteresis");
    EXPECT_EQ(disconnectionsCompleted, 1);
}

TEST_F(VpnStateControllerTest, ConnectedCancelsDeferredDisconnectAndHysteresisOriginIsSuppressed)
{
    held.hold(kConnect);
    apply({"connecting", "disconnected"});
    // A connected arriving while the disconnect is deferred cancels it.
    apply({"connected"});
    EXPECT_FALSE(controller->isDeferredDisconnectPending());

    held.hold(kConnect);
    apply({"connecting"});
    // A hysteresis-origin disconnected sent directly is suppressed while a connect is active.
    controller->handleVpnStateChange("disconnected", "hysteresis");
    EXPECT_EQ(runtime.vpnState, "connecting");
    EXPECT_TRUE(
        logs.contains("Suppressing disconnect during active connect (origin=hysteresis "
                      "vpnState=connecting connectionState=VpnConnectionState.connecting)"));
}

TEST_F(VpnStateControllerTest, DisconnectedWhileAuthenticatingBecomesAuthFailure)
{
    held.hold(kConnect);
    // Losing the tunnel while authenticating becomes an "Authentication failed" error followed by
    // disconnected. It force-kills the engine, releases the connect lock and counts one
    // completion.
    apply({"connecting", "authenticating", "disconnected"});
    ASSERT_TRUE(test::waitUntil([&] { return runtime.vpnState == "disconnected"; }));
    EXPECT_EQ(runtime.lastError, "Authentication failed");
    EXPECT_EQ(appliedStages().mid(appliedStages().size() - 2),
              QStringList({"error", "disconnected"}));
    EXPECT_TRUE(platform.calls.contains("forceKillVpn"));
    EXPECT_FALSE(locks.isOperationActive(kConnect));
    EXPECT_EQ(disconnectionsCompleted, 1);
}

TEST_F(VpnStateControllerTest, PlatformAuthFailureFailsTheConnectFast)
{
    controller->setupListeners();
    held.hold(kConnect);
    platform.emitStage("connecting");
    // The platform's auth_failed stage maps to the same text in lastError and errorMessage and
    // ends in error then disconnected, without ever reaching connected.
    platform.emitStage("error: auth_failed");
    // The stages arrive later, from the event loop; the runtime starts out disconnected.
    ASSERT_TRUE(test::waitUntil([&] { return appliedStages().endsWith("disconnected"); }));
    EXPECT_EQ(runtime.lastError, "VPN authentication failed");
    EXPECT_EQ(runtime.errorMessage, "VPN authentication failed");
    EXPECT_EQ(appliedStages().first(), "connecting");
    EXPECT_EQ(appliedStages().mid(appliedStages().size() - 2),
              QStringList({"error", "disconnected"}));
    EXPECT_FALSE(appliedStages().contains("connected"));
}

TEST_F(VpnStateControllerTest, RepeatedConnectedPublishesOneChange)
{
    // The repeated connected is not republished, and the store snapshot follows the applied state.
    apply({"connecting", "connected", "connected"});
    EXPECT_EQ(appliedStages(), QStringList({"connecting", "connected"}));
    EXPECT_EQ(store.snapshot().vpnState, "connected");
    EXPECT_EQ(changes.back().metadata().value("connectionState"), "VpnConnectionState.connected");
}

TEST_F(VpnStateControllerTest, OneDisconnectionCompletedEventPerCycle)
{
    // The second disconnected in a row adds no completion; a new cycle adds one more.
    apply({"connecting", "connected", "disconnecting", "disconnected", "disconnected"});
    EXPECT_EQ(disconnectionsCompleted, 1);
    apply({"connecting", "connected", "disconnecting", "disconnected"});
    EXPECT_EQ(disconnectionsCompleted, 2);
}

TEST_F(VpnStateControllerTest, GatesDropLateAndUnaskedStages)
{
    apply({"connecting", "connected", "prepare"});
    // A prepare while connected is dropped. A disconnected to connected jump is outside the legal
    // table but is still applied.
    EXPECT_EQ(runtime.vpnState, "connected") << "prepare while connected is dropped";

    apply({"disconnected", "connected"});
    EXPECT_EQ(runtime.vpnState, "connected") << "not in the legal table, applied anyway";

    runtime = VpnRuntimeState();
    // A connect cancel request makes the controller drop the next connecting.
    runtime.connectCancelRequested = true;
    apply({"connecting"});
    EXPECT_EQ(runtime.vpnState, "disconnected") << "connecting after a cancel is dropped";

    runtime = VpnRuntimeState();
    // With the connect lock held, a disconnecting that was never requested is ignored.
    held.hold(kConnect);
    apply({"connecting", "disconnecting"});
    EXPECT_EQ(runtime.vpnState, "connecting") << "a disconnecting nobody asked for is ignored";
}

TEST_F(VpnStateControllerTest, UnknownStageIsAppliedAsTunnelFailure)
{
    controller->setupListeners();
    // An unrecognised stage is logged and applied as a tunnel failure error.
    platform.emitStage("Foo");
    ASSERT_TRUE(test::waitUntil([&] { return runtime.vpnState == "error"; }));
    EXPECT_EQ(runtime.lastError, "OpenVPN tunnel failure");
    EXPECT_TRUE(logs.contains("Platform stage unrecognized (forwarding anyway): Foo"));
}

TEST_F(VpnStateControllerTest, SoftErrorDuringSwitchEndsDisconnectedWithoutForceKill)
{
    held.hold(kSwitch);
    held.hold(kConnect);
    apply({"connecting"});
    // A soft error while both switch and connect locks are held ends straight in disconnected.
    // There is no error stage, no force kill and no pending follow-up.
    test::runTask(controller->handleConnectionError(QStringLiteral("TLS handshake stalled")));
    EXPECT_EQ(runtime.vpnState, "disconnected");
    EXPECT_FALSE(appliedStages().contains("error"));
    EXPECT_FALSE(platform.calls.contains("forceKillVpn"));
    EXPECT_FALSE(controller->isErrorFollowUpPending());
}

TEST_F(VpnStateControllerTest, SecondErrorDuringForceKillOnlyRecordsHardText)
{
    held.hold(kConnect);
    apply({"connecting"});
    // The gate keeps forceKillVpn from finishing, so the first error handling stays suspended
    // mid-kill.
    platform.forceKillGate.emplace();
    auto first =
        test::launch(controller->handleConnectionError(QStringLiteral("Connection timeout")));
    test::drainEvents();
    // lastError is cleared so the check below shows the second call writes it.
    runtime.lastError.reset();
    test::runTask(controller->handleConnectionError(QStringLiteral("Server unreachable")));
    EXPECT_EQ(runtime.lastError, "Server unreachable");
    // While the first kill is pending, the second error records its hard text without starting
    // another kill. The error stage appears only after the gate completes.
    EXPECT_EQ(platform.calls.count("forceKillVpn"), 1);
    EXPECT_FALSE(appliedStages().contains("error")) << "the first pass waits for the kill";
    platform.forceKillGate->complete();
    ASSERT_TRUE(test::waitUntil([&] { return first.isCompleted(); }));
    EXPECT_TRUE(appliedStages().contains("error"));
}

TEST_F(VpnStateControllerTest, StatusAndSwitchEventsUpdateTheRuntime)
{
    controller->setupListeners();
    std::vector<qint64> metrics;
    bus.subscribeToTypeCallback<ConnectionMetricsEvent>(
        [&](const ConnectionMetricsEvent& event) { metrics.push_back(event.bytesIn()); });
    // The status strings are parsed into bytesIn, and the value is republished as a
    // ConnectionMetricsEvent.
    platform.emitStatus({VpnStatus("1024", "2048"), std::nullopt});
    bus.publish(VpnServerSwitchStartedEvent(std::nullopt, "de-1", "Germany"));
    bus.publish(ServerSelectionEvent(std::nullopt, "de-1", "Germany", "DE",
                                     {{"serverAlias", "Frankfurt"}}));
    // The switch event sets the switching flag and target id. The selection event fills
    // connectedServer with the alias from its metadata, and port 0 when none is given.
    ASSERT_TRUE(test::waitUntil([&] { return runtime.connectedServer.has_value(); }));
    EXPECT_EQ(runtime.bytesIn, 1024);
    EXPECT_EQ(metrics, std::vector<qint64>({1024}));
    EXPECT_TRUE(runtime.isSwitchingServer);
    EXPECT_EQ(runtime.switchTargetServerId, "de-1");
    EXPECT_EQ(runtime.connectedServer->alias, "Frankfurt");
    EXPECT_EQ(runtime.connectedServer->port, 0);

    controller->disposeListeners();
    // After disposeListeners, emitted stages no longer reach the controller, so the runtime stays
    // disconnected.
    platform.emitStage("connected");
    test::drainEvents();
    EXPECT_EQ(runtime.vpnState, "disconnected") << "nothing is heard after disposal";
}

} // namespace
} // namespace velmo
