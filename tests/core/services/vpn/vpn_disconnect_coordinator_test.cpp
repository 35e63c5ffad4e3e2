/*
 * Drives the disconnect coordinator over a real lock service, a fake platform and recording
 * callbacks. The origin of a request decides whether the session lease is ended and how, whether a
 * pending connect is told to cancel, and what origin is recorded. Other tests cover the early
 * exits: a tunnel already down, a system request mid-handshake, and duplicate requests. A further
 * test checks that a forced stop stops the platform again when it still reports connected. Lease
 * ends and stage changes are kept as strings, so each test compares lists.
 */
#include "core/managers/unified_lock_service.h"
#include "core/models/disconnect_origin.h"
#include "core/services/vpn/optimized_connection_flow_service.h"
#include "core/services/vpn/vpn_disconnect_coordinator.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/services/vpn/vpn_runtime_state.h"
#include "support/capture.h"
#include "support/fake_platform_vpn_service.h"
#include "support/run_task.h"
#include "vpn_lock_holder.h"

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using State = VpnConnectionState;

class DisconnectCoordinatorTest : public ::testing::Test {
protected:
    DisconnectCoordinatorTest() : flow([] { return false; })
    {
        // Records the reason with a suffix showing whether awaitRemote was set. It returns a ready
        // task, so the disconnect never waits here.
        lease.endActive = [this](QString reason, bool awaitRemote) {
            leaseEnds << reason + (awaitRemote ? ":await" : ":detached");
            return readyTask();
        };
        VpnDisconnectCallbacks callbacks;
        // Reads the fake platform's flag, so tests set platform.connected to say whether the
        // tunnel is up.
        callbacks.isActuallyConnected = [this] { return platform.isConnected(); };
        callbacks.handleVpnStateChange = [this](const QString& stage, const QString&) {
            stages << stage;
            // Writing the stage back lets the coordinator see its own stage changes in runtime.
            runtime.vpnState = stage;
        };
        coordinator = std::make_unique<VpnDisconnectCoordinator>(runtime, locks, platform, flow,
                                                                 std::move(callbacks), lease);
    }

    // A tunnel that is up, as the application and the platform both see it.
    void tunnelUp()
    {
        // Resets runtime and clears every recording, so each loop case starts from the same
        // connected tunnel.
        runtime = VpnRuntimeState();
        runtime.connectionState = State::connected;
        runtime.vpnState = VpnStage::connected;
        platform.connected = true;
        platform.calls.clear();
        stages.clear();
        leaseEnds.clear();
    }

    VpnRuntimeState runtime;
    UnifiedLockService locks;
    FakePlatformVpnService platform;
    OptimizedConnectionFlowService flow;
    VpnSessionLeaseHooks lease;
    std::unique_ptr<VpnDisconnectCoordinator> coordinator;
    QStringList stages;
    QStringList leaseEnds;
    LogCapture logs;
};

TEST_F(DisconnectCoordinatorTest, TheOriginDecidesTheLeaseEndAndWhatIsRecorded)
{
    // origin is what disconnect receives, with nullopt for none. lease is the expected endActive
    // record, and empty means it was never called. cancels is the expected connectCancelRequested.
    // recorded is the expected lastDisconnectOrigin.
    struct Case {
        std::optional<QString> origin;
        bool force;
        bool connectLockHeld;
        QString lease;
        bool cancels;
        QString recorded;
    };
    const QString earlier = QStringLiteral("user");
    // User origins await the lease end, and "USER" shows the reason keeps its casing. Switches,
    // lease expiry and a service order end no lease. tap_adapter and no origin end it detached,
    // with no origin recorded as "unknown".
    const std::vector<Case> cases = {
        {QStringLiteral("user"), false, false, "user:await", true, "user"},
        {QStringLiteral("USER"), false, false, "USER:await", true, "USER"},
        {QStringLiteral("user_cancel"), false, false, "user_cancel:await", true, "user_cancel"},
        {QStringLiteral("server_switch"), false, false, "", true, "server_switch"},
        {QStringLiteral("failover_switch"), false, false, "", true, "failover_switch"},
        {QStringLiteral("tap_adapter"), false, false, "tap_adapter:detached", true, "tap_adapter"},
        {QStringLiteral("session_lease_expired"), true, false, "", true, "session_lease_expired"},
        {DisconnectOrigin::serviceOrder, true, false, "", true, DisconnectOrigin::serviceOrder},
        {std::nullopt, false, false, "unknown:detached", true, "unknown"},
        {QStringLiteral("force"), true, false, "force:await", true, "force"},
        // A connect's own clean-ups record nothing and leave the lease it took alone.
        {QStringLiteral("pre_connect"), true, false, "", false, earlier},
        {QStringLiteral("force"), true, true, "", false, earlier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin.value_or("(none)").toStdString() + (c.force ? " forced" : "") +
                     (c.connectLockHeld ? " under the connect lock" : ""));
        tunnelUp();
        // Seeding an earlier origin lets the last two cases show it is left unchanged.
        runtime.lastDisconnectOrigin = earlier;
        // Declared inside the loop, so each case starts with a fresh holder.
        VpnLockHolder held(locks);
        if (c.connectLockHeld)
            held.hold(VpnLockOperations::connectVpn);
        runTask(coordinator->disconnect(c.force, c.origin));
        EXPECT_EQ(leaseEnds.join(','), c.lease);
        EXPECT_EQ(runtime.connectCancelRequested, c.cancels);
        EXPECT_EQ(runtime.lastDisconnectOrigin, c.recorded);
        // Every case, even one that records nothing, passes through both stages and stops the
        // platform.
        EXPECT_EQ(stages, (QStringList{"disconnecting", "disconnected"}));
        EXPECT_TRUE(platform.calls.contains("stopVpn"));
    }
}

TEST_F(DisconnectCoordinatorTest, AnAlreadyDisconnectedTunnelOnlySyncsTheStage)
{
    // With the state already disconnected, only the stage is synced; no lease end and no stopVpn
    // follow.
    runtime.connectionState = State::disconnected;
    runTask(coordinator->disconnect(false, QStringLiteral("user")));
    EXPECT_EQ(stages, (QStringList{"disconnected"}));
    EXPECT_TRUE(leaseEnds.isEmpty());
    EXPECT_FALSE(platform.calls.contains("stopVpn"));
}

TEST_F(DisconnectCoordinatorTest, AMidHandshakeRequestOfTheSystemIsSuppressedWithoutCancelling)
{
    runtime.connectionState = State::connecting;
    runtime.isConnecting = true;
    // A tap_adapter request while connecting is logged and dropped before any stage change.
    runTask(coordinator->disconnect(false, QStringLiteral("tap_adapter")));
    EXPECT_TRUE(logs.contains(QStringLiteral(
        "Disconnect requested during connecting; origin=tap_adapter; suppressing to avoid race")));
    EXPECT_FALSE(runtime.connectCancelRequested)
        << "a cancelled wait would leave the tunnel it started to nobody";
    EXPECT_TRUE(stages.isEmpty());

    // The user's own request is carried out.
    runTask(coordinator->disconnect(false, QStringLiteral("user")));
    EXPECT_TRUE(runtime.connectCancelRequested);
    EXPECT_EQ(stages, (QStringList{"disconnecting", "disconnected"}));
}

TEST_F(DisconnectCoordinatorTest, ASecondOrdinaryRequestIsSkippedWhileOneRuns)
{
    tunnelUp();
    // Two duplicate guards are tested in turn: the runtime flag, then a held disconnectVpn lock,
    // each with its own log line.
    runtime.isDisconnecting = true;
    runTask(coordinator->disconnect(false, QStringLiteral("user")));
    EXPECT_TRUE(logs.contains(QStringLiteral("Already disconnecting; skipping duplicate request")));

    runtime.isDisconnecting = false;
    VpnLockHolder held(locks);
    held.hold(VpnLockOperations::disconnectVpn);
    runTask(coordinator->disconnect(false, QStringLiteral("user")));
    EXPECT_TRUE(logs.contains(
        QStringLiteral("Disconnection already in progress; skipping duplicate request")));
    EXPECT_TRUE(stages.isEmpty());

    // A forced one runs all the same.
    runTask(coordinator->disconnect(true, QStringLiteral("user")));
    EXPECT_EQ(stages, (QStringList{"disconnecting", "disconnected"}));
}

TEST_F(DisconnectCoordinatorTest, AForcedStopThatLeavesThePlatformUpStopsItOnceMore)
{
    tunnelUp();
    // The fake platform still reports connected after the first stopVpn, so the forced path stops
    // it twice and logs why.
    runTask(coordinator->disconnect(true, QStringLiteral("user")));
    EXPECT_EQ(platform.calls.count("stopVpn"), 2);
    EXPECT_TRUE(
        logs.contains(QStringLiteral("Platform still reports connected after forced stop")));
}

} // namespace
} // namespace velmo::test
