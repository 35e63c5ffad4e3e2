/*
 * Tests VpnRuntimeConnectionDuration, which keeps the connected-time count in VpnRuntimeState as
 * accumulatedConnectionTime plus a running slice started at connectedAt. The fixture's apply
 * copies the stage handlers: it records the previous and current stage and the mapped connection
 * state, then calls the duration method for that kind of stage. This makes each scenario a stage
 * sequence between FakeClock advances. Whether a count survives a stage depends on
 * shouldPreserveConnectionSessionTimer, which reads the stage pair and the locks taken through
 * VpnLockHolder.
 */
#include "core/services/vpn/vpn_runtime_connection_duration.h"

#include "core/models/vpn_stage_transitions.h"
#include "core/services/vpn/vpn_lock_holder.h"
#include "core/services/vpn/vpn_runtime_state.h"
#include "core/services/vpn/vpn_state_disconnect_hysteresis.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velmo {
namespace {

// Applies stages to the runtime as the phase handlers do, so the scenarios read as the
// tunnel's life.
class VpnRuntimeConnectionDurationTest : public ::testing::Test {
protected:
    void apply(const QString& stage)
    {
        // previousVpnState is written before vpnState because shouldPreserveConnectionSessionTimer
        // reads the pair.
        runtime.previousVpnState = runtime.vpnState;
        runtime.vpnState = stage;
        // The connection state is set before any duration call, because the reported value is zero
        // outside connected and paused.
        runtime.connectionState = mapVpnStateToConnectionState(stage);
        if (VpnStateDisconnectHysteresis::isConnectingStage(stage)) {
            // A connecting stage restarts the count from zero, unless the stage pair or a held
            // lock marks it as a continuation.
            if (!duration.shouldPreserveConnectionSessionTimer(locks))
                duration.resetConnectionSessionTimer();
        } else if (stage == VpnStage::connected) {
            // The connection state is already connected here.
            duration.beginConnectionSession(runtime.connectedAt.has_value() ||
                                            duration.shouldPreserveConnectionSessionTimer(locks));
        } else if (stage == VpnStage::paused) {
            // A pause folds the running slice into accumulatedConnectionTime and leaves
            // connectedAt empty.
            duration.commitActiveConnectionSlice();
        } else if (stage == VpnStage::disconnected) {
            // A disconnect keeps the accumulated time only when the timer is preserved, as during
            // a held server switch.
            duration.endConnectionSession(duration.shouldPreserveConnectionSessionTimer(locks));
        } else if (stage == VpnStage::error) {
            // An error ends the session without preserving, whatever locks are held.
            duration.endConnectionSession(false);
        }
    }

    std::chrono::milliseconds value() const { return duration.connectionDurationAsDuration(); }

    test::FakeClock clock;
    UnifiedLockService locks{clock, {.lockLifetime = 45s, .actionTimeLimit = 1h}};
    test::VpnLockHolder held{locks};
    VpnRuntimeState runtime;
    VpnRuntimeConnectionDuration duration{runtime, clock};
};

TEST_F(VpnRuntimeConnectionDurationTest, AnEngineReconnectContinuesTheCount)
{
    apply("connecting");
    apply("connected");
    // Timeline: 90s connected, 5s in reconnect, then 5s connecting. Both steps continue the
    // session, so 90 + 5 + 5 reads as 100s.
    clock.advance(90s);
    EXPECT_EQ(value(), 90s);

    apply("reconnect");
    clock.advance(5s);
    apply("connecting");
    clock.advance(5s);
    apply("connected");
    // The running slice went on through the reconnect.
    EXPECT_EQ(value(), 100s);
    clock.advance(1s);
    EXPECT_EQ(value(), 101s);
}

TEST_F(VpnRuntimeConnectionDurationTest, APauseHoldsTheValueAndConnectedContinuesFromIt)
{
    apply("connected");
    clock.advance(90s);
    // 90s is committed at the pause. The 60 paused seconds are not counted, and counting resumes
    // from 90 on connected.
    apply("paused");
    clock.advance(60s);
    EXPECT_EQ(value(), 90s);
    EXPECT_EQ(runtime.connectedAt, std::nullopt);

    apply("connected");
    EXPECT_EQ(value(), 90s);
    clock.advance(10s);
    EXPECT_EQ(value(), 100s);
}

TEST_F(VpnRuntimeConnectionDurationTest, ADisconnectOutsideASwitchResetsEverything)
{
    apply("connected");
    clock.advance(30s);
    // No lock is held, so the disconnect is not preserved, and both the start and the accumulated
    // time are cleared.
    apply("disconnecting");
    apply("disconnected");
    EXPECT_EQ(runtime.connectedAt, std::nullopt);
    EXPECT_EQ(runtime.accumulatedConnectionTime, 0ms);
    EXPECT_EQ(value(), 0ms);

    apply("connecting");
    apply("connected");
    clock.advance(2s);
    EXPECT_EQ(value(), 2s);
}

TEST_F(VpnRuntimeConnectionDurationTest, AServerSwitchKeepsTheCountAcrossTheTunnelChange)
{
    apply("connected");
    clock.advance(40s);
    // With the switch lock held, disconnected keeps the 40s. The 3s gap before the new connected
    // is not counted, so 40 + 5 reads as 45s.
    held.hold("switch_server");
    apply("disconnecting");
    apply("disconnected");
    EXPECT_EQ(runtime.accumulatedConnectionTime, 40s);
    clock.advance(3s);
    apply("connecting");
    apply("prepare");
    apply("connected");
    clock.advance(5s);
    EXPECT_EQ(value(), 45s);

    runtime.isSwitchingServer = true;
    EXPECT_TRUE(duration.isServerSwitchInProgress(locks));
}

TEST_F(VpnRuntimeConnectionDurationTest, AnErrorAlwaysStartsAgainFromZero)
{
    // The switch lock is held, yet the error still clears the count.
    held.hold("switch_server");
    apply("connected");
    clock.advance(20s);
    apply("error");
    EXPECT_EQ(runtime.accumulatedConnectionTime, 0ms);
    EXPECT_EQ(runtime.connectedAt, std::nullopt);
}

TEST_F(VpnRuntimeConnectionDurationTest, ASecondConnectedDoesNotMoveTheStart)
{
    apply("connected");
    const auto start = runtime.connectedAt;
    clock.advance(7s);
    // connectedAt is already set, so the second connected keeps the original start, and 7s is
    // read.
    apply("connected");
    EXPECT_EQ(runtime.connectedAt, start);
    EXPECT_EQ(value(), 7s);

    runtime.connectedAt.reset();
    // ensureConnectedClock fills connectedAt only when it is empty. Later calls do not move it, so
    // one second on it lies 1s in the past.
    duration.ensureConnectedClock();
    EXPECT_EQ(runtime.connectedAt, clock.now());
    duration.ensureConnectedClock();
    clock.advance(1s);
    duration.ensureConnectedClock();
    EXPECT_EQ(runtime.connectedAt, clock.now().addSecs(-1));
}

TEST_F(VpnRuntimeConnectionDurationTest, ReadsZeroOutsideConnectedAndPaused)
{
    // The running slice counts only while connected: 50 + 10 = 60s. When paused, or connected
    // without a start, only the stored 50s is read.
    runtime.accumulatedConnectionTime = 50s;
    runtime.connectedAt = clock.now().addSecs(-10);
    for (auto state : {VpnConnectionState::disconnected, VpnConnectionState::connecting,
                       VpnConnectionState::error, VpnConnectionState::unknown}) {
        runtime.connectionState = state;
        EXPECT_EQ(value(), 0ms) << vpnConnectionStateName(state).toStdString();
    }
    runtime.connectionState = VpnConnectionState::paused;
    EXPECT_EQ(value(), 50s);
    runtime.connectionState = VpnConnectionState::connected;
    EXPECT_EQ(value(), 60s);
    runtime.connectedAt.reset();
    EXPECT_EQ(value(), 50s);
}

TEST_F(VpnRuntimeConnectionDurationTest, MeasuresOnTheMonotonicClockWhileItCan)
{
    apply("connected");
    clock.advance(10s);
    // The system time is set back an hour: the running slice is not.
    clock.set(clock.now().addSecs(-3600));
    EXPECT_EQ(value(), 10s);

    // A start restored from an earlier run has only its wall time, and never counts back.
    runtime.connectedAtReading.reset();
    runtime.connectedAt = clock.now().addSecs(-4);
    EXPECT_EQ(value(), 4s);
    // A wall-time start in the future reads as zero, not as a negative duration.
    runtime.connectedAt = clock.now().addSecs(60);
    EXPECT_EQ(value(), 0ms);
}

TEST_F(VpnRuntimeConnectionDurationTest, PreservesTheTimerOnlyForContinuations)
{
    struct Case {
        QString previous;
        QString stage;
        bool preserve;
    };
    // No lock is held here, so only the stage pair decides. Moves between connecting-type stages
    // and back from connected or paused are continuations; starts from disconnected, error or
    // prepare-type stages are not.
    const std::vector<Case> cases{
        {"connecting", "reconnect", true},     {"reconnect", "connecting", true},
        {"connected", "connecting", true},     {"connected", "wait_connection", true},
        {"connected", "authenticating", true}, {"paused", "connected", true},
        {"disconnected", "connecting", false}, {"connected", "prepare", false},
        {"connecting", "connected", false},    {"error", "connecting", false},
    };
    for (const auto& c : cases) {
        runtime.previousVpnState = c.previous;
        runtime.vpnState = c.stage;
        EXPECT_EQ(duration.shouldPreserveConnectionSessionTimer(locks), c.preserve)
            << c.previous.toStdString() << " -> " << c.stage.toStdString();
    }
}

} // namespace
} // namespace velmo
