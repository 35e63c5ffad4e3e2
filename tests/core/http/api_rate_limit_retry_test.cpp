/*
 * Checks ApiRateLimitRetry, which runs a request again after rate limits, server errors and some
 * transport errors, waiting between attempts. withRetry makes at most four attempts; a server
 * error waits 250ms and then grows the wait 2.2 times (250, 550, 1210ms), while a 429 waits the
 * current delay without growing it. A retry hint from a JSON body or a Retry-After header replaces
 * the wait and is capped at 30s. withoutRepeats repeats only 429 answers and requests that never
 * left. Most tests feed scripted outcomes through a sleeper that records waits instead of
 * sleeping; two use HttpClient against a local ApiStandIn server.
 */
#include "core/exceptions/app_exceptions.h"
#include "core/exceptions/platform_errors.h"
#include "core/http/api_rate_limit_retry.h"
#include "core/network/http_client.h"
#include "core/network/http_unsent_error.h"
#include "support/api_stand_in.h"
#include "support/deep_json.h"
#include "support/run_task.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

namespace velmo {
namespace {

using Delays = std::vector<std::chrono::milliseconds>;

// Builds a response with the given status, headers and body, each empty by default.
HttpResponse answer(int status, std::map<QString, QString> headers = {}, QByteArray body = {})
{
    return HttpResponse{status, std::move(headers), std::move(body)};
}

HttpResponse jsonAnswer(int status, QByteArray body, std::map<QString, QString> headers = {})
{
    // A JSON content type makes the retry code read the body for retry_after_seconds; the
    // bodyOfAnotherTypeIsNotRead case shows that text/plain bodies are skipped.
    headers["content-type"] = "application/json; charset=utf-8";
    return answer(status, std::move(headers), std::move(body));
}

// The outcomes of successive attempts: a response or an error to throw.
struct Script {
    // Outcomes are used in order, one per attempt, and calls both counts the attempts and indexes
    // the next outcome.
    std::vector<std::variant<HttpResponse, std::exception_ptr>> outcomes;
    int calls = 0;
};

QCoro::Task<HttpResponse> nextOutcome(Script& script)
{
    // at() throws out_of_range if the code under test makes more attempts than the script holds,
    // so an extra attempt fails the test instead of reading past the end.
    const auto& outcome = script.outcomes.at(std::size_t(script.calls++));
    // The rethrow happens inside the coroutine, so the error reaches the caller when the task is
    // awaited, as it would from a failing request.
    if (const auto* error = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*error);
    co_return std::get<HttpResponse>(outcome);
}

class ApiRateLimitRetryTest : public ::testing::Test {
protected:
    HttpResponse run(std::vector<std::variant<HttpResponse, std::exception_ptr>> outcomes)
    {
        script.outcomes = std::move(outcomes);
        // Each attempt calls the lambda again, which pulls the next scripted outcome.
        return test::runTask(ApiRateLimitRetry::withRetry(
            ApiRateLimitRetry::Request([this] { return nextOutcome(script); }),
            recordingSleeper()));
    }

    HttpResponse
    runWithoutRepeats(std::vector<std::variant<HttpResponse, std::exception_ptr>> outcomes)
    {
        script.outcomes = std::move(outcomes);
        // The lambda wraps the response in an optional to match the request type that
        // withoutRepeats takes.
        return test::runTask(ApiRateLimitRetry::withoutRepeats(
            [this]() -> QCoro::Task<std::optional<HttpResponse>> {
                co_return co_await nextOutcome(script);
            },
            recordingSleeper()));
    }

    ApiRateLimitRetry::Sleeper recordingSleeper()
    {
        // Records the delay and returns at once, so tests run without real waiting and can compare
        // the waits afterwards.
        return [this](std::chrono::milliseconds delay) -> QCoro::Task<void> {
            waits.push_back(delay);
            co_return;
        };
    }

    Script script;
    Delays waits;
};

template <typename Error>
std::exception_ptr error(Error value)
{
    return std::make_exception_ptr(std::move(value));
}

TEST_F(ApiRateLimitRetryTest, ServerErrorsBackOffAndTheFourthAnswerIsGivenBack)
{
    const auto response = run({answer(500), answer(502), answer(503), answer(500, {}, "last")});
    EXPECT_EQ(response.statusCode, 500);
    EXPECT_EQ(response.body, "last");
    // Three waits for four attempts: 250ms, then 250 × 2.2 = 550ms, then 550 × 2.2 = 1210ms; the
    // fourth 500 is returned rather than thrown.
    EXPECT_EQ(waits, (Delays{250ms, 550ms, 1210ms}));
    EXPECT_EQ(script.calls, 4);
}

TEST_F(ApiRateLimitRetryTest, RateLimitsWaitWithoutGrowing)
{
    EXPECT_EQ(run({answer(429), answer(429), answer(429), answer(429)}).statusCode, 429);
    // Each 429 repeats the starting 250ms wait.
    EXPECT_EQ(waits, (Delays{250ms, 250ms, 250ms}));

    waits.clear();
    script.calls = 0;
    EXPECT_EQ(run({answer(500), answer(429), answer(500), answer(201)}).statusCode, 201);
    // The 500 waits 250ms and grows the delay to 550ms; the 429 then waits those 550ms without
    // growing it; the next 500 waits 550ms again before the 201.
    EXPECT_EQ(waits, (Delays{250ms, 550ms, 550ms}));
}

TEST_F(ApiRateLimitRetryTest, OtherStatusesAreGivenBackAtOnce)
{
    // Statuses other than 429 and the 5xx answers above come back after one attempt with no wait.
    for (const int status : {200, 204, 301, 400, 401, 404, 422, 499}) {
        SCOPED_TRACE(status);
        script.calls = 0;
        EXPECT_EQ(run({answer(status)}).statusCode, status);
        EXPECT_EQ(script.calls, 1);
    }
    EXPECT_TRUE(waits.empty());
}

struct HintCase {
    const char* name;
    HttpResponse first;
    Delays expected;
};

class ApiRateLimitRetryHints : public ApiRateLimitRetryTest,
                               public ::testing::WithParamInterface<HintCase> {};

TEST_P(ApiRateLimitRetryHints, SetTheWait)
{
    // Each case's first answer sets the first wait, and the 500 after it shows which wait comes
    // next.
    EXPECT_EQ(run({GetParam().first, answer(500), answer(200)}).statusCode, 200);
    EXPECT_EQ(waits, GetParam().expected);
}

// A hint is read from retry_after_seconds only in a JSON body and only as a positive integer or
// integer text; if that member is absent or the body cannot be read, the retry-after header in
// whole seconds is used. Zero, real numbers, non-numeric text, dates and negative values give no
// hint and keep 250ms, and a body member that is zero or bad text does not fall back to the
// header. Anything above 30s becomes 30000ms, and after the 10s server-error hint the grown wait
// is capped at 3000ms.
INSTANTIATE_TEST_SUITE_P(
    Hints, ApiRateLimitRetryHints,
    ::testing::Values(
        HintCase{"bodyNumber", jsonAnswer(429, R"({"retry_after_seconds":2})"), {2000ms, 2000ms}},
        HintCase{"bodyText", jsonAnswer(429, R"({"retry_after_seconds":"3"})"), {3000ms, 3000ms}},
        HintCase{"bodyZeroIgnoredAndHeaderNotRead",
                 jsonAnswer(429, R"({"retry_after_seconds":0})", {{"retry-after", "5"}}),
                 {250ms, 250ms}},
        HintCase{"bodyTextNotANumber",
                 jsonAnswer(429, R"({"retry_after_seconds":"abc"})", {{"retry-after", "5"}}),
                 {250ms, 250ms}},
        HintCase{
            "bodyRealNumber", jsonAnswer(429, R"({"retry_after_seconds":2.5})"), {250ms, 250ms}},
        HintCase{"bodyWithoutMemberFallsToHeader",
                 jsonAnswer(429, R"({"message":"slow down"})", {{"retry-after", "4"}}),
                 {4000ms, 4000ms}},
        HintCase{"bodyNotJsonFallsToHeader",
                 jsonAnswer(429, "<html>", {{"retry-after", "4"}}),
                 {4000ms, 4000ms}},
        HintCase{"deeplyNestedBodyFallsToHeader",
                 jsonAnswer(429, R"({"retry_after_seconds":)" + test::deeplyNestedJson() + "}",
                            {{"retry-after", "4"}}),
                 {4000ms, 4000ms}},
        HintCase{"bodyOfAnotherTypeIsNotRead",
                 answer(429, {{"content-type", "text/plain"}, {"retry-after", "4"}},
                        R"({"retry_after_seconds":9})"),
                 {4000ms, 4000ms}},
        HintCase{"headerSeconds", answer(429, {{"retry-after", "1"}}), {1000ms, 1000ms}},
        HintCase{"headerCappedAt30s", answer(429, {{"retry-after", "120"}}), {30000ms, 30000ms}},
        HintCase{
            "hugeHintCapped", answer(429, {{"retry-after", "99999999999999"}}), {30000ms, 30000ms}},
        HintCase{"headerDateGivesNoHint",
                 answer(429, {{"retry-after", "Wed, 21 Oct 2026 07:28:00 GMT"}}),
                 {250ms, 250ms}},
        HintCase{"negativeHeaderIgnored", answer(429, {{"retry-after", "-3"}}), {250ms, 250ms}},
        HintCase{"serverErrorHintThenGrowthCapped",
                 answer(503, {{"retry-after", "10"}}),
                 {10000ms, 3000ms}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ApiRateLimitRetryTest, SocketProtocolAndTimeOutErrorsAreRetried)
{
    // Socket, protocol and HTTP timeout errors are retried on the same schedule as server errors.
    const QUrl url("https://api.example.test/");
    const auto response =
        run({error(HttpSocketError("Connection refused", url)),
             error(HttpProtocolError("Connection closed before full header", url)),
             error(HttpTimeoutError("No complete response", url, 30s)), answer(200)});
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(waits, (Delays{250ms, 550ms, 1210ms}));
}

TEST_F(ApiRateLimitRetryTest, ARetriedErrorOnTheLastAttemptFailsTheCall)
{
    const QUrl url("https://api.example.test/");
    // The TimeoutException and the 503 are retried, but the socket error on the fourth attempt is
    // thrown to the caller instead of being waited on.
    EXPECT_THROW(run({error(TimeoutException("Operation timed out", 45s)), answer(503),
                      error(HttpSocketError("reset", url)), error(HttpSocketError("gone", url))}),
                 HttpSocketError);
    EXPECT_EQ(script.calls, 4);
    EXPECT_EQ(waits, (Delays{250ms, 550ms, 1210ms}));
}

TEST_F(ApiRateLimitRetryTest, OtherErrorsFailTheCallAtOnce)
{
    // Triggers a real nlohmann parse error so that the format-error case is the library's own
    // exception type.
    const auto formatError = [] {
        try {
            const auto parsed = nlohmann::json::parse("{not json");
            Q_UNUSED(parsed);
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    }();
    const std::vector<std::exception_ptr> errors{
        formatError,
        error(HttpTlsError("certificate verify failed", QUrl("https://api.example.test/"))),
        error(HttpBodyTooLargeError("too large", QUrl("https://api.example.test/"), 10)),
        error(HttpContentError("cannot decode", QUrl("https://api.example.test/"))),
        error(HttpInsecureRedirectError("to http", QUrl("https://api.example.test/"))),
        error(HttpInvalidHeaderError("line break", QUrl("https://api.example.test/"))),
        error(StateError("closed")),
        error(std::runtime_error("boom")),
    };
    for (const auto& thrown : errors) {
        script.calls = 0;
        try {
            run({thrown, answer(200)});
            FAIL() << "the error was swallowed";
        } catch (...) {
            // The error reaching the caller must be the same one that was thrown, compared through
            // describeException.
            EXPECT_EQ(describeException(std::current_exception()), describeException(thrown));
        }
        // Each of these ends the call after its first attempt.
        EXPECT_EQ(script.calls, 1);
    }
    EXPECT_TRUE(waits.empty());
}

TEST_F(ApiRateLimitRetryTest, WithoutRepeatsOnlyRateLimitsAndUnsentRequestsAreTriedAgain)
{
    const QUrl url("https://api.example.test/");
    // The 2s header hint sets the wait, and the plain 429 that follows keeps it, giving 2000ms
    // twice.
    EXPECT_EQ(runWithoutRepeats({answer(429, {{"retry-after", "2"}}), answer(429), answer(201)})
                  .statusCode,
              201);
    EXPECT_EQ(script.calls, 3);
    EXPECT_EQ(waits, (Delays{2000ms, 2000ms}));

    waits.clear();
    script.calls = 0;
    // Requests that never left back off like server errors, 250ms and then 550ms.
    EXPECT_EQ(runWithoutRepeats({error(HttpUnsentError("Connection refused", url)),
                                 error(HttpUnsentError("Host not found", url)), answer(200)})
                  .statusCode,
              200);
    EXPECT_EQ(script.calls, 3);
    EXPECT_EQ(waits, (Delays{250ms, 550ms}));

    // The service may have acted on each of these: they end the call at once.
    for (const int status : {500, 502, 503, 504}) {
        SCOPED_TRACE(status);
        script.calls = 0;
        EXPECT_EQ(runWithoutRepeats({answer(status), answer(200)}).statusCode, status);
        EXPECT_EQ(script.calls, 1);
    }
    // These can happen after the request was sent, so none is repeated here, even though withRetry
    // repeats the first four.
    const std::vector<std::exception_ptr> sentErrors{
        error(HttpSocketError("Connection reset", url)),
        error(HttpProtocolError("Connection closed before full header", url)),
        error(HttpTimeoutError("No complete response", url, 30s)),
        error(TimeoutException("Operation timed out", 45s)),
        error(HttpTlsError("handshake", url)),
    };
    for (const auto& thrown : sentErrors) {
        script.calls = 0;
        try {
            runWithoutRepeats({thrown, answer(200)});
            FAIL() << "the error was swallowed";
        } catch (...) {
            EXPECT_EQ(describeException(std::current_exception()), describeException(thrown));
        }
        EXPECT_EQ(script.calls, 1);
    }
}

TEST_F(ApiRateLimitRetryTest, WithoutRepeatsARefusedConnectionIsTriedAgainOverTheWire)
{
    // Listening and then closing leaves a local port that nobody serves, so connecting to it is
    // refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    test::ApiStandIn standIn;
    standIn.route("POST", "/api/v1/account/support/tickets",
                  test::StandInAnswer::json(201, test::successEnvelope({{"id", 9}})));
    HttpClient client;
    int attempts = 0;
    // attempts counts the calls to send, and the target is picked anew for each attempt.
    const auto send = [&]() -> QCoro::Task<std::optional<HttpResponse>> {
        // The first attempt goes to a port nobody listens on.
        const QUrl target = ++attempts == 1 ? QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))
                                            : standIn.url("/api/v1/account/support/tickets");
        co_return co_await client.post(target, {}, R"({"subject":"Hi"})");
    };

    const auto response =
        test::runTask(ApiRateLimitRetry::withoutRepeats(send, recordingSleeper()));

    EXPECT_EQ(response.statusCode, 201);
    EXPECT_EQ(attempts, 2);
    // The ApiStandIn server sees only the second attempt, so the post reached the service once.
    EXPECT_EQ(standIn.hits("POST", "/api/v1/account/support/tickets"), 1);
}

TEST_F(ApiRateLimitRetryTest, ARequestThatGivesNothingFailsTheCall)
{
    // withRetry also takes an OptionalRequest; an empty result becomes a StateError, with no wait
    // and no further attempt.
    auto nothing = []() -> QCoro::Task<std::optional<HttpResponse>> { co_return std::nullopt; };
    EXPECT_THROW(test::runTask(ApiRateLimitRetry::withRetry(
                     ApiRateLimitRetry::OptionalRequest(nothing), recordingSleeper())),
                 StateError);
    EXPECT_TRUE(waits.empty());
}

TEST_F(ApiRateLimitRetryTest, RetriesADroppedConnectionOverTheWire)
{
    test::ApiStandIn standIn;
    // The handler picks its answer from the X-Attempt header: it drops the first connection,
    // answers 503 with Retry-After 1 on the second and succeeds on the third.
    standIn.route("POST", "/api/v1/support/tickets", [](const test::RecordedRequest& request) {
        const QString attempt = request.header("X-Attempt").value_or(QString());
        if (attempt == "1")
            return test::StandInAnswer::drop();
        if (attempt == "2")
            return test::StandInAnswer::json(503, {{"message", "busy"}})
                .withHeader("Retry-After", "1");
        return test::StandInAnswer::json(201, test::successEnvelope({{"id", 9}}));
    });
    HttpClient client;
    int built = 0;
    // send is called once per attempt, so each attempt builds a new post carrying its own
    // X-Attempt number.
    const auto send = [&]() {
        ++built;
        return client.post(standIn.url("/api/v1/support/tickets"),
                           {{"X-Attempt", QString::number(built)}}, R"({"subject":"Hi"})");
    };

    const auto response = test::runTask(
        ApiRateLimitRetry::withRetry(ApiRateLimitRetry::Request(send), recordingSleeper()));

    EXPECT_EQ(response.statusCode, 201);
    EXPECT_EQ(built, 3);
    EXPECT_EQ(standIn.hits("POST", "/api/v1/support/tickets"), 3);
    // The dropped connection waits the starting 250ms; the 503's one-second header then sets the
    // second wait to 1000ms.
    EXPECT_EQ(waits, (Delays{250ms, 1000ms}));
    const auto last = standIn.requests().last();
    EXPECT_EQ(last.header("X-Attempt"), "3");
    // The last request still carries the same body, so rebuilding the request did not change it.
    EXPECT_EQ(last.body, R"({"subject":"Hi"})");
}

} // namespace
} // namespace velmo
