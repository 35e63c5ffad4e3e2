#include "core/models/disconnect_origin.h"
#include "core/services/vpn/session_lease_fixture.h"
#include "core/services/vpn/vpn_session_lease_hooks.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_lookup.h"

namespace velmo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::errorEnvelope;
using test::kDeviceId;
using test::kLeaseBearer;
using test::launch;
using test::runTask;
using test::SessionLeaseStandIn;
using test::StandInAnswer;
using test::successEnvelope;
using test::waitUntil;

class SessionLeaseCoordinatorTest : public test::SessionLeaseFixture {
protected:
    // Queues the given answers for the start endpoint, then runs one connect start for server "12"
    // to completion and returns its result.
    VelmoSessionActionResult startAnswering(QList<StandInAnswer> answers)
    {
        standIn.script("POST", SessionLeaseStandIn::startPath(), std::move(answers));
        return runTask(coordinator().startForConnect(server(QStringLiteral("12")),
                                                     SessionStartIntent::connect));
    }

    // Counts recorded requests of any method whose path ends in /end, across every lease, so tests
    // can check that a remote end was sent once.
    int endCalls() const
    {
        int count = 0;
        for (const auto& request : standIn.requests())
            count += request.path.endsWith(QStringLiteral("/end")) ? 1 : 0;
        return count;
    }
};

// A dropped connection is retried until three attempts have been made. The waits double from
// 300ms, and only two are recorded because nothing is waited after the third failure.
TEST_F(SessionLeaseCoordinatorTest, NetworkErrorsAreTriedThreeTimesWithGrowingWaits)
{
    const auto result = startAnswering({StandInAnswer::drop()});

    EXPECT_EQ(result.errorCode, "network_error");
    EXPECT_EQ(standIn.hits("POST", SessionLeaseStandIn::startPath()), 3);
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{300ms, 600ms}));
    EXPECT_FALSE(coordinator().activeLease());
    EXPECT_TRUE(logs.contains("Session lease start retry 1/3 after network_error: waiting 300ms"));
    EXPECT_TRUE(logs.messages().join('\n').contains("Session lease start failed: network_error"));
}

// Each case pairs a retry_after_seconds hint with the wait the coordinator must take. Seven
// seconds is used as given, zero and negatives rise to a 500ms floor, 100 seconds is capped at 15
// seconds, and a missing hint gives a 3 second default.
TEST_F(SessionLeaseCoordinatorTest, RateLimitsWaitForTheHintWithinBounds)
{
    const std::vector<std::pair<json, std::chrono::milliseconds>> cases = {
        {7, 7000ms}, {0, 500ms}, {-4, 500ms}, {100, 15000ms}, {nullptr, 3000ms}};
    for (const auto& [hint, wait] : cases) {
        SCOPED_TRACE(hint.dump());
        // The fixture and its waits vector are shared by every pass of the loop, so each case
        // clears the waits first.
        waits.clear();
        json body{{"error_code", "RATE_LIMITED"}};
        // A null hint leaves the field out of the body, which covers the no-hint default.
        if (!hint.is_null())
            body["retry_after_seconds"] = hint;
        // The 429 is followed by a success, so exactly one wait is recorded before the lease
        // starts.
        const auto result = startAnswering(
            {StandInAnswer::json(429, body),
             StandInAnswer::json(200, successEnvelope({{"session", leases.leaseJson(77)}}))});
        EXPECT_TRUE(result.isStarted());
        EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{wait});
    }
}

// A 409 is not retried: there is one hit and no waits. userMessageForStartFailure returns nullopt
// for the session-limit result.
TEST_F(SessionLeaseCoordinatorTest, OtherFailuresEndTheStartAtOnce)
{
    const auto result = startAnswering({StandInAnswer::json(
        409, {{"error_code", "session_limit_reached"}, {"message", "Device limit"}})});

    EXPECT_TRUE(result.isSessionLimitReached());
    EXPECT_EQ(standIn.hits("POST", SessionLeaseStandIn::startPath()), 1);
    EXPECT_TRUE(waits.empty());
    const auto l10n = lookupAppLocalizations(u"en");
    EXPECT_EQ(SessionLeaseCoordinator::userMessageForStartFailure(*l10n, result), std::nullopt);
}

// According to these expectations, a numeric id is trimmed and sent as an integer server_id, while
// a non-numeric id is left out. An alias without a pipe is replaced by the lowercased hostname
// joined to the IP, and an alias that already holds a pipe is sent as the stable key.
TEST_F(SessionLeaseCoordinatorTest, AStartSendsTheServerIdAndTheCatalogStableKey)
{
    runTask(coordinator().startForConnect(server(QStringLiteral(" 12 "), QStringLiteral("fra")),
                                          SessionStartIntent::connect));
    runTask(coordinator().startForConnect(server(QStringLiteral("uuid-a"), QStringLiteral("a|b")),
                                          SessionStartIntent::connect));
    const auto sent = standIn.requestsTo("POST", SessionLeaseStandIn::startPath());
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].json()["server_id"], 12);
    EXPECT_EQ(sent[0].json()["stable_key"], "fra1.example.net|203.0.113.7");
    EXPECT_FALSE(sent[1].json().contains("server_id"));
    EXPECT_EQ(sent[1].json()["stable_key"], "a|b");
    // The second start ended the first lease before it began.
    EXPECT_EQ(leases.openLeases().size(), 1);
}

TEST_F(SessionLeaseCoordinatorTest, AnExpiredLeaseIsEnforcedAtOnceAndALiveOneOneSecondLate)
{
    leases.expiresAt = QStringLiteral("2029-12-31T23:00:10Z");
    startLease();
    EXPECT_EQ(coordinator().expiryTimerDelay(), 11000ms);

    leases.expiresAt = QStringLiteral("2029-12-31T22:59:59Z");
    runTask(
        coordinator().startForConnect(server(QStringLiteral("12")), SessionStartIntent::connect));
    // The forced disconnect and the remote end are polled for rather than checked right after
    // runTask.
    ASSERT_TRUE(waitUntil([&] { return !vpn->disconnects.empty(); }));
    EXPECT_EQ(vpn->disconnects[0], (std::pair<bool, std::optional<QString>>{
                                       true, DisconnectOrigin::sessionLeaseExpired}));
    EXPECT_FALSE(coordinator().activeLease());
    ASSERT_TRUE(waitUntil([&] { return leases.openLeases().isEmpty(); }));
}

// Measured from the fake clock, the first expiry lies 31 days ahead and the second 60 days (31 +
// 28 + 1, since February has 28 days that year). Both terms exceed the 2^31-1 milliseconds a
// signed 32-bit count holds, and the delay must still be the full term plus the one-second grace.
TEST_F(SessionLeaseCoordinatorTest, AMonthsLongLeaseArmsItsExpiryForTheWholeTerm)
{
    const std::vector<std::pair<QString, std::chrono::milliseconds>> cases = {
        {QStringLiteral("2030-01-31T23:00:00Z"), 24h * 31},
        {QStringLiteral("2030-03-01T23:00:00Z"), 24h * 60},
    };
    for (const auto& [expiresAt, term] : cases) {
        SCOPED_TRACE(expiresAt.toStdString());
        leases.expiresAt = expiresAt;
        startLease();
        EXPECT_EQ(coordinator().expiryTimerDelay(), term + 1s);
    }
}

TEST_F(SessionLeaseCoordinatorTest, TheExpiryTimerFiresAndEnforces)
{
    timings.expiryGrace = 0ms;
    leases.expiresAt = QStringLiteral("2029-12-31T23:00:00.020Z");
    startLease();
    ASSERT_TRUE(waitUntil([&] { return !vpn->disconnects.empty(); }));
    EXPECT_EQ(vpn->disconnects[0].second, DisconnectOrigin::sessionLeaseExpired);
    EXPECT_TRUE(leases.openLeases().isEmpty());
}

// onTunnelConnected starts the usage timer. The first report sends bytesOut as bytes_up and
// bytesIn as bytes_down. The refreshed lease in the answer re-arms the expiry: 23:10:00 is 600
// seconds past the clock, and adding the grace gives 601000ms.
TEST_F(SessionLeaseCoordinatorTest, UsageReportsRefreshTheLeaseAndMoveItsExpiry)
{
    leases.expiresAt = QStringLiteral("2029-12-31T23:00:10Z");
    const auto started = startLease();
    ASSERT_TRUE(started.session);
    vpn->in = 900;
    vpn->out = 300;
    leases.expiresAt = QStringLiteral("2029-12-31T23:10:00Z");

    coordinator().onTunnelConnected();
    ASSERT_TRUE(waitUntil([&] { return coordinator().expiryTimerDelay() == 601000ms; }));
    EXPECT_TRUE(coordinator().isUsageTimerActive());
    const auto usage =
        standIn.requestsTo("POST", SessionLeaseStandIn::usagePath(started.session->id));
    ASSERT_EQ(usage.size(), 1);
    EXPECT_EQ(usage[0].json()["bytes_up"], 300);
    EXPECT_EQ(usage[0].json()["bytes_down"], 900);
}

TEST_F(SessionLeaseCoordinatorTest, NoUsageIsReportedWhileTheTunnelIsNotConnected)
{
    // A 20ms interval lets the usage timer tick quickly. While the state reads connecting, each
    // tick queries the state (counted by stateQueries) but sends nothing, so the start stays the
    // only request.
    timings.usageInterval = 20ms;
    startLease();
    vpn->state = VpnConnectionState::connecting;
    coordinator().onTunnelConnected();
    // Three ticks of the timer looked at the state and reported nothing.
    const int asked = vpn->stateQueries;
    ASSERT_TRUE(waitUntil([&] { return vpn->stateQueries >= asked + 3; }));
    EXPECT_TRUE(coordinator().isUsageTimerActive());
    EXPECT_EQ(standIn.requests().size(), 1);

    // Once the state reads connected, ticks report usage, bringing the request count to at least
    // the start plus two usage posts.
    vpn->state = VpnConnectionState::connected;
    ASSERT_TRUE(waitUntil([&] { return standIn.requests().size() >= 3; }));
}

// A usage answer that orders a disconnect first ends the lease remotely and stops the usage timer.
// It then forces a disconnect with the service-order origin, and both steps are logged.
TEST_F(SessionLeaseCoordinatorTest, AMustDisconnectAnswerEndsTheLeaseThenForcesTheDisconnect)
{
    const auto started = startLease();
    ASSERT_TRUE(started.session);
    leases.orderDisconnect = true;
    runTask(coordinator().reportUsage());

    EXPECT_FALSE(coordinator().activeLease());
    EXPECT_FALSE(coordinator().isUsageTimerActive());
    EXPECT_TRUE(leases.openLeases().isEmpty());
    EXPECT_EQ(endCalls(), 1);
    ASSERT_EQ(vpn->disconnects.size(), 1u);
    EXPECT_EQ(vpn->disconnects[0],
              (std::pair<bool, std::optional<QString>>{true, DisconnectOrigin::serviceOrder}));
    EXPECT_TRUE(logs.contains("Session lease must_disconnect reason=device_limit"));
    EXPECT_TRUE(logs.contains(QStringLiteral("Session lease ended id=%1 reason=%2")
                                  .arg(started.session->id)
                                  .arg(DisconnectOrigin::serviceOrder)));
}

TEST_F(SessionLeaseCoordinatorTest, ALateUsageAnswerForAnEndedLeaseIsDropped)
{
    const auto started = startLease();
    ASSERT_TRUE(started.session);
    // The old lease's usage answer is held on answerGate. This lets the old lease end and a new
    // lease for server "13" start before the answer lands. Once released, the answer must neither
    // replace the new lease nor disconnect the tunnel.
    Completer<void> answerGate;
    // The old lease's answer refreshes it and orders a disconnect, once the test lets it go.
    standIn.route(
        "POST", QStringLiteral("/api/v1/vpn/sessions/{id}/usage"),
        [&](const test::RecordedRequest&) {
            return StandInAnswer::json(
                       200, successEnvelope({{"session", leases.leaseJson(started.session->id)},
                                             {"must_disconnect", true}}))
                .heldUntil(answerGate);
        });
    auto usage = launch(coordinator().reportUsage());
    // Two requests means the start and the pending usage post, so the usage call is already in
    // flight before the lease is ended.
    ASSERT_TRUE(waitUntil([&] { return standIn.requests().size() == 2; }));
    runTask(coordinator().endActive(QStringLiteral("user_disconnect")));
    // A new tunnel and lease come up before the old answer arrives.
    const auto next = startLease(QStringLiteral("13"));
    answerGate.complete();
    ASSERT_TRUE(waitUntil([&] { return usage.isCompleted(); }));

    ASSERT_TRUE(coordinator().activeLease());
    ASSERT_TRUE(next.session);
    EXPECT_EQ(coordinator().activeLease()->id, next.session->id);
    EXPECT_TRUE(vpn->disconnects.empty());
}

// The remote end is limited to 50ms and its answer is held, so the first endActive gives up after
// the limit and logs a timeout. The active lease is cleared at once, and the later calls, one of
// them with another reason, send no second /end.
TEST_F(SessionLeaseCoordinatorTest, AWaitingEndIsNotRepeatedAndTheServiceIsWaitedForAtMostTheLimit)
{
    timings.remoteEndLimit = 50ms;
    startLease();
    Completer<void> gate;
    standIn.route("POST", QStringLiteral("/api/v1/vpn/sessions/{id}/end"),
                  StandInAnswer::json(200, successEnvelope()).heldUntil(gate));
    auto first = launch(coordinator().endActive(QStringLiteral("user_disconnect")));
    EXPECT_FALSE(coordinator().activeLease());
    runTask(coordinator().endActive(QStringLiteral("user_disconnect")));
    runTask(coordinator().endActive(QStringLiteral("app_exit"), false));
    ASSERT_TRUE(waitUntil([&] { return first.isCompleted(); }));
    EXPECT_TRUE(logs.contains("Session lease end timed out (reason=user_disconnect); continuing"));
    // Releasing the held answer still produces the ended log after the caller has moved on.
    gate.complete();
    ASSERT_TRUE(
        waitUntil([&] { return logs.messages().join('\n').contains("Session lease ended"); }));
    EXPECT_EQ(endCalls(), 1);
}

TEST_F(SessionLeaseCoordinatorTest, TheDisconnectPathEndsTheLeaseThroughTheHook)
{
    // installInto wires the coordinator's end into the hook object, so a disconnect path that only
    // holds the hooks can still end the lease.
    VpnSessionLeaseHooks hooks;
    coordinator().installInto(hooks);
    startLease();
    runTask(hooks.endActive(QStringLiteral("user_disconnect"), true));
    EXPECT_TRUE(leases.openLeases().isEmpty());
    EXPECT_FALSE(coordinator().activeLease());
}

TEST(SessionLeaseStartFailure, UserMessagesFollowTheTable)
{
    // The table maps a failed start to a message. A 401, a token-required code, or an unknown code
    // with a 403 asks for sign-in. network_error asks the user to check the connection.
    // SERVER_UNAVAILABLE, a 409 whose message mentions no config, or a 404 reports the server as
    // unavailable. A 429 with a positive hint names the seconds; without a hint, or with zero,
    // even under status 400, a generic wait is shown. A 500 gives the generic failure.
    const auto l10n = lookupAppLocalizations(u"en");
    struct Case {
        std::optional<QString> code;
        int status;
        std::optional<qint64> retryAfter;
        std::optional<QString> message;
        QString expected;
    };
    const QString signIn = QStringLiteral("Sign in required");
    const QString removed = QStringLiteral("That server isn't available");
    const std::vector<Case> cases = {
        {"Unauthenticated", 401, {}, {}, signIn},
        {"sanctum_token_required", 400, {}, {}, signIn},
        {"network_error",
         0,
         {},
         {},
         "Could not reach the session service. Check your connection and try again."},
        {"SERVER_UNAVAILABLE", 409, {}, {}, removed},
        {std::nullopt, 429, 12, {}, "Too many requests. Try again in 12 seconds."},
        {"HTTP_429", 429, {}, {}, "Too many attempts. Please wait a moment and try again."},
        {"too_many_attempts", 400, 0, {}, "Too many attempts. Please wait a moment and try again."},
        {"weird", 403, {}, {}, signIn},
        {"conflict", 409, {}, "Server HAS NO CONFIG yet", removed},
        {"gone", 404, {}, {}, removed},
        {"http_500", 500, {}, {}, "Could not start a VPN session. Please try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.value_or("none").toStdString() + " " + std::to_string(c.status));
        VelmoSessionActionResult result;
        result.errorCode = c.code;
        result.status = c.status;
        result.message = c.message;
        // Without a hint, the result's data is left as constructed.
        if (c.retryAfter)
            result.data = json{{"retry_after_seconds", *c.retryAfter}};
        EXPECT_EQ(SessionLeaseCoordinator::userMessageForStartFailure(*l10n, result), c.expected);
    }
}

// A 404 counts as unavailable whatever the code, and so does SERVER_UNAVAILABLE or a "Server not
// found" message. A session-limit 409 whose message speaks of devices does not count.
TEST(SessionLeaseStartFailure, CatalogUnavailabilityIsReadFromCodeStatusAndMessage)
{
    const auto result = [](std::optional<QString> code, int status,
                           std::optional<QString> message) {
        VelmoSessionActionResult made;
        made.errorCode = std::move(code);
        made.status = status;
        made.message = std::move(message);
        return SessionLeaseCoordinator::isCatalogServerUnavailable(made);
    };
    EXPECT_TRUE(result("rate_limited", 404, {}));
    EXPECT_TRUE(result("SERVER_UNAVAILABLE", 409, {}));
    EXPECT_TRUE(result("x", 400, "Server not found"));
    EXPECT_FALSE(result("session_limit_reached", 409, "Too many devices"));
}

} // namespace
} // namespace velmo
