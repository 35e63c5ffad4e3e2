/*
 * Drives ReferralsApiService against an ApiStandIn whose referrals routes are answered by a
 * ReferralsServiceStandIn that accepts only the bearer token "acct-7". The tests cover reading the
 * overview, creating and toggling codes, the retry rules, error parsing and the missing-token
 * path. The fixture points ServiceEndpoints at the standIn's base for as long as it lives, so
 * every request the service builds lands on routes the standIn records. A test either runs a task
 * to completion with test::runTask, or uses failureOf to expect a ReferralsApiException and then
 * checks its message, status, code, limit and wait hint. Request counts come from the standIn's
 * hit log, kept per method and path.
 */
#include "core/exceptions/platform_errors.h"
#include "core/http/service_endpoints.h"
#include "core/services/account/referrals_api_service.h"
#include "support/api_stand_in.h"
#include "support/referrals_service_stand_in.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using test::ApiStandIn;
using test::ReferralsServiceStandIn;
using test::StandInAnswer;
using namespace std::chrono_literals;

// Token source whose token field a test may reset; accountToken returns the field as it stands,
// and initialize completes at once.
class Tokens final : public AccountTokenSource {
public:
    std::optional<QString> accountToken() const override { return token; }
    QCoro::Task<void> initialize() override { co_return; }
    std::optional<QString> token = QStringLiteral("acct-7");
};

class ReferralsApiServiceTest : public ::testing::Test {
protected:
    // The lambda decides which bearer tokens the ReferralsServiceStandIn accepts: only the value
    // Tokens starts with. Members are built in declaration order, so standIn exists before
    // referrals registers on it, and tokens exists before service is given it.
    ReferralsApiServiceTest()
        : referrals(standIn, [](const QString& token) { return token == "acct-7"; }),
          service(RoridadAvuClient(tokens, std::make_shared<HttpClient>()), {},
                  {1ms, 1ms, 5ms, 5ms})
    {
        // Set in the body, once standIn exists, so that requests go to the standIn's base. The
        // destructor resets it, so the override does not carry into other tests.
        ServiceEndpoints::setApiBaseOverride(standIn.apiBase());
        // Two codes in the first list and one in the second; the first test sees these as three
        // overview items and relies on SPRING having id 2.
        referrals.setCodes({"JO20", "SPRING"}, {"OLD"});
    }
    ~ReferralsApiServiceTest() override { ServiceEndpoints::setApiBaseOverride(std::nullopt); }

    // Runs the task and returns the ReferralsApiException it throws. Any other exception type
    // propagates and fails the test. A task that completes records a failure and returns an empty
    // exception with status 0, so the caller's checks still run.
    template <typename T>
    ReferralsApiException failureOf(QCoro::Task<T> task)
    {
        try {
            test::runTask(std::move(task));
        } catch (const ReferralsApiException& error) {
            return error;
        }
        ADD_FAILURE() << "no ReferralsApiException";
        return ReferralsApiException({}, 0, std::nullopt);
    }

    // Counts requests with the given method to the referrals path built from suffix; an empty
    // suffix means the overview path itself.
    int hits(const QByteArray& method, const QString& suffix) const
    {
        return standIn.hits(method, ReferralsServiceStandIn::path(suffix));
    }

    ApiStandIn standIn;
    ReferralsServiceStandIn referrals;
    Tokens tokens;
    // Declared after tokens, so its constructor is handed an already built token source.
    ReferralsApiService service;
};

// Covers the plain path: the overview shows the seeded codes, creation trims its input and sends
// it with the account's bearer token, and toggling id 2 off returns the updated item and sends
// only the new flag.
TEST_F(ReferralsApiServiceTest, ReadsTheOverviewCreatesTrimmedAndTogglesById)
{
    const ReferralsOverview overview = test::runTask(service.getReferrals());
    EXPECT_EQ(overview.code, "JO20");
    EXPECT_TRUE(overview.hasStarted);
    ASSERT_TRUE(overview.codes);
    EXPECT_EQ(overview.codes->items.size(), 3);
    EXPECT_EQ(overview.shareableLink(), "https://velmo.example.test/r/jo");
    EXPECT_EQ(overview.payout.availableText, "40.00 USD");

    // The surrounding spaces are stripped, so the body carries "summer" and not the padded text.
    test::runTask(service.createReferralCode("  summer  "));
    const auto posts = standIn.requestsTo("POST", ReferralsServiceStandIn::path("/codes"));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.at(0).body, R"({"code":"summer"})");
    EXPECT_EQ(posts.at(0).header("Authorization"), "Bearer acct-7");

    // The false passed here is the state the answer is checked against; the item comes back as an
    // optional.
    const auto archived = test::runTask(service.toggleReferralCode(2, false));
    ASSERT_TRUE(archived);
    EXPECT_EQ(archived->code, "SPRING");
    EXPECT_FALSE(archived->isActive);
    const auto patches = standIn.requestsTo("PATCH", ReferralsServiceStandIn::path("/codes/2"));
    ASSERT_EQ(patches.size(), 1);
    EXPECT_EQ(patches.at(0).body, R"({"is_active":false})");
}

// A creation the service made before its gateway failed is never sent again, where the
// overview and the toggle keep the full retry.
TEST_F(ReferralsApiServiceTest, ACreationIsRepeatedOnlyAfterARateLimit)
{
    // The ReferralsServiceStandIn stores the code and then answers 502. One POST and one stored
    // creation show that the service did not resend a request that had already taken effect.
    referrals.statusAfterCreating = 502;
    const auto gateway = failureOf(service.createReferralCode("SUMMER"));
    EXPECT_EQ(gateway.message(), "Referrals request failed (HTTP 502)");
    EXPECT_EQ(gateway.statusCode(), 502);
    EXPECT_EQ(hits("POST", "/codes"), 1);
    EXPECT_EQ(referrals.creations(), 1);

    // A 429 with a one-second hint, then a 201, gives three POSTs in all: the earlier one, the
    // rate-limited try and its repeat.
    standIn.script(
        "POST", ReferralsServiceStandIn::path("/codes"),
        {StandInAnswer::json(429, {{"error_code", "rate_limited"}, {"retry_after_seconds", 1}}),
         StandInAnswer::json(201, test::successEnvelope())});
    test::runTask(service.createReferralCode("AUTUMN"));
    EXPECT_EQ(hits("POST", "/codes"), 3);

    // No GET was made earlier in this test, so the total equals the attempt limit: an HTML 503 is
    // retried until ApiRateLimitRetry::kMaxAttempts reads have failed, and the last failure puts
    // the status in its message.
    standIn.script("GET", ReferralsServiceStandIn::path(),
                   {StandInAnswer::text(503, "<html></html>", "text/html")});
    const auto unavailable = failureOf(service.getReferrals());
    EXPECT_EQ(unavailable.message(), "Referrals request failed (HTTP 503)");
    EXPECT_EQ(hits("GET", ""), ApiRateLimitRetry::kMaxAttempts);

    // The {id} pattern matches any id. A 500 followed by a 200 means one repeat, so two PATCHes
    // reach /codes/3.
    standIn.script(
        "PATCH", ReferralsServiceStandIn::path("/codes/{id}"),
        {StandInAnswer::json(500, {{"message", "Try later"}}),
         StandInAnswer::json(200, test::successEnvelope({{"id", 3}, {"is_active", true}}))});
    EXPECT_EQ(test::runTask(service.toggleReferralCode(3, true))->id, 3);
    EXPECT_EQ(hits("PATCH", "/codes/3"), 2);
}

TEST_F(ReferralsApiServiceTest, TheErrorReaderKeepsCodeLimitAndWaitHint)
{
    struct Case {
        const char* name;
        HttpResponse response;
        QString message;
        std::optional<QString> code;
        std::optional<qint64> limit;
        std::optional<qint64> retryAfter;
    };
    // Worked reads. A body hint of "30" beats the header's 5. With no body hint the header's 12 is
    // used, and "error" serves as the code. An unreadable body hint ("soon") gives no hint at all
    // and does not fall back to the header. The text "3" in data.limit becomes 3. A numeric error
    // of 42 becomes the text "42". HTML, a top-level array, or a message that is not text all give
    // the generic message with the status and no code, even when error_code is present.
    const std::vector<Case> cases{
        {"textHint",
         {429,
          {{"retry-after", "5"}},
          R"({"error_code":"rate_limited","retry_after_seconds":"30"})"},
         "Referrals request failed",
         "rate_limited",
         std::nullopt,
         30},
        {"headerHint",
         {429, {{"retry-after", "12"}}, R"({"error":"rate_limited"})"},
         "Referrals request failed",
         "rate_limited",
         std::nullopt,
         12},
        {"unreadableHintNoFallback",
         {429, {{"retry-after", "12"}}, R"({"retry_after_seconds":"soon"})"},
         "Referrals request failed",
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"limit",
         {422, {}, R"({"message":"Limit","error_code":"max_codes_reached","data":{"limit":"3"}})"},
         "Limit",
         "max_codes_reached",
         3,
         std::nullopt},
        {"numericErrorAsText",
         {400, {}, R"({"error":42})"},
         "Referrals request failed",
         "42",
         std::nullopt,
         std::nullopt},
        {"html",
         {500, {}, "<html>oops</html>"},
         "Referrals request failed (HTTP 500)",
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"messageNotText",
         {422, {}, R"({"message":["x"],"error_code":"x"})"},
         "Referrals request failed (HTTP 422)",
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"array",
         {400, {}, "[1]"},
         "Referrals request failed (HTTP 400)",
         std::nullopt,
         std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto error = ReferralsApiService::parseError(c.response);
        EXPECT_EQ(error.message(), c.message) << c.name;
        // Whatever the body holds, the exception keeps the response's status.
        EXPECT_EQ(error.statusCode(), c.response.statusCode) << c.name;
        EXPECT_EQ(error.errorCode(), c.code) << c.name;
        EXPECT_EQ(error.limit(), c.limit) << c.name;
        EXPECT_EQ(error.retryAfterSeconds(), c.retryAfter) << c.name;
    }
}

TEST_F(ReferralsApiServiceTest, TheToggleAnswerFindsItsItemOrNone)
{
    struct Case {
        const char* name;
        QByteArray body;
        std::optional<qint64> id;
    };
    // The item is read from data itself or from data.item. The text "0" is accepted as matching
    // the requested false. Shapes without an id object give none instead of throwing.
    const std::vector<Case> cases{
        {"dataItself", R"({"data":{"id":4,"is_active":false}})", 4},
        {"item", R"({"data":{"item":{"id":5,"is_active":"0"}}})", 5},
        {"itemNotObject", R"({"data":{"item":"x"}})", std::nullopt},
        {"noItem", R"({"data":{"item":{"name":"x"}}})", std::nullopt},
        {"noData", R"({"success":true})", std::nullopt},
        {"notJson", "<html></html>", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto item = ReferralsApiService::readToggleAnswer({200, {}, c.body}, false);
        EXPECT_EQ(item ? std::optional(item->id) : std::nullopt, c.id) << c.name;
    }
    // An item whose is_active still disagrees with the requested state throws, and keeps the
    // answer's 200 status.
    try {
        ReferralsApiService::readToggleAnswer({200, {}, R"({"data":{"id":4,"is_active":true}})"},
                                              false);
        ADD_FAILURE() << "a toggle answered with the old state passed";
    } catch (const ReferralsApiException& error) {
        EXPECT_EQ(error.message(), "Referral code state did not update");
        EXPECT_EQ(error.errorCode(), "referral_toggle_state_mismatch");
        EXPECT_EQ(error.statusCode(), 200);
    }
}

TEST_F(ReferralsApiServiceTest, OverviewAnswersOfTheWrongShapeFailTheRead)
{
    // A null data falls back to the top-level fields, so code TOP is read. Wrong-typed data, a
    // top-level array, or a has_started given as text all throw FormatError and not
    // ReferralsApiException.
    standIn.route("GET", ReferralsServiceStandIn::path(),
                  StandInAnswer::json(200, {{"data", nullptr}, {"code", "TOP"}}));
    EXPECT_EQ(test::runTask(service.getReferrals()).code, "TOP");
    for (const nlohmann::json& body : {nlohmann::json{{"data", "x"}}, nlohmann::json::array(),
                                       nlohmann::json{{"data", {{"has_started", "yes"}}}}}) {
        standIn.route("GET", ReferralsServiceStandIn::path(), StandInAnswer::json(200, body));
        EXPECT_THROW(test::runTask(service.getReferrals()), FormatError) << body.dump();
    }
}

TEST_F(ReferralsApiServiceTest, WithoutAnAccountTokenNothingIsSent)
{
    // Without a token, creation fails with a 401 not_authenticated error before any request
    // reaches the standIn.
    tokens.token.reset();
    const auto error = failureOf(service.createReferralCode("SUMMER"));
    EXPECT_EQ(error.message(), "Sign in required");
    EXPECT_EQ(error.statusCode(), 401);
    EXPECT_EQ(error.errorCode(), "not_authenticated");
    EXPECT_TRUE(standIn.requests().isEmpty());
}

} // namespace
} // namespace velmo
