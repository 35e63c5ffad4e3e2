#include "core/services/vpn/session_lease_fixture.h"

namespace velmo {
namespace {

using nlohmann::json;
using test::errorEnvelope;
using test::kDeviceId;
using test::kLeaseBearer;
using test::runTask;
using test::SessionLeaseStandIn;
using test::StandInAnswer;
using test::successEnvelope;

class SessionLeaseApiServiceTest : public test::SessionLeaseFixture {
protected:
    // Builds the service on first use, so changes a test makes to deviceId, account.token or
    // apiTimings before that take effect.
    SessionLeaseApiService& api()
    {
        if (!m_api)
            m_api = makeApi();
        return *m_api;
    }

    // Routes the start endpoint to the given answer, then starts with a fixed server id, stable
    // key and intent. The result shows how that answer was read.
    VelmoSessionActionResult startWith(const StandInAnswer& answer)
    {
        standIn.route("POST", SessionLeaseStandIn::startPath(), answer);
        return runTask(api().start(12, QStringLiteral("de-fra-1"), SessionStartIntent::connect));
    }

private:
    std::unique_ptr<SessionLeaseApiService> m_api;
};

TEST_F(SessionLeaseApiServiceTest, StartUsageAndEndSendTheirBodiesAndHeaders)
{
    const auto started =
        runTask(api().start(12, QStringLiteral("  de-fra-1 "), SessionStartIntent::switch_));
    ASSERT_TRUE(started.isStarted());
    const qint64 id = started.session->id;
    const QString token = started.session->leaseToken;
    EXPECT_EQ(token, QStringLiteral("lease-token-%1").arg(id));
    EXPECT_EQ(started.session->expiresAt, QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC));

    runTask(api().reportUsage(2048, 512, id, token));
    runTask(api().end(4096, 1024, id, token));

    const auto& sent = standIn.requests();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].path, SessionLeaseStandIn::startPath());
    EXPECT_EQ(sent[0].body, QByteArray(R"({"device_id":"device-0123456789","start_intent":)"
                                       R"("switch","server_id":12,"stable_key":"de-fra-1"})"));
    EXPECT_EQ(sent[1].path, SessionLeaseStandIn::usagePath(id));
    // The usage body takes the second argument as bytes_up and the first as bytes_down: 2048 and
    // 512 become bytes_up 512 and bytes_down 2048.
    EXPECT_EQ(sent[1].body, QStringLiteral(R"({"device_id":"device-0123456789","lease_token":)"
                                           R"("%1","bytes_up":512,"bytes_down":2048})")
                                .arg(token)
                                .toUtf8());
    EXPECT_EQ(sent[2].path, SessionLeaseStandIn::endPath(id));
    EXPECT_EQ(sent[2].body, QStringLiteral(R"({"device_id":"device-0123456789","lease_token":)"
                                           R"("%1","bytes_up":1024,"bytes_down":4096})")
                                .arg(token)
                                .toUtf8());
    for (const auto& request : sent) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.header("Authorization"), QStringLiteral("Bearer ") + kLeaseBearer);
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("Accept"), "application/json");
        EXPECT_TRUE(request.header("X-Client"));
    }
    // Ending the session leaves no lease open in the fixture's store.
    EXPECT_TRUE(leases.openLeases().isEmpty());
}

TEST_F(SessionLeaseApiServiceTest, StartLeavesOutWhatItCannotSendAndRefusesWithoutEither)
{
    // An empty server id is left out of the body, and only the stable key is sent.
    runTask(api().start(std::nullopt, QStringLiteral("fra1.example.net|203.0.113.7"),
                        SessionStartIntent::failover));
    ASSERT_EQ(standIn.requests().size(), 1);
    EXPECT_EQ(standIn.requests()[0].body,
              QByteArray(R"({"device_id":"device-0123456789","start_intent":"failover",)"
                         R"("stable_key":"fra1.example.net|203.0.113.7"})"));

    const auto refused =
        runTask(api().start(0, QStringLiteral("   "), SessionStartIntent::connect));
    EXPECT_EQ(refused.errorCode, "validation_error");
    EXPECT_EQ(refused.message, "server_id or stable_key required");
    EXPECT_EQ(refused.status, 422);
    EXPECT_FALSE(refused.session);
    EXPECT_EQ(standIn.requests().size(), 1);
}

TEST_F(SessionLeaseApiServiceTest, MissingDeviceIdOrTokenAndTransportFailuresAreNetworkErrors)
{
    // This device id is not accepted as stable, so each call fails before any request, with status
    // 0.
    deviceId = QStringLiteral("1234567");
    account.token.reset();
    const auto noDevice = runTask(api().start(12, QString(), SessionStartIntent::connect));
    EXPECT_EQ(noDevice.errorCode, "network_error");
    EXPECT_EQ(noDevice.status, 0);
    EXPECT_EQ(noDevice.message, "stable device_id unavailable");
    const auto noDeviceUsage = runTask(api().reportUsage(1, 1, 41, QStringLiteral("t")));
    EXPECT_EQ(noDeviceUsage.message, "stable device_id unavailable");

    deviceId = kDeviceId;
    const auto noToken = runTask(api().end(1, 1, 41, QStringLiteral("t")));
    EXPECT_EQ(noToken.errorCode, "network_error");
    EXPECT_EQ(noToken.message, "Sanctum token required for session lease");
    EXPECT_TRUE(standIn.requests().isEmpty());

    account.token = kLeaseBearer;
    // A dropped connection becomes a network error with status 0 and a logged failure message.
    const auto dropped = startWith(StandInAnswer::drop());
    EXPECT_EQ(dropped.errorCode, "network_error");
    EXPECT_EQ(dropped.status, 0);
    EXPECT_TRUE(logs.messages().join('\n').contains("Session start failed: "));
}

TEST_F(SessionLeaseApiServiceTest, StalledCallsEndAtTheirTimeLimit)
{
    // Only the usage call gets the 100 ms limit, so the stalled answer ends it quickly.
    apiTimings.usageLimit = std::chrono::milliseconds(100);
    standIn.route("POST", QStringLiteral("/api/v1/vpn/sessions/{id}/usage"),
                  StandInAnswer::stall());
    const auto result = runTask(api().reportUsage(1, 1, 41, QStringLiteral("t")));
    EXPECT_EQ(result.errorCode, "network_error");
    EXPECT_TRUE(logs.messages().join('\n').contains("Session usage failed: "));
}

TEST_F(SessionLeaseApiServiceTest, RateLimitHintsAreReadInAllTheirForms)
{
    const std::vector<std::pair<const char*, json>> cases = {
        {"number in the body", {{"error_code", "rate_limited"}, {"retry_after_seconds", 7}}},
        {"text in the body", {{"error_code", "rate_limited"}, {"retry_after_seconds", "7"}}},
        {"fraction in the body", {{"error_code", "rate_limited"}, {"retry_after_seconds", 7.9}}},
        {"inside data", {{"error_code", "rate_limited"}, {"data", {{"retry_after_seconds", 7}}}}},
    };
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        const auto result = startWith(StandInAnswer::json(429, body));
        EXPECT_EQ(result.errorCode, "rate_limited");
        EXPECT_EQ(result.status, 429);
        EXPECT_EQ(result.retryAfterSeconds(), 7);
        EXPECT_FALSE(result.isStarted());
    }
    const auto bare = startWith(StandInAnswer::json(429, json::object()));
    // Without an error code in the body, the code is taken from the status, such as http_429, and
    // no retry hint is given.
    EXPECT_EQ(bare.errorCode, "http_429");
    EXPECT_EQ(bare.retryAfterSeconds(), std::nullopt);
}

TEST_F(SessionLeaseApiServiceTest, AnHtmlServerErrorGivesTheDerivedCodeAndNoMessage)
{
    const auto result =
        startWith(StandInAnswer::text(500, "<html><body>Bad gateway</body></html>", "text/html"));
    // A non-JSON error body gives the code derived from the status and no message.
    EXPECT_EQ(result.errorCode, "http_500");
    EXPECT_EQ(result.status, 500);
    EXPECT_FALSE(result.message);
    EXPECT_FALSE(result.session);
}

TEST_F(SessionLeaseApiServiceTest, SuccessAnswersAreReadLeniently)
{
    const auto result = startWith(StandInAnswer::json(
        200,
        {{"data",
          {{"session",
            {{"id", "12"}, {"lease_token", "tok"}, {"expires_at", "2030-01-01T10:00:00+02:00"}}},
           {"must_disconnect", "true"}}}}));
    ASSERT_TRUE(result.isStarted());
    EXPECT_EQ(result.session->id, 12);
    EXPECT_EQ(result.session->leaseToken, "tok");
    EXPECT_EQ(result.session->expiresAt, QDateTime(QDate(2030, 1, 1), QTime(8, 0), Qt::UTC));
    EXPECT_EQ(result.session->expiresAt->timeSpec(), Qt::UTC);
    // must_disconnect given as the string "true" does not count as true. Only the JSON boolean in
    // the next answer does.
    EXPECT_FALSE(result.mustDisconnect);

    const auto badExpiry = startWith(StandInAnswer::json(
        200, {{"session", {{"id", 3}, {"expires_at", "soon"}}}, {"must_disconnect", true}}));
    ASSERT_TRUE(badExpiry.session);
    EXPECT_FALSE(badExpiry.session->expiresAt);
    EXPECT_TRUE(badExpiry.mustDisconnect);

    // A 200 answer that is not JSON is neither an error nor a started session.
    const auto noJson = startWith(StandInAnswer::text(200, "ok"));
    EXPECT_FALSE(noJson.errorCode);
    EXPECT_FALSE(noJson.isStarted());
}

TEST_F(SessionLeaseApiServiceTest, TheSessionLimitIsRecognisedInAnyCase)
{
    const auto result = startWith(StandInAnswer::json(
        409, {{"error_code", "SESSION_LIMIT_REACHED"}, {"message", "Too many devices"}}));
    // The session-limit code is matched without regard to case, and the server's message is passed
    // through.
    EXPECT_TRUE(result.isSessionLimitReached());
    EXPECT_EQ(result.message, "Too many devices");
}

} // namespace
} // namespace velmo
