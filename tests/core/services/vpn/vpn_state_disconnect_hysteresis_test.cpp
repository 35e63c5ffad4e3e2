/*
 * Checks how a reported VPN stage is classified while the tunnel may still be coming up. The
 * possible outcomes are proceed, defer to a timer, suppress, or treat as an authentication
 * failure. Each test sets flags on a VpnRuntimeState, holds named locks in a UnifiedLockService
 * driven by a fake clock, and calls the static evaluateDisconnected through the fixture helper.
 * The answer depends on the stage, the origin string, the held locks, any teardown flags, the
 * current vpnState and the error texts.
 */
#include "core/services/vpn/vpn_state_disconnect_hysteresis.h"

#include "core/services/vpn/vpn_runtime_state.h"
#include "core/services/vpn/vpn_lock_holder.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velmo {
namespace {

using Outcome = VpnDisconnectHysteresisOutcome;
using Hysteresis = VpnStateDisconnectHysteresis;

class VpnStateDisconnectHysteresisTest : public ::testing::Test {
protected:
    // Defaults to a disconnected stage from the plugin, the case most tests probe; the helper
    // takes origin first but passes stage first to evaluateDisconnected.
    Outcome evaluate(const QString& origin = QStringLiteral("plugin"),
                     const QString& stage = QStringLiteral("disconnected"))
    {
        return Hysteresis::evaluateDisconnected(locks, stage, origin, runtime);
    }

    test::FakeClock clock;
    // The 45 s lock lifetime outlasts the 30 s switch window probed below, so the change seen at
    // 30 s plus 1 ms comes from the window and not from the lock lapsing.
    UnifiedLockService locks{clock, {.lockLifetime = 45s, .actionTimeLimit = 1h}};
    test::VpnLockHolder held{locks};
    VpnRuntimeState runtime;
};

TEST_F(VpnStateDisconnectHysteresisTest, AppliesOtherStagesAndIdleDisconnectsAtOnce)
{
    // Any stage other than disconnected proceeds even while a connect is flagged.
    runtime.isConnecting = true;
    EXPECT_EQ(evaluate("plugin", "connected"), Outcome::proceed);
    EXPECT_EQ(evaluate("plugin", "error"), Outcome::proceed);

    runtime.isConnecting = false;
    EXPECT_EQ(evaluate(), Outcome::proceed);
    // With no lock held and no connecting flag there is no connecting intent, so a disconnect is
    // applied immediately.
    EXPECT_FALSE(Hysteresis::hasConnectingIntent(locks, runtime));
}

TEST_F(VpnStateDisconnectHysteresisTest, DefersThenSuppressesABlipDuringAConnect)
{
    runtime.isConnecting = true;
    // The first reports from plugin or sync are deferred, the later hysteresis re-check suppresses
    // the blip, and a connection_error origin always proceeds.
    EXPECT_EQ(evaluate("plugin"), Outcome::deferTimer);
    EXPECT_EQ(evaluate("sync"), Outcome::deferTimer);
    EXPECT_EQ(evaluate("hysteresis"), Outcome::suppress);
    EXPECT_EQ(evaluate("connection_error"), Outcome::proceed);
}

TEST_F(VpnStateDisconnectHysteresisTest, ATeardownInFlightAlwaysProceeds)
{
    held.hold("connect_vpn");
    // Held connect lock plus authenticating state would give authFailure on its own, so each
    // teardown flag is shown to override it.
    runtime.vpnState = QStringLiteral("authenticating");
    // Each flag is set alone and reset afterwards, so every pass tests exactly one teardown
    // reason, for both origins.
    for (bool* flag : {&runtime.isDisconnecting, &runtime.connectCancelRequested,
                       &runtime.isForceDisconnecting}) {
        *flag = true;
        EXPECT_EQ(evaluate(), Outcome::proceed);
        EXPECT_EQ(evaluate("hysteresis"), Outcome::proceed);
        *flag = false;
    }
}

TEST_F(VpnStateDisconnectHysteresisTest, UnderTheConnectLockAFailedSignInIsAnAuthFailure)
{
    held.hold("connect_vpn");
    // The connect lock alone gives connecting intent even though isConnecting is still false.
    EXPECT_TRUE(Hysteresis::hasConnectingIntent(locks, runtime));
    EXPECT_EQ(evaluate(), Outcome::deferTimer);

    runtime.vpnState = QStringLiteral("authenticating");
    // The same disconnect during authenticating becomes an auth failure, unless it came from a
    // connection error.
    EXPECT_EQ(evaluate(), Outcome::authFailure);
    EXPECT_EQ(evaluate("connection_error"), Outcome::proceed);

    runtime.vpnState = QStringLiteral("connecting");
    // In the connecting stage the error text decides: this message, with no lastError set, is
    // classed as an auth failure.
    runtime.errorMessage = QStringLiteral("Server unreachable");
    EXPECT_EQ(evaluate(), Outcome::authFailure);
    // The last error speaks first; the screen's text only when there is none.
    runtime.lastError = QStringLiteral("Connection reset");
    EXPECT_EQ(evaluate(), Outcome::deferTimer);
    runtime.lastError = QStringLiteral("VPN authentication failed");
    EXPECT_EQ(evaluate(), Outcome::authFailure);
}

TEST_F(VpnStateDisconnectHysteresisTest, ASwitchMasksBlipsForThirtySecondsInclusive)
{
    EXPECT_FALSE(Hysteresis::shouldSuppressSwitchTransientState(locks));
    held.hold("switch_server");
    EXPECT_TRUE(Hysteresis::hasConnectingIntent(locks, runtime));
    EXPECT_TRUE(Hysteresis::shouldSuppressSwitchTransientState(locks));
    EXPECT_EQ(evaluate(), Outcome::deferTimer);

    // Exactly 30 s after the switch lock was taken the window still holds, so the bound is
    // inclusive.
    clock.advance(30s);
    EXPECT_TRUE(Hysteresis::shouldSuppressSwitchTransientState(locks));
    EXPECT_EQ(evaluate("hysteresis"), Outcome::suppress);

    // One millisecond later the window is over and both the plugin and hysteresis origins proceed.
    clock.advance(1ms);
    EXPECT_FALSE(Hysteresis::shouldSuppressSwitchTransientState(locks));
    EXPECT_EQ(evaluate(), Outcome::proceed);
    EXPECT_EQ(evaluate("hysteresis"), Outcome::proceed);
}

TEST_F(VpnStateDisconnectHysteresisTest, NamesTheConnectingStages)
{
    for (const char* stage :
         {"connecting", "prepare", "wait_connection", "authenticating", "reconnect"})
        EXPECT_TRUE(Hysteresis::isConnectingStage(QString::fromLatin1(stage))) << stage;
    // Matching is exact and case-sensitive, so "Connecting" is not a connecting stage.
    for (const char* stage : {"connected", "disconnected", "paused", "error", "Connecting"})
        EXPECT_FALSE(Hysteresis::isConnectingStage(QString::fromLatin1(stage))) << stage;
}

} // namespace
} // namespace velmo
