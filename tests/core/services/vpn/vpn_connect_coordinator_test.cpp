/*
 * Tests VpnConnectCoordinator end to end over the real lock and flow services, a fake platform and
 * a scripted profile source, with all delays cut to milliseconds. Callbacks append to `journal` in
 * call order, so tests assert which stages ran and in what sequence. ProfileScript decides what
 * each load returns and can hold a load on a gate, which lets a test act while a connect is in
 * flight via launch, waitUntil and outcomeOf. The platform's onStart hook writes the engine's
 * answer into the runtime record, which is how each test chooses success, failure or a hang.
 */
#include "core/managers/unified_lock_service.h"
#include "core/models/vpn_exceptions.h"
#include "core/services/vpn/optimized_connection_flow_service.h"
#include "core/services/vpn/vpn_connect_coordinator.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/services/vpn/vpn_runtime_state.h"
#include "support/capture.h"
#include "support/fake_platform_vpn_service.h"
#include "support/run_task.h"
#include "vpn_lock_holder.h"

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;
using State = VpnConnectionState;

// Contains auth-user-pass, so it needs a username and password unless a config token covers it;
// the certificate profile does not.
const QString kClientPasswordProfile = QStringLiteral("client\nremote x 1194\nauth-user-pass\n");
const QString kCertificateProfile = QStringLiteral("client\n<cert>\nx\n</cert>\n");

Server frankfurt()
{
    Server server;
    server.id = QStringLiteral("de-1");
    server.name = QStringLiteral("Frankfurt 1");
    server.alias = QStringLiteral("de-fra-1");
    server.country = QStringLiteral("Germany");
    return server;
}

// The same server as frankfurt except for id p-1 and source "partner".
Server partnerServer()
{
    Server server = frankfurt();
    server.id = QStringLiteral("p-1");
    server.source = QStringLiteral("partner");
    return server;
}

// What the profile source answers; a load may wait on a gate the test opens.
struct ProfileScript {
    QString profile = kCertificateProfile;
    QString username;
    QString password;
    // When set, each load waits on it; tests complete it to let the load go on.
    std::optional<Completer<void>> gate;
    // Each load appends the server id, with ":refresh" when the refresh flag was set.
    QStringList loads;
    QStringList freshDownloads;
    std::optional<QString> fresh = QStringLiteral("client\n<cert>\nfresh\n</cert>\n");
};

QCoro::Task<VpnConnectLoad> scriptedLoad(ProfileScript* script, Server server, bool refresh)
{
    // Recorded before waiting, so a test polling loads sees an attempt in flight while it is
    // gated.
    script->loads << server.id + (refresh ? ":refresh" : "");
    if (script->gate) {
        const Completer<void> gate = *script->gate;
        co_await gate.wait();
    }
    // The returned profile text is used both inside the VpnConfig and as the load's server config.
    VpnConnectLoad load{VpnConfig(server.name, script->username, script->password, script->profile,
                                  server.id, server.alias, server.country),
                        script->profile};
    co_return load;
}

QCoro::Task<std::optional<QString>> scriptedFresh(ProfileScript* script, QString serverId)
{
    script->freshDownloads << serverId;
    co_return std::optional<QString>(script->fresh);
}

// The coordinator over a runtime record the test owns: the callbacks play the state
// controller in the simplest way (a stage is stored as it comes), so each test decides how
// the engine answers by what it writes into the record at the platform start.
class ConnectCoordinatorTest : public ::testing::Test {
protected:
    ConnectCoordinatorTest() : flow([] { return false; })
    {
        VpnConnectCallbacks callbacks;
        // Connectable only from disconnected, error or paused, and never while a connect is
        // flagged as running.
        callbacks.canConnect = [this] {
            return (runtime.connectionState == State::disconnected ||
                    runtime.connectionState == State::error ||
                    runtime.connectionState == State::paused) &&
                   !runtime.isConnecting;
        };
        // Counts every query; from query number upFromQuery on it reports up, and zero leaves the
        // answer to the fake platform.
        callbacks.isActuallyConnected = [this] {
            ++platformQueries;
            if (upFromQuery > 0 && platformQueries >= upFromQuery)
                return readyTask(true);
            return platform.isConnected();
        };
        callbacks.synchronizeWithActualState = [this] {
            journal << QStringLiteral("sync");
            return readyTask();
        };
        callbacks.updateConnectionState = [this](State state) { runtime.connectionState = state; };
        callbacks.handleVpnStateChange = [this](const QString& stage, const QString&) {
            runtime.vpnState = stage;
            journal << stage;
            // Sets the cancel flag when the prepare stage is reported, as a user cancel at that
            // moment would.
            if (stage == VpnStage::prepare && cancelAtPrepare)
                runtime.connectCancelRequested = true;
        };
        callbacks.handleConnectionError = [this](std::exception_ptr) {
            journal << QStringLiteral("handleConnectionError");
            return readyTask();
        };
        callbacks.disconnectVpn = [this](bool, std::optional<QString> origin) {
            journal << QStringLiteral("disconnect:") + origin.value_or(QString());
            return readyTask();
        };
        // Moves the record to disconnected, so tests can check the state an abort leaves.
        callbacks.abortConnectAttempt = [this](const QString& reason) {
            journal << QStringLiteral("abort:") + reason;
            runtime.vpnState = VpnStage::disconnected;
            runtime.connectionState = State::disconnected;
        };
        callbacks.resetConnectAttemptFlags = [](const QString&) {};
        callbacks.startConnectionTimeout = [] {};
        VpnConnectProfileSource profiles;
        profiles.loadForConnect = [this](Server server, bool refresh) {
            return scriptedLoad(&script, std::move(server), refresh);
        };
        profiles.downloadFreshProfile = [this](QString serverId) {
            return scriptedFresh(&script, std::move(serverId));
        };
        VpnConnectTimings timings;
        // Millisecond pauses keep the tests fast, while the generous deadline keeps the wait from
        // timing out in any test that expects success.
        timings.afterPrepare = 1ms;
        timings.switchSettle = 1ms;
        timings.afterPreConnectCleanup = 1ms;
        timings.waitPoll = 1ms;
        timings.waitDeadline = 10s;
        coordinator = std::make_unique<VpnConnectCoordinator>(
            locks, flow, platform, runtime, std::move(callbacks), std::move(profiles),
            Clock::system(), timings);
        // By default the engine comes up as soon as it is started.
        platform.onStart = [this] { engineAnswers(VpnStage::connected, {}); };
    }

    // What the state controller would have made of the engine's answer.
    void engineAnswers(const QString& stage, const std::optional<QString>& error)
    {
        runtime.vpnState = stage;
        runtime.lastError = error;
        runtime.isConnecting = false;
        // Connected and error map to their states; any other stage counts as disconnected.
        runtime.connectionState = stage == VpnStage::connected ? State::connected
                                  : stage == VpnStage::error   ? State::error
                                                               : State::disconnected;
    }

    void connect(const Server& server = frankfurt(), AuthData session = AuthData::velmoGuest())
    {
        runTask(coordinator->connect(std::move(session), server));
    }

    // Tags each exception type so one string names the outcome; returns "no failure" when the
    // connect completes.
    QString connectFailure(const Server& server = frankfurt(),
                           AuthData session = AuthData::velmoGuest())
    {
        try {
            connect(server, std::move(session));
        } catch (const vpn::VpnException& e) {
            return e.message();
        } catch (const vpn::ActionAlreadyActiveException& e) {
            return QStringLiteral("ActionAlreadyActive:") + e.action();
        } catch (const vpn::PartnerCredentialsUnavailableException& e) {
            return QStringLiteral("PartnerCredentials:") + e.message();
        }
        return QStringLiteral("no failure");
    }

    VpnRuntimeState runtime;
    UnifiedLockService locks;
    FakePlatformVpnService platform;
    OptimizedConnectionFlowService flow;
    ProfileScript script;
    std::unique_ptr<VpnConnectCoordinator> coordinator;
    QStringList journal;
    bool cancelAtPrepare = false;
    // From this platform query on, the platform answers that it is up.
    int upFromQuery = 0;
    int platformQueries = 0;
    LogCapture logs;
};

TEST_F(ConnectCoordinatorTest, AConnectRunsItsStagesUnderTheLockAndWaitsForConnected)
{
    connect();
    // The connected stage is written straight into the record by onStart, so it never passes
    // through handleVpnStateChange and is absent from the journal.
    EXPECT_EQ(journal, (QStringList{"connecting", "prepare"}));
    ASSERT_EQ(platform.started.size(), 1);
    EXPECT_EQ(platform.started[0].serverId(), "de-1");
    EXPECT_EQ(runtime.connectedServer->id, "de-1");
    EXPECT_EQ(runtime.connectionFlow->metadata.value("serverId").toString(), "de-1");
    // The connect lock is released after success and connection monitoring has started.
    EXPECT_FALSE(locks.isOperationActive(VpnLockOperations::connectVpn));
    EXPECT_TRUE(flow.isMonitoring());
    EXPECT_TRUE(logs.contains(QStringLiteral("Connect wait: connected")));
}

TEST_F(ConnectCoordinatorTest, RefusalsOfAnAttemptUnderWayLeaveItAloneAStaleStateIsRepaired)
{
    struct Case {
        const char* name;
        std::function<void(VpnRuntimeState&)> arrange;
        QString message;
        // Nothing backs the state: the refusal is this call's failure and goes through the
        // error handling, which moves the state on.
        bool staleState = false;
    };
    // For the first three the refusal belongs to an attempt already running; only a connected
    // state the platform does not back is treated as this call's own failure.
    const std::vector<Case> cases = {
        {"connect in flight", [](VpnRuntimeState& r) { r.isConnecting = true; },
         "VPN connection is already in progress. Please wait for the current connection "
         "attempt to complete."},
        {"engine reconnecting",
         [](VpnRuntimeState& r) { r.vpnState = QStringLiteral("reconnect"); },
         "VPN connection is already in progress. Please wait for the current connection "
         "attempt to complete."},
        {"disconnecting", [](VpnRuntimeState& r) { r.isDisconnecting = true; },
         "VPN is currently disconnecting. Please wait for disconnection to complete before "
         "connecting."},
        {"connected, platform down",
         [](VpnRuntimeState& r) { r.connectionState = State::connected; },
         "Cannot connect: VPN is not in a disconnected state (current: "
         "VpnConnectionState.connected)",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runtime = VpnRuntimeState();
        journal.clear();
        // Seeded so the checks can show that a refusal leaves the running attempt's error and
        // retry flag untouched.
        runtime.lastError = QStringLiteral("the running attempt's error");
        runtime.partnerAuthRetryUsed = true;
        c.arrange(runtime);
        EXPECT_EQ(connectFailure(), c.message);
        EXPECT_TRUE(platform.started.isEmpty());
        if (c.staleState) {
            // The stale-state refusal goes through error handling exactly once, and its message
            // lands in both lastError and errorMessage.
            EXPECT_EQ(journal, QStringList{"handleConnectionError"});
            EXPECT_EQ(runtime.lastError, c.message);
            EXPECT_EQ(runtime.errorMessage, c.message);
        } else {
            EXPECT_TRUE(journal.isEmpty()) << journal.join(' ').toStdString();
            EXPECT_EQ(runtime.lastError, "the running attempt's error")
                << "a refused call leaves the attempt in flight alone";
            EXPECT_TRUE(runtime.partnerAuthRetryUsed);
        }
    }

    // Held by an attempt under way, also while the state says connected.
    for (const State state : {State::disconnected, State::connected}) {
        runtime = VpnRuntimeState();
        journal.clear();
        runtime.connectionState = state;
        VpnLockHolder held(locks);
        held.hold(VpnLockOperations::connectVpn);
        EXPECT_NE(connectFailure(), "no failure");
        EXPECT_TRUE(journal.isEmpty()) << journal.join(' ').toStdString();
    }
}

TEST_F(ConnectCoordinatorTest, PausedWithNoConnectInFlightMayConnect)
{
    // Paused counts as connectable while isConnecting is false.
    runtime.connectionState = State::paused;
    connect();
    EXPECT_EQ(platform.started.size(), 1);
}

TEST_F(ConnectCoordinatorTest, APlatformAlreadyUpIsOnlySynced)
{
    // An engine already up is only synced: no start, and no connected server is recorded.
    platform.connected = true;
    connect();
    EXPECT_EQ(journal, (QStringList{"sync"}));
    EXPECT_TRUE(platform.started.isEmpty());
    EXPECT_FALSE(runtime.connectedServer);
}

TEST_F(ConnectCoordinatorTest, ATunnelThatCameUpMeanwhileIsCleanedUpBeforeTheStart)
{
    // Down for the checks before the lock, up when the pipeline looks.
    upFromQuery = 3;
    connect();
    // Queries one and two report down, the third reports up, so a pre_connect disconnect is
    // slotted in before prepare.
    EXPECT_EQ(journal, (QStringList{"connecting", "disconnect:pre_connect", "prepare"}));
    EXPECT_EQ(platform.started.size(), 1);
}

TEST_F(ConnectCoordinatorTest, ADuplicateConnectIsRefusedAndTheFirstRunsOn)
{
    Completer<void> gate;
    script.gate = gate;
    // launch starts the connect without waiting; the gate holds it at the profile load.
    auto first = launch(coordinator->connect(AuthData::velmoGuest(), frankfurt()));
    ASSERT_TRUE(waitUntil([&] { return !script.loads.isEmpty(); }));

    Server other = frankfurt();
    other.id = QStringLiteral("fr-1");
    // The second connect, for another server, is refused as in progress without going through
    // error handling.
    EXPECT_EQ(connectFailure(other),
              "VPN connection is already in progress. Please wait for the current connection "
              "attempt to complete.");
    EXPECT_FALSE(journal.contains("handleConnectionError"));
    // The first attempt's server is still the recorded one while it waits at the gate.
    EXPECT_EQ(runtime.connectedServer->id, "de-1");

    gate.complete();
    runTask(outcomeOf(first));
    ASSERT_EQ(platform.started.size(), 1);
    EXPECT_EQ(platform.started[0].serverId(), "de-1");
    // The refused duplicate did not force-kill the first attempt's engine.
    EXPECT_FALSE(platform.calls.contains("forceKillVpn"));
}

TEST_F(ConnectCoordinatorTest, ACancelDuringPrepareAbortsWithoutStartingThePlatform)
{
    cancelAtPrepare = true;
    connect();
    // The abort happens before any profile load.
    EXPECT_TRUE(journal.contains("abort:cancelled during prepare"));
    EXPECT_TRUE(script.loads.isEmpty());
    EXPECT_TRUE(platform.started.isEmpty());
    EXPECT_EQ(runtime.connectionState, State::disconnected);
}

TEST_F(ConnectCoordinatorTest, ACancelWhileTheProfileLoadsAbortsBeforeTheStart)
{
    Completer<void> gate;
    script.gate = gate;
    auto attempt = launch(coordinator->connect(AuthData::velmoGuest(), frankfurt()));
    ASSERT_TRUE(waitUntil([&] { return !script.loads.isEmpty(); }));
    // Set while the load is held; the coordinator sees it after the load and before starting the
    // platform.
    runtime.connectCancelRequested = true;
    gate.complete();
    runTask(outcomeOf(attempt));
    EXPECT_TRUE(journal.contains("abort:cancelled before startVpn"));
    EXPECT_TRUE(platform.started.isEmpty());
}

TEST_F(ConnectCoordinatorTest, ACancelDuringTheWaitEndsTheConnectWithoutError)
{
    // The engine only reaches connecting, so the wait keeps polling until the test cancels.
    platform.onStart = [this] { runtime.vpnState = VpnStage::connecting; };
    auto attempt = launch(coordinator->connect(AuthData::velmoGuest(), frankfurt()));
    ASSERT_TRUE(waitUntil([&] { return !platform.started.isEmpty(); }));
    runtime.connectCancelRequested = true;
    runTask(outcomeOf(attempt));
    // A cancel ends the wait as a user cancel, not as an error.
    EXPECT_TRUE(logs.contains(QStringLiteral("Connect wait: user cancelled")));
    EXPECT_FALSE(journal.contains("handleConnectionError"));
}

TEST_F(ConnectCoordinatorTest, TheWaitGivesUpAtItsDeadline)
{
    VpnConnectTimings timings;
    timings.afterPrepare = 1ms;
    timings.waitPoll = 5ms;
    // Forty polls of five milliseconds fit in the 200 ms deadline.
    timings.waitDeadline = 200ms;
    platform.onStart = [this] { runtime.vpnState = VpnStage::connecting; };
    // A second coordinator with the short deadline over the same record and callbacks.
    VpnConnectCallbacks callbacks;
    // Always true, so this coordinator never refuses on state.
    callbacks.canConnect = [] { return true; };
    callbacks.isActuallyConnected = [this] { return platform.isConnected(); };
    callbacks.synchronizeWithActualState = [] { return readyTask(); };
    callbacks.updateConnectionState = [this](State state) { runtime.connectionState = state; };
    callbacks.handleVpnStateChange = [this](const QString& stage, const QString&) {
        runtime.vpnState = stage;
    };
    callbacks.handleConnectionError = [this](std::exception_ptr) {
        journal << QStringLiteral("handleConnectionError");
        return readyTask();
    };
    callbacks.abortConnectAttempt = [](const QString&) {};
    callbacks.resetConnectAttemptFlags = [](const QString&) {};
    VpnConnectProfileSource profiles;
    profiles.loadForConnect = [this](Server server, bool refresh) {
        return scriptedLoad(&script, std::move(server), refresh);
    };
    profiles.downloadFreshProfile = [this](QString id) { return scriptedFresh(&script, id); };
    // Shares the fixture's record, locks, flow and platform, so the same journal and runtime
    // checks apply.
    VpnConnectCoordinator shortWait(locks, flow, platform, runtime, std::move(callbacks),
                                    std::move(profiles), Clock::system(), timings);
    try {
        runTask(shortWait.connect(AuthData::velmoGuest(), frankfurt()));
        FAIL() << "the wait should time out";
    } catch (const vpn::VpnException& e) {
        // The timeout message includes the last stage the engine reached.
        EXPECT_EQ(e.message(),
                  "VPN connect timed out waiting for platform connected (lastState=connecting)");
    }
    EXPECT_EQ(journal, (QStringList{"handleConnectionError"}));
    EXPECT_EQ(runtime.errorMessage,
              "VPN connect timed out waiting for platform connected (lastState=connecting)");
}

TEST_F(ConnectCoordinatorTest, APartnerAuthFailureIsRetriedOnceWithNewCredentials)
{
    script.username = QStringLiteral("p-user");
    script.password = QStringLiteral("p-pass");
    int starts = 0;
    platform.onStart = [&] {
        ++starts;
        if (starts == 1)
            engineAnswers(VpnStage::error, QStringLiteral("AUTH_FAILED: authentication failed"));
        else
            engineAnswers(VpnStage::connected, {});
    };
    connect(partnerServer());
    EXPECT_EQ(starts, 2);
    // The auth failure triggers one refreshed load, and the retried start uses a plain load after
    // it.
    EXPECT_EQ(script.loads, (QStringList{"p-1", "p-1:refresh", "p-1"}));
    EXPECT_FALSE(journal.contains("handleConnectionError"));

    // Failing again: no second partner retry, and the first run's error is reported.
    journal.clear();
    script.loads.clear();
    // A fresh record clears partnerAuthRetryUsed, so this run gets its own single retry.
    runtime = VpnRuntimeState();
    starts = 0;
    platform.onStart = [&] {
        ++starts;
        engineAnswers(VpnStage::error,
                      QStringLiteral("AUTH_FAILED: authentication failed (run %1)").arg(starts));
    };
    // The first run's error is reported, not the retry's, and error handling runs once.
    EXPECT_EQ(connectFailure(partnerServer()),
              "VPN connect failed: AUTH_FAILED: authentication failed (run 1)");
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(script.loads.count("p-1:refresh"), 1);
    EXPECT_EQ(journal.count("handleConnectionError"), 1);
}

TEST_F(ConnectCoordinatorTest, OnlyAHandshakeFailureGetsTheFreshProfileRetry)
{
    int starts = 0;
    platform.onStart = [&] {
        ++starts;
        if (starts == 1)
            engineAnswers(VpnStage::error, QStringLiteral("TLS handshake failed"));
        else
            engineAnswers(VpnStage::connected, {});
    };
    // A handshake failure downloads a fresh profile for de-1 once and starts again, which
    // succeeds.
    connect();
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(script.freshDownloads, (QStringList{"de-1"}));

    // A failure no fresh profile cures is reported at once.
    runtime = VpnRuntimeState();
    script.freshDownloads.clear();
    starts = 0;
    platform.onStart = [&] {
        ++starts;
        engineAnswers(VpnStage::error, QStringLiteral("Failed to get server configuration"));
    };
    // A configuration failure gets no fresh profile and no second start.
    EXPECT_EQ(connectFailure(), "VPN connect failed: Failed to get server configuration");
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(script.freshDownloads.isEmpty());
}

TEST_F(ConnectCoordinatorTest, CredentialRulesDecideBeforeThePlatformStart)
{
    AuthData withToken = AuthData::velmoGuest();
    withToken.configToken = QStringLiteral("cfg-token");
    AuthData withoutToken = AuthData::velmoGuest();
    withoutToken.configToken.reset();
    struct Case {
        const char* name;
        Server server;
        AuthData session;
        QString profile;
        QString user;
        QString password;
        QString outcome;
    };
    const QString userPassMessage =
        QStringLiteral("VPN username and password are required for this profile.");
    const QString partnerMessage = QStringLiteral(
        "PartnerCredentials:Partner VPN credentials are temporarily unavailable. Please try "
        "again.");
    // A client-password profile needs a config token or both credentials; a certificate profile
    // needs neither; a partner server needs a password whatever the token.
    const std::vector<Case> cases = {
        {"client password, no token, none given", frankfurt(), withoutToken, kClientPasswordProfile,
         "", "", userPassMessage},
        {"client password, no token, given", frankfurt(), withoutToken, kClientPasswordProfile, "u",
         "p", "no failure"},
        {"client password, config token", frankfurt(), withToken, kClientPasswordProfile, "", "",
         "no failure"},
        {"certificate profile", frankfurt(), withoutToken, kCertificateProfile, "", "",
         "no failure"},
        {"partner without password", partnerServer(), withToken, kCertificateProfile, "u", "",
         partnerMessage},
        {"partner with both", partnerServer(), withoutToken, kClientPasswordProfile, "u", "p",
         "no failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runtime = VpnRuntimeState();
        platform.started.clear();
        script.profile = c.profile;
        script.username = c.user;
        script.password = c.password;
        EXPECT_EQ(connectFailure(c.server, c.session), c.outcome);
        // The platform is started only in the cases that succeed, so each refusal comes before the
        // start.
        EXPECT_EQ(platform.started.size(), c.outcome == "no failure" ? 1 : 0);
    }
}

} // namespace
} // namespace velmo::test
