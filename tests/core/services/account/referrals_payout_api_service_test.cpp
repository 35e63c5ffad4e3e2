/*
 * Drives ReferralsPayoutApiService against an ApiStandIn answered by a PayoutsServiceStandIn that
 * accepts only the token "acct-7". The tests cover the payouts read, payout requests with and
 * without notes, the onboarding link, the retry rules, refusals and the missing-token path. As in
 * the referrals tests, the fixture routes ServiceEndpoints to the standIn for its lifetime, and
 * failureOf turns a thrown ReferralsPayoutApiException into a value. Tokens also counts initialize
 * calls, so a test can see that the service asked its source to initialize before giving up
 * without a token.
 */
#include "core/http/service_endpoints.h"
#include "core/http/velmo_api_headers.h"
#include "core/services/account/referrals_payout_api_service.h"
#include "support/api_stand_in.h"
#include "support/payouts_service_stand_in.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using test::ApiStandIn;
using test::PayoutsServiceStandIn;
using test::StandInAnswer;
using namespace std::chrono_literals;

// Counts initialize calls so that the no-token test can check the service asked exactly once
// before failing.
class Tokens final : public AccountTokenSource {
public:
    std::optional<QString> accountToken() const override { return token; }
    QCoro::Task<void> initialize() override
    {
        ++initializations;
        co_return;
    }
    std::optional<QString> token = QStringLiteral("acct-7");
    int initializations = 0;
};

class ReferralsPayoutApiServiceTest : public ::testing::Test {
protected:
    // The service takes the token source and an HttpClient directly. Because tokens is declared
    // before service, it is already built when it is passed in.
    ReferralsPayoutApiServiceTest()
        : payouts(standIn, [](const QString& token) { return token == "acct-7"; }),
          service(tokens, std::make_shared<HttpClient>(), {}, {1ms, 1ms, 5ms, 5ms})
    {
        ServiceEndpoints::setApiBaseOverride(standIn.apiBase());
    }
    ~ReferralsPayoutApiServiceTest() override
    {
        ServiceEndpoints::setApiBaseOverride(std::nullopt);
    }

    // Returns the ReferralsPayoutApiException the task throws. If the task completes, it records a
    // failure and returns an empty exception with status 0.
    template <typename T>
    ReferralsPayoutApiException failureOf(QCoro::Task<T> task)
    {
        try {
            test::runTask(std::move(task));
        } catch (const ReferralsPayoutApiException& error) {
            return error;
        }
        ADD_FAILURE() << "no ReferralsPayoutApiException";
        return ReferralsPayoutApiException({}, 0, std::nullopt);
    }

    // Counts only POSTs to the payouts root, not those to /stripe-connect.
    int posts() const { return standIn.hits("POST", PayoutsServiceStandIn::path()); }

    ApiStandIn standIn;
    PayoutsServiceStandIn payouts;
    Tokens tokens;
    ReferralsPayoutApiService service;
};

// The GET carries the header set VelmoApiHeaders::bearerOnly builds with false, and no X-Client
// header. A POST carries the set built with true.
TEST_F(ReferralsPayoutApiServiceTest, SendsTheBearerOnlyHeadersAndTheTrimmedNotes)
{
    const auto overview = test::runTask(service.getPayouts());
    EXPECT_EQ(overview.balance.availableMinor, 12000);
    EXPECT_TRUE(overview.balance.eligible);
    const auto get = standIn.requestsTo("GET", PayoutsServiceStandIn::path()).at(0);
    EXPECT_EQ(get.clientHeaders(), VelmoApiHeaders::bearerOnly("acct-7", false).entries());
    EXPECT_FALSE(get.header("X-Client"));

    // Notes of only spaces are dropped from the body entirely, while padded notes are trimmed
    // before they are sent.
    const auto quiet = test::runTask(service.requestPayout(5000, "   "));
    EXPECT_EQ(quiet.amountMinor, 5000);
    EXPECT_EQ(quiet.status, PayoutRequestStatus::pending);
    // Empties the PayoutsServiceStandIn's stored payout requests; the standIn's own request log is
    // untouched, so both POST bodies are still found below.
    payouts.requests.clear();
    const auto noted = test::runTask(service.requestPayout(6000, "  To my bank  "));
    EXPECT_EQ(noted.notes, "To my bank");
    const auto sent = standIn.requestsTo("POST", PayoutsServiceStandIn::path());
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(0).body, R"({"amount_minor":5000})");
    EXPECT_EQ(sent.at(1).body, R"({"amount_minor":6000,"notes":"To my bank"})");
    EXPECT_EQ(sent.at(0).clientHeaders(), VelmoApiHeaders::bearerOnly("acct-7", true).entries());

    // The onboarding call posts an empty JSON object and returns the link the
    // PayoutsServiceStandIn holds.
    EXPECT_EQ(test::runTask(service.createStripeConnectUrl()), payouts.onboardingUrl);
    EXPECT_EQ(standIn.requestsTo("POST", PayoutsServiceStandIn::path("/stripe-connect")).at(0).body,
              "{}");
}

TEST_F(ReferralsPayoutApiServiceTest, APayoutIsRepeatedOnlyAfterARateLimit)
{
    // An HTML 502 for a payout is not repeated, and with no JSON body the error carries no code.
    standIn.script("POST", PayoutsServiceStandIn::path(),
                   {StandInAnswer::text(502, "<html>Bad gateway</html>", "text/html")});
    const auto gateway = failureOf(service.requestPayout(5000, {}));
    EXPECT_EQ(gateway.message(), "Payout request failed (HTTP 502)");
    EXPECT_EQ(gateway.errorCode(), std::nullopt);
    EXPECT_EQ(posts(), 1);

    // A 429 then a 201 repeats once, so three POSTs in all: one from the earlier call plus these
    // two.
    standIn.script(
        "POST", PayoutsServiceStandIn::path(),
        {StandInAnswer::json(429, {{"message", "Slow down"}, {"retry_after_seconds", 1}}),
         StandInAnswer::json(
             201, test::successEnvelope({{"request", {{"id", 5}, {"amount_minor", 5000}}}}))});
    EXPECT_EQ(test::runTask(service.requestPayout(5000, {})).id, 5);
    EXPECT_EQ(posts(), 3);

    standIn.script("GET", PayoutsServiceStandIn::path(),
                   {StandInAnswer::text(503, "<html></html>", "text/html")});
    // A failing read, unlike a payout, is retried up to ApiRateLimitRetry::kMaxAttempts GETs.
    const auto unavailable = failureOf(service.getPayouts());
    EXPECT_EQ(unavailable.message(), "Payout request failed (HTTP 503)");
    EXPECT_EQ(standIn.hits("GET", PayoutsServiceStandIn::path()), ApiRateLimitRetry::kMaxAttempts);
}

TEST_F(ReferralsPayoutApiServiceTest, RefusalsKeepTheServiceCodeAndWaitHint)
{
    // An amount above the balance draws the PayoutsServiceStandIn's 422 refusal, whose message and
    // code pass through unchanged and carry no wait hint.
    const auto tooMuch = failureOf(service.requestPayout(999999, {}));
    EXPECT_EQ(tooMuch.message(), "Amount exceeds available balance");
    EXPECT_EQ(tooMuch.statusCode(), 422);
    EXPECT_EQ(tooMuch.errorCode(), "amount_exceeds_balance");
    EXPECT_EQ(tooMuch.retryAfterSeconds(), std::nullopt);

    // With no hint in the body, the header's 12 seconds is used. A body without a message gets the
    // generic text without a status.
    const HttpResponse limited{429, {{"retry-after", "12"}}, R"({"error":"rate_limited"})"};
    const auto hint = ReferralsPayoutApiService::parseError(limited);
    EXPECT_EQ(hint.errorCode(), "rate_limited");
    EXPECT_EQ(hint.retryAfterSeconds(), 12);
    EXPECT_EQ(hint.message(), "Payout request failed");

    // A 201 whose data has no request object fails with the generic message and keeps status 201.
    standIn.route("POST", PayoutsServiceStandIn::path(),
                  StandInAnswer::json(201, test::successEnvelope({{"status", "pending"}})));
    const auto shapeless = failureOf(service.requestPayout(5000, {}));
    EXPECT_EQ(shapeless.message(), "Payout request failed");
    EXPECT_EQ(shapeless.statusCode(), 201);
}

TEST_F(ReferralsPayoutApiServiceTest, WithoutAnAccountTokenNothingIsSent)
{
    // Without a token, initialize runs once, then a 401 not_authenticated error is thrown and no
    // request is made.
    tokens.token.reset();
    const auto error = failureOf(service.getPayouts());
    EXPECT_EQ(error.statusCode(), 401);
    EXPECT_EQ(error.errorCode(), "not_authenticated");
    EXPECT_EQ(tokens.initializations, 1);
    EXPECT_TRUE(standIn.requests().isEmpty());
}

} // namespace
} // namespace velmo
