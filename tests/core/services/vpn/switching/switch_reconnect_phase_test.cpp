/*
 * Drives the server switch's reconnect phase, its watchdog, its kickoff and its outer failure
 * recovery, and checks how each path ends the switch. A table of cases replays tunnel reactions
 * through SwitchReconnectPhase::run. Each case compares the thrown text, the start intents, the
 * last completion event and one log line, then checks that the screen, the loading state and the
 * switch id are cleared. Further tests cover the failover lease's requests, a user cancel, a
 * connect that lands on another server, and the watchdog's three-second stale-lock rule. The rest
 * cover the kickoff's release of lingering locks, the outer rescue, and how failure text is
 * classified.
 */
#include "core/services/vpn/switching/switch_failure_recovery.h"
#include "core/services/vpn/switching/switch_reconnect_kickoff.h"
#include "core/services/vpn/switching/switch_reconnect_phase.h"
#include "core/services/vpn/switching/switch_reconnect_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

// Gives a captured exception's text as a QString, for comparing with the expected thrown text and
// for the message shown when no error was expected.
QString textOf(const std::exception_ptr& error)
{
    return describeException(error);
}

// One table row, filled by positional aggregate initialisation, so field order matters and the two
// timings can only be overridden by trailing entries.
struct PhaseCase {
    const char* name;
    // Tunnel reactions listed per connect attempt; the two-reaction rows pair with two expected
    // intents.
    std::vector<TunnelReaction> reactions;
    // The thrown error's text; empty when the phase completes.
    QString thrown;
    // Start intents expected in order, e.g. switch then failover after an auth failure.
    QStringList intents;
    // Expected fields of the last completion event; completedError is nullopt on success and
    // "retry_failed" when the retry also fails.
    bool completedSuccess;
    QString completedServer;
    std::optional<QString> completedError;
    // A line the case is known by.
    QString log;
    // Only the baseline case polls the engine; only the time-out case gives up early, and its
    // engine is up before that whatever the lease's round trip takes.
    std::chrono::milliseconds baselinePoll = std::chrono::hours(1);
    // An hour on either timing keeps that path out of reach within a test run.
    std::chrono::milliseconds connectedWait = std::chrono::hours(1);
};

// Runs the shared fixture once per PhaseCase row.
class SwitchReconnectPhaseTest : public SwitchReconnectFixture,
                                 public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(SwitchReconnectPhaseTest, EndsTheSwitchAsTheTunnelAnswers)
{
    const PhaseCase& scenario = GetParam();
    // Reactions and timings go in before the context is built, so the phase sees them from its
    // first step.
    reactions.assign(scenario.reactions.begin(), scenario.reactions.end());
    parts.timings.baselinePoll = scenario.baselinePoll;
    parts.timings.connectedWait = scenario.connectedWait;
    auto context = switchAfterDisconnect();

    std::exception_ptr failure;
    // The phase may rethrow its final error; it is captured instead of failing the test, so the
    // end-state checks below still run.
    try {
        runTask(SwitchReconnectPhase(parts).run(context));
    } catch (...) {
        failure = std::current_exception();
    }

    // An empty thrown text means the phase must complete; if it threw anyway, the streamed text
    // shows why.
    if (scenario.thrown.isEmpty())
        EXPECT_FALSE(failure) << textOf(failure).toStdString();
    else
        EXPECT_EQ(textOf(failure), scenario.thrown);
    EXPECT_EQ(intents, scenario.intents);
    // Stops the test before back() is called on an empty list.
    ASSERT_FALSE(completed.empty());
    const VpnServerSwitchCompletedEvent& last = completed.back();
    EXPECT_EQ(last.success(), scenario.completedSuccess);
    EXPECT_EQ(last.newServerId(), scenario.completedServer);
    EXPECT_EQ(last.error(), scenario.completedError);
    EXPECT_TRUE(logs.contains(scenario.log)) << scenario.log.toStdString();

    // Every end leaves the screen idle and the run closed.
    EXPECT_FALSE(screen.maskActive);
    EXPECT_FALSE(screen.pulsing);
    EXPECT_FALSE(loading.isLoading(LoadingStateManager::connectionKey));
    EXPECT_FALSE(session->activeSwitchId);
    // A forced disconnect happens in exactly the rows that throw, e.g. denied twice and
    // unreachable, and in none that succeed.
    const bool forced = tunnel.disconnects.contains(QStringLiteral("force"));
    EXPECT_EQ(forced, !scenario.thrown.isEmpty());
    // On success the selected server and the saved ids follow the completed server, which is se-3
    // in the failover row.
    if (scenario.completedSuccess) {
        ASSERT_TRUE(screen.selected);
        EXPECT_EQ(screen.selected->id, scenario.completedServer);
        EXPECT_TRUE(savedIds.contains(scenario.completedServer));
    }
    // A connect that answers after the switch ended settles before the fixture goes.
    EXPECT_TRUE(waitUntil([&] { return !context->inFlight; }));
}

// The lambda at the end turns each row's name into the test's suffix; the baseline row sets a 5ms
// poll, and the time-out row sets 1h and then a 30ms wait.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, SwitchReconnectPhaseTest,
    ::testing::Values(
        PhaseCase{"connectedBeforeKickoffReturns",
                  {TunnelReaction::comesUp},
                  {},
                  {"switch"},
                  true,
                  "nl-2",
                  std::nullopt,
                  "SwitchToServer: Observed VpnStateChangedEvent → connected"},
        PhaseCase{"baselineSeesTheEngine",
                  {TunnelReaction::engineOnly},
                  {},
                  {"switch"},
                  true,
                  "nl-2",
                  std::nullopt,
                  "SwitchToServer: Baseline watcher detected connected → completing",
                  5ms},
        PhaseCase{"timeoutWithTheEngineConnected",
                  {TunnelReaction::engineOnlyAtOnce},
                  {},
                  {"switch"},
                  true,
                  "nl-2",
                  std::nullopt,
                  "SwitchToServer: Timeout hit, but baseline connected; treating as success",
                  1h,
                  30ms},
        PhaseCase{"otherServersFailureIgnored",
                  {TunnelReaction::otherServerFailsThenUp},
                  {},
                  {"switch"},
                  true,
                  "nl-2",
                  std::nullopt,
                  "SwitchToServer: Ignoring VpnConnectionCompletedEvent(failure) for non-target "
                  "serverId=de-1"},
        PhaseCase{"deniedRetriedOnceThenRethrown",
                  {TunnelReaction::denied, TunnelReaction::denied},
                  "Connection failed: denied",
                  {"switch", "switch"},
                  false,
                  "nl-2",
                  QStringLiteral("retry_failed"),
                  "SwitchToServer: Observed failure state denied"},
        PhaseCase{"deniedThenRetrySucceeds",
                  {TunnelReaction::denied, TunnelReaction::comesUp},
                  {},
                  {"switch", "switch"},
                  true,
                  "nl-2",
                  std::nullopt,
                  "✅ switchToServer: Retry/failover recovered — swallowing original error"},
        PhaseCase{"authFailureFailsOver",
                  {TunnelReaction::authFailed, TunnelReaction::comesUp},
                  {},
                  {"switch", "failover"},
                  true,
                  "se-3",
                  std::nullopt,
                  "🔁 switchToServer: auth_failed on previous target → failover to se-3 (Server "
                  "se-3)"},
        PhaseCase{"serverUnreachableIsTerminal",
                  {TunnelReaction::unreachable},
                  "Connection failed: Server unreachable",
                  {"switch"},
                  false,
                  "nl-2",
                  QStringLiteral("retry_failed"),
                  "🔁 switchToServer: Skipping retry after terminal failure (Connection failed: "
                  "Server unreachable)"}),
    [](const auto& param) { return std::string(param.param.name); });

// After auth_failed on nl-2, the second lease start asks with intent failover, the connect goes to
// se-3, nl-2 is demoted locally and the context's target moves to se-3.
TEST_F(SwitchReconnectFixture, TheFailoverLeaseAsksForTheAlternateWithIntentFailover)
{
    reactions = {TunnelReaction::authFailed, TunnelReaction::comesUp};
    auto context = switchAfterDisconnect();
    runTask(SwitchReconnectPhase(parts).run(context));

    // Recorded POST bodies to the lease start path, in order: the first attempt, then the
    // failover.
    const auto starts = standIn.requestsTo("POST", SessionLeaseStandIn::startPath());
    ASSERT_EQ(starts.size(), 2);
    EXPECT_EQ(starts[0].json()["start_intent"], "switch");
    EXPECT_EQ(starts[1].json()["start_intent"], "failover");
    // Counts the lease VPN's connect calls, so exactly two attempts reached it.
    ASSERT_EQ(leaseVpn()->connects.size(), 2u);
    EXPECT_EQ(leaseVpn()->connects[0].id, "nl-2");
    EXPECT_EQ(leaseVpn()->connects[1].id, "se-3");
    EXPECT_TRUE(listStore.isLocallyDemoted(QStringLiteral("nl-2")));
    EXPECT_EQ(context->target.id, "se-3");
    ASSERT_EQ(completed.size(), 1u);
    // One completion for the whole switch, carrying a zero duration.
    EXPECT_EQ(completed[0].duration(), std::chrono::microseconds(0));
}

// The cancel flag and user_cancel origin are set after the context is built but before run, so the
// phase stops before any start intent.
TEST_F(SwitchReconnectFixture, AUserCancelBeforeTheReconnectEndsTheSwitchWithoutConnecting)
{
    auto context = switchAfterDisconnect();
    tunnel.cancelRequested = true;
    tunnel.lastOrigin = QStringLiteral("user_cancel");
    runTask(SwitchReconnectPhase(parts).run(context));

    EXPECT_TRUE(intents.isEmpty());
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_FALSE(completed[0].success());
    EXPECT_EQ(completed[0].error(), "user_cancel");
    // The switch ends failed with the origin as its error, the context is marked aborted, and the
    // switch lock is released.
    EXPECT_TRUE(context->aborted);
    EXPECT_FALSE(locks.isOperationActive(VpnLockOperations::switchServer));
    EXPECT_FALSE(screen.maskActive);
    EXPECT_FALSE(session->activeSwitchId);
}

TEST_F(SwitchReconnectFixture, ConnectedToAnotherServerReportsTheServerActuallyConnected)
{
    // The service brought up se-3 although the switch asked for nl-2.
    auto context = switchAfterDisconnect();
    // A second connect facade whose seamless connect brings up se-3 whatever server it is given;
    // it is swapped into deps, so the phase connects through it.
    SwitchConnectFacadeParts other;
    other.locks = &locks;
    other.switchingTargetId = [this] { return screen.targetId; };
    other.isSignedIn = [] { return true; };
    other.store = &store;
    other.connectSeamless = [this](std::optional<VpnServer>, QList<VpnServer>, SessionStartIntent,
                                   QString) -> QCoro::Task<ConnectResult> {
        comeUp(QStringLiteral("se-3"));
        co_return ConnectResult::succeeded();
    };
    SwitchConnectFacade elsewhere(nullptr, other);
    deps.switchConnect = &elsewhere;
    runTask(SwitchReconnectPhase(parts).run(context));

    // The completion, the selection and the saved ids all follow the server that came up, not the
    // requested nl-2.
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_TRUE(completed[0].success());
    EXPECT_EQ(completed[0].newServerId(), "se-3");
    EXPECT_EQ(screen.selected->id, "se-3");
    EXPECT_EQ(savedIds, (QStringList{"se-3"}));
}

// The watchdog's look 1 s after the kickoff, with the engine idle and a connect lock left.
struct StaleLockCase {
    const char* name;
    // How far the fixture clock moves after the connect lock is taken, which the snapshot reports
    // as the lock's age.
    std::chrono::milliseconds lockAge;
    // The first connect finished without success; else it is still in flight.
    bool needsRetry;
    // Whether the watchdog should drop the lock and start one fresh connect.
    bool released;
};

class SwitchWatchdogTest : public SwitchReconnectFixture,
                           public ::testing::WithParamInterface<StaleLockCase> {};

// Trace: at exactly 3s the lock is not stale and stays; at 3500ms after a failed kickoff it is
// stale, so it is released and one intent follows; at 3500ms with the kickoff still running it
// stays and the skip line is logged.
TEST_P(SwitchWatchdogTest, ReleasesOnlyALockOlderThanThreeSecondsForAConnectThatNeedsARetry)
{
    const StaleLockCase& scenario = GetParam();
    auto context = switchAfterDisconnect();
    // Marks the seamless kickoff as begun; completing it with false records a first connect that
    // ended without success.
    context->beginSeamlessKickoff();
    if (scenario.needsRetry)
        context->completeSeamlessKickoff(false);
    holder.hold(VpnLockOperations::connectVpn);
    clock.advance(scenario.lockAge);

    // The snapshot holds the boundary on its own: a lock is stale only when its age is strictly
    // above three seconds.
    const SwitchReconnectEngineLocks snapshot = SwitchReconnectEngineLocks::read(tunnel, locks);
    EXPECT_EQ(snapshot.connectLockAge, scenario.lockAge);
    EXPECT_EQ(snapshot.staleConnectLock(), scenario.lockAge > 3s);

    Completer<void> connected;
    SwitchReconnectWatchdog(parts).runPostKickoffCheck(connected, context);
    if (scenario.released) {
        // The release starts a connect asynchronously, so wait for it to settle before reading the
        // locks and intents.
        EXPECT_TRUE(waitUntil([&] { return !context->inFlight; }));
    }

    EXPECT_EQ(locks.isOperationActive(VpnLockOperations::connectVpn), !scenario.released);
    EXPECT_EQ(intents.size(), scenario.released ? 1 : 0);
    if (scenario.lockAge > 3s && !scenario.needsRetry) {
        EXPECT_TRUE(logs.contains("SwitchToServer: skipping fallback kickoff — connect already "
                                  "started for switch"));
    }
}

// Cases sit on and just past the three-second boundary, plus one stale lock whose connect is still
// under way.
INSTANTIATE_TEST_SUITE_P(StaleLock, SwitchWatchdogTest,
                         ::testing::Values(StaleLockCase{"exactlyThreeSeconds", 3s, true, false},
                                           StaleLockCase{"threeAndAHalfSeconds", 3500ms, true,
                                                         true},
                                           StaleLockCase{"stillInFlight", 3500ms, false, false}),
                         [](const auto& param) { return std::string(param.param.name); });

// With the tunnel already connecting, the observation starts nothing. Once the tunnel is idle, it
// clears the cancel flag, starts one switch connect and marks the kickoff started.
TEST_F(SwitchReconnectFixture, TheObservationFindsAConnectUnderWayOrStartsTheMissingOne)
{
    auto context = switchAfterDisconnect();
    tunnel.connecting = true;
    SwitchReconnectWatchdog(parts).runKickoffObservation(context);
    EXPECT_TRUE(intents.isEmpty());

    tunnel.connecting = false;
    tunnel.cancelRequested = true; // left by the switch's own disconnect
    SwitchReconnectWatchdog(parts).runKickoffObservation(context);
    // The connect runs asynchronously; the checks below read its settled state.
    EXPECT_TRUE(waitUntil([&] { return !context->inFlight; }));
    EXPECT_FALSE(tunnel.cancelRequested);
    EXPECT_EQ(intents, (QStringList{"switch"}));
    EXPECT_TRUE(context->kickoffStarted);
}

TEST_F(SwitchReconnectFixture, TheKickoffReleasesLocksTheIdleEngineLeftAndConnectsOnce)
{
    struct Case {
        const char* operation;
        const char* log;
    };
    // One pass per lock kind; the expected log line names which lock lingered.
    for (const Case c :
         {Case{"connect_vpn", "SwitchToServer: HardReconnect → engine idle but lingering locks "
                              "present (CONNECT=true DISCONNECT=false)"},
          Case{"disconnect_vpn", "SwitchToServer: HardReconnect → engine idle but lingering "
                                 "locks present (CONNECT=false DISCONNECT=true)"}}) {
        SCOPED_TRACE(c.operation);
        const QString operation = QString::fromLatin1(c.operation);
        // Cleared so each pass counts only its own connect.
        intents.clear();
        // Takes the lock as a leftover the idle engine did not release.
        VpnLockHolder left(locks);
        left.hold(operation);
        ASSERT_TRUE(locks.isOperationActive(operation));
        auto context = switchAfterDisconnect();
        Completer<void> connected;
        // run answers true when a connect is under way.
        const bool underWay = runTask(SwitchReconnectKickoff(parts).run(context, connected));
        EXPECT_TRUE(waitUntil([&] { return !context->inFlight; }));

        EXPECT_TRUE(underWay);
        EXPECT_TRUE(logs.contains(c.log));
        // The left lock is gone, and went before the connect, which a live one would have
        // kept from starting.
        EXPECT_FALSE(locks.isOperationActive(operation));
        EXPECT_EQ(intents, (QStringList{"switch"}));
        ASSERT_FALSE(leaseVpn()->connects.empty());
        EXPECT_EQ(leaseVpn()->connects.back().id, "nl-2");
        // The duplicate-kickoff line is logged, yet intents still holds one entry, so a second
        // kickoff in the same run started no connect.
        EXPECT_TRUE(logs.contains("SwitchToServer: Connect kickoff already started earlier — "
                                  "skipping duplicate kickoff"));
        // Drops the switch lock this pass's switch holds, so the next pass starts without it.
        locks.releaseLock(VpnLockOperations::switchServer);
    }
}

struct RecoveryCase {
    const char* name;
    // Whether a switch id is still set when recovery runs.
    bool activeSwitch;
    // The tunnel's last origin; "user" marks a switch the user ended.
    QString lastOrigin;
    bool rescued;
};

class SwitchOuterRecoveryTest : public SwitchReconnectFixture,
                                public ::testing::WithParamInterface<RecoveryCase> {};

// Trace: with no switch id, or with origin "user", the original error is rethrown and the tunnel
// is asked into disconnected; only an active switch with origin server_switch reconnects once and
// succeeds.
TEST_P(SwitchOuterRecoveryTest, RescuesOnlyAnActiveSwitchNotEndedByTheUser)
{
    const RecoveryCase& scenario = GetParam();
    // Puts the screen mid-switch, with nl-2 selected and the switching mask up.
    screen.selected = server("nl-2");
    screen.startSwitchingMask(QStringLiteral("nl-2"), QStringLiteral("Server nl-2"));
    if (scenario.activeSwitch)
        session->activeSwitchId = QStringLiteral("1000-nl-2");
    tunnel.lastOrigin = scenario.lastOrigin;
    const auto error = std::make_exception_ptr(std::runtime_error("Connection failed: error"));

    std::exception_ptr failure;
    try {
        runTask(SwitchOuterRecovery(parts).handleSwitchFailure(server("nl-2"), error));
    } catch (...) {
        failure = std::current_exception();
    }

    EXPECT_EQ(intents.size(), scenario.rescued ? 1 : 0);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].success(), scenario.rescued);
    EXPECT_FALSE(screen.pulsing);
    if (scenario.rescued) {
        EXPECT_FALSE(failure);
        EXPECT_FALSE(session->activeSwitchId);
        EXPECT_FALSE(screen.maskActive);
    } else {
        // The very same exception pointer comes back, and its text becomes the completion's error.
        EXPECT_EQ(failure, error);
        EXPECT_EQ(completed[0].error(), "Connection failed: error");
        EXPECT_EQ(requestedStates, (QStringList{"disconnected"}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rescue, SwitchOuterRecoveryTest,
    ::testing::Values(RecoveryCase{"noSwitchLeft", false, "server_switch", false},
                      RecoveryCase{"userDisconnected", true, "user", false},
                      RecoveryCase{"rescueConnects", true, "server_switch", true}),
    [](const auto& param) { return std::string(param.param.name); });

// With the engine already up when recovery runs, even a timeout error ends as a successful switch,
// and no further connect is made.
TEST_F(SwitchReconnectFixture, TheRecoveryCountsATunnelUpByThenAsALateSuccess)
{
    session->activeSwitchId = QStringLiteral("1000-nl-2");
    tunnel.engineConnected = true;
    runTask(SwitchOuterRecovery(parts).handleSwitchFailure(
        server("nl-2"), std::make_exception_ptr(std::runtime_error("Operation timed out"))));

    EXPECT_TRUE(intents.isEmpty());
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_TRUE(completed[0].success());
    EXPECT_FALSE(session->activeSwitchId);
}

// The second case shows precedence: text that names both an authentication failure and a timeout
// classes as authentication. The mixed-case inputs match, and other failures such as denied count
// as retryable.
TEST(SwitchFailureClassTest, ReadsTheClassFromTheErrorText)
{
    const auto classOf = [](const char* text) {
        return classifySwitchFailure(std::make_exception_ptr(std::runtime_error(text)));
    };
    EXPECT_EQ(classOf("Connection failed: AUTH_FAILED"), SwitchFailureClass::authentication);
    EXPECT_EQ(classOf("Authentication failed; connection timeout"),
              SwitchFailureClass::authentication);
    EXPECT_EQ(classOf("Connection Timeout"), SwitchFailureClass::terminal);
    EXPECT_EQ(classOf("server unreachable"), SwitchFailureClass::terminal);
    EXPECT_EQ(classOf("Connection failed: denied"), SwitchFailureClass::retryable);
}

} // namespace
} // namespace velmo::test
