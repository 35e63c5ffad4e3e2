/*
 * Exercises the handlers that react to disconnected, error and connected stages, with a real lock
 * service, event bus and switch publisher. The fixture counts disconnection and switch-completion
 * events through bus subscriptions made in its constructor, then checks locks and runtime flags
 * after each handler call. Two further tests cover UnifiedVpnUiBridge, which escalates critical
 * engine error texts, and UnifiedVpnStateProgression, which reacts to the tap adapter becoming
 * ready while disconnected.
 */
#include "core/services/vpn/vpn_state_phase_handlers.h"

#include "core/events/app_event_bus.h"
#include "core/models/disconnect_origin.h"
#include "core/services/vpn/switching/switch_event_publisher.h"
#include "core/services/vpn/unified_vpn_state_progression.h"
#include "core/services/vpn/unified_vpn_ui_bridge.h"
#include "core/services/vpn/vpn_lock_holder.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/services/vpn/vpn_runtime_state.h"
#include "support/capture.h"
#include "support/fake_clock.h"
#include "support/fake_platform_vpn_service.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velmo {
namespace {

// Uses the same operation names the handlers check, so locks held here are the ones the handlers
// see and release.
const QString kConnect = VpnLockOperations::connectVpn;
const QString kSwitch = VpnLockOperations::switchServer;

class VpnStatePhaseHandlersTest : public ::testing::Test {
protected:
    VpnStatePhaseHandlersTest()
    {
        // Subscribed in the constructor so events published by any handler call in a test are
        // counted.
        bus.subscribeToTypeCallback<VpnDisconnectionCompletedEvent>(
            [this](const VpnDisconnectionCompletedEvent&) { ++disconnectionsCompleted; });
        bus.subscribeToTypeCallback<VpnServerSwitchCompletedEvent>(
            [this](const VpnServerSwitchCompletedEvent& event) {
                switchesCompleted.push_back(event);
            });
    }

    // Only the switch publisher hook is set; every other hook keeps its default.
    static VpnPhaseHooks hooksWith(SwitchEventPublisher& switches)
    {
        VpnPhaseHooks hooks;
        hooks.switchPublisher = &switches;
        return hooks;
    }

    test::FakeClock clock;
    // A one-hour lifetime keeps held locks alive for the whole test; the clock is never advanced
    // here.
    UnifiedLockService locks{clock, {.lockLifetime = 1h, .actionTimeLimit = 1h}};
    test::VpnLockHolder held{locks};
    AppEventBus bus;
    VpnRuntimeState runtime;
    // This test's own: the process's publisher keeps its last event, and drops a repeat within
    // its window.
    SwitchEventPublisher switches{&bus, clock,
                                  [](std::optional<qint64>, std::optional<QString>, bool,
                                     QString) -> QCoro::Task<void> { co_return; }};
    // switches is declared above handlers, so it is fully constructed before its address is handed
    // over; the callbacks are defaults and the extra callback does nothing.
    VpnStatePhaseHandlers handlers{
        runtime, locks, bus, VpnStateCallbacks(), [] {}, hooksWith(switches), clock};
    int disconnectionsCompleted = 0;
    std::vector<VpnServerSwitchCompletedEvent> switchesCompleted;
    test::LogCapture logs;
};

TEST_F(VpnStatePhaseHandlersTest, DisconnectedUnderTheConnectLockTearsDownOnlyForTheUser)
{
    held.hold(kConnect);
    runtime.isConnecting = true;
    // With no disconnect origin recorded, the drop is treated as a platform flap: the connect
    // lock, the connecting flag and the event count are untouched.
    handlers.handleDisconnected();
    EXPECT_TRUE(locks.isOperationActive(kConnect)) << "a platform flap: the connect decides";
    EXPECT_TRUE(runtime.isConnecting);
    EXPECT_EQ(disconnectionsCompleted, 0);

    // A user-cancel origin makes the same call tear down: the lock is released, isConnecting
    // cleared and one completion event published.
    runtime.lastDisconnectOrigin = DisconnectOrigin::userCancel;
    handlers.handleDisconnected();
    EXPECT_FALSE(locks.isOperationActive(kConnect));
    EXPECT_FALSE(runtime.isConnecting);
    EXPECT_EQ(disconnectionsCompleted, 1);
}

TEST_F(VpnStatePhaseHandlersTest, DisconnectedDuringSwitchKeepsTheTeardownFlags)
{
    // Both flags are set again before each pass, so the false pass shows they are cleared when no
    // switch is running and kept while one is.
    for (const bool switching : {true, false}) {
        runtime.isSwitchingServer = switching;
        runtime.connectCancelRequested = true;
        runtime.isForceDisconnecting = true;
        handlers.handleDisconnected();
        EXPECT_EQ(runtime.connectCancelRequested, switching);
        EXPECT_EQ(runtime.isForceDisconnecting, switching);
    }
}

TEST_F(VpnStatePhaseHandlersTest, ErrorDuringSwitchIsLeftToTheSwitchUnlessHard)
{
    struct Case {
        const char* error;
        bool handled;
    };
    // "Server unreachable" counts as a hard error and is handled even during a switch; the softer
    // wording is left to the switch, keeping the connect lock and flag.
    for (const Case c :
         {Case{"Server unreachable", true}, Case{"server may be unreachable", false}}) {
        // A fresh switch lock holder per pass, and both locks are released at the end of each
        // pass, so the second case starts without locks.
        test::VpnLockHolder switchLock(locks);
        switchLock.hold(kSwitch);
        held.hold(kConnect);
        runtime.isConnecting = true;
        runtime.lastError = QString::fromLatin1(c.error);
        handlers.handleError();
        EXPECT_EQ(runtime.isConnecting, !c.handled) << c.error;
        EXPECT_EQ(locks.isOperationActive(kConnect), !c.handled) << c.error;
        locks.releaseLock(kConnect);
        locks.releaseLock(kSwitch);
    }
}

TEST_F(VpnStatePhaseHandlersTest, ConnectedUnderTheSwitchLockCompletesThatSwitch)
{
    held.hold(kSwitch);
    held.hold(kConnect);
    runtime.isSwitchingServer = true;
    // No other server id is given, so the completion event must report this switch target as the
    // new server.
    runtime.switchTargetServerId = QStringLiteral("phase-fallback-target");
    handlers.handleConnected();
    ASSERT_EQ(switchesCompleted.size(), 1u);
    EXPECT_TRUE(switchesCompleted[0].success());
    EXPECT_EQ(switchesCompleted[0].newServerId(), "phase-fallback-target");
    EXPECT_FALSE(locks.isOperationActive(kSwitch)) << "the switch's completion was published";
    EXPECT_FALSE(locks.isOperationActive(kConnect));
}

TEST(UnifiedVpnUiBridgeTest, CriticalEngineErrorsEscalateUnlessAlreadyInError)
{
    struct Case {
        const char* text;
        VpnConnectionState state;
        bool escalates;
    };
    // Critical texts escalate while connecting or connected, but not when the state is already
    // error; a non-critical text never escalates.
    const std::vector<Case> cases = {
        {"TAP adapter not found", VpnConnectionState::connecting, true},
        {"ROUTE ADD FAILED: exit 2", VpnConnectionState::connected, true},
        {"TAP adapter not found", VpnConnectionState::error, false},
        {"Peer connection initiated", VpnConnectionState::connecting, false},
    };
    for (const auto& c : cases) {
        VpnRuntimeState runtime;
        QStringList errors;
        // The escalation callback records each error and returns a finished task; the state getter
        // feeds the case's connection state.
        UnifiedVpnUiBridge bridge(
            runtime,
            [&](QString error) {
                errors << error;
                return test::readyTask();
            },
            [&] { return c.state; });
        bridge.updateErrorState(QString::fromLatin1(c.text));
        // The text is stored in both lastError and errorMessage whether or not it escalates.
        EXPECT_EQ(runtime.lastError, QString::fromLatin1(c.text));
        EXPECT_EQ(runtime.errorMessage, QString::fromLatin1(c.text));
        EXPECT_EQ(errors.size(), c.escalates ? 1 : 0) << c.text;
    }
}

// Only a connect in flight moves on: a device that stays up after a failed connect does not.
TEST(UnifiedVpnStateProgressionTest, TapReadyWhileDisconnectedMovesOnlyTheConnectionState)
{
    struct Case {
        const char* name;
        bool cancelled;
        bool connectLock;
        bool moves;
    };
    // Only a held connect lock with no cancel request moves the connection state to connecting;
    // the other two cases leave it disconnected.
    const Case cases[] = {
        {"connect in flight", false, true, true},
        {"connect cancelled", true, true, false},
        {"no connect", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool cancelled = c.cancelled;
        test::FakeClock clock;
        UnifiedLockService locks{clock, {.lockLifetime = 1h, .actionTimeLimit = 1h}};
        test::VpnLockHolder held{locks};
        if (c.connectLock)
            held.hold(kConnect);
        test::FakePlatformVpnService platform;
        VpnRuntimeState runtime;
        runtime.connectCancelRequested = cancelled;
        QStringList stages;
        // The stage callback collects stages, the state callback writes into the runtime, and the
        // last callback yields a finished task with true.
        UnifiedVpnStateProgression progression(
            runtime, locks, platform,
            [&](const QString& stage, const QString&) { stages << stage; },
            [&](VpnConnectionState state) { runtime.connectionState = state; }, [] {},
            [] { return test::readyTask(true); });
        test::runTask(progression.handleTapAdapterReady());
        EXPECT_EQ(runtime.connectionState,
                  c.moves ? VpnConnectionState::connecting : VpnConnectionState::disconnected);
        // vpnState stays disconnected and no stage is reported in any case; only connectionState
        // may change.
        EXPECT_EQ(runtime.vpnState, "disconnected");
        EXPECT_TRUE(stages.isEmpty());
    }
}

} // namespace
} // namespace velmo
