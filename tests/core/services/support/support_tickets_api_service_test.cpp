#include "core/exceptions/platform_errors.h"
#include "core/http/service_endpoints.h"
#include "core/http/velmo_api_headers.h"
#include "core/services/support/support_tickets_api_service.h"
#include "support/api_stand_in.h"
#include "support/run_task.h"
#include "support/support_service_stand_in.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using test::ApiStandIn;
using test::StandInAnswer;
using test::SupportServiceStandIn;
using namespace std::chrono_literals;

// Returns "acct-7" until a test resets `token`, which makes accountToken() empty.
class TokenSource final : public AccountTokenSource {
public:
    std::optional<QString> accountToken() const override { return token; }
    QCoro::Task<void> initialize() override { co_return; }
    std::optional<QString> token = QStringLiteral("acct-7");
};

// Header names are kept exactly as given; the error-mapping test lowercases them itself.
HttpResponse response(int status, QByteArray body, std::map<QString, QString> headers = {})
{
    return HttpResponse{status, std::move(headers), std::move(body)};
}

class SupportTicketsApiServiceTest : public ::testing::Test {
protected:
    SupportTicketsApiServiceTest()
        : support(standIn, [](const QString& token) { return token == "acct-7"; }),
          service(RoridadAvuClient(tokens, std::make_shared<HttpClient>()), {},
                  {1ms, 1ms, 5ms, 5ms})
    {
        ServiceEndpoints::setApiBaseOverride(standIn.apiBase());
        SupportServiceStandIn::Ticket ticket;
        ticket.number = "AB-12.3";
        ticket.subject = "Cannot connect";
        ticket.messages = {{1, "It fails", false, std::nullopt}};
        support.addTicket(ticket);
    }
    ~SupportTicketsApiServiceTest() override { ServiceEndpoints::setApiBaseOverride(std::nullopt); }

    // Runs the task and returns the SupportApiException it throws. Any other exception escapes and
    // fails the test; if nothing is thrown, a failure is recorded and a placeholder exception is
    // returned.
    template <typename T>
    SupportApiException failureOf(QCoro::Task<T> task)
    {
        try {
            test::runTask(std::move(task));
        } catch (const SupportApiException& error) {
            return error;
        }
        ADD_FAILURE() << "no SupportApiException";
        return SupportApiException({}, 0, std::nullopt);
    }

    int posts(const QString& suffix) const
    {
        return standIn.hits("POST", SupportServiceStandIn::path(suffix));
    }

    ApiStandIn standIn;
    SupportServiceStandIn support;
    TokenSource tokens;
    SupportTicketsApiService service;
};

TEST_F(SupportTicketsApiServiceTest, ReadsRepliesClosesAndRatesOverTheWire)
{
    support.shapes.staffByRole = true;
    support.shapes.threadKey = "comments";
    const auto shown = test::runTask(service.getTicket("AB-12.3"));
    EXPECT_EQ(shown.subject, "Cannot connect");

    // The reply text is trimmed before sending, from "  More detail \n" to "More detail", and the
    // request carries the bearer headers for "acct-7". The answer is the updated ticket with two
    // messages.
    const auto replied = test::runTask(service.replyToTicket("AB-12.3", "  More detail \n"));
    const auto sent = standIn.requestsTo("POST", SupportServiceStandIn::path("/AB-12.3/reply"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0).body, R"({"message":"More detail"})");
    EXPECT_EQ(sent.at(0).clientHeaders(), VelmoApiHeaders::bearer("acct-7", true).entries());
    ASSERT_EQ(replied.messages.size(), 2);
    EXPECT_EQ(replied.messages.last().body, "More detail");

    // addTicket with an empty ticket gives it a generated number, read back on the next line;
    // promptWhenClosed makes the close answer carry an eligible review prompt.
    support.addTicket({}).promptWhenClosed = {{"eligible", true}};
    const QString second = support.tickets().last().number;
    const auto closed = test::runTask(service.closeTicket(second));
    EXPECT_TRUE(closed.isClosed);
    EXPECT_TRUE(closed.reviewPrompt.eligible);
    EXPECT_EQ(
        standIn.requestsTo("POST", SupportServiceStandIn::path("/" + second + "/close")).at(0).body,
        "");

    // A whitespace-only comment is left out, so only the score is sent, while " Slow " is trimmed
    // to "Slow". Each ticket is closed before it is reviewed.
    const auto rated = test::runTask(service.submitReview(second, 4, "   ", std::nullopt));
    EXPECT_TRUE(rated.reviewPrompt.submitted);
    EXPECT_EQ(support.ticket(second)->review, nlohmann::json({{"score", 4}}));
    test::runTask(service.closeTicket("AB-12.3"));
    test::runTask(service.submitReview("AB-12.3", 2, " Slow ", std::nullopt));
    EXPECT_EQ(support.ticket("AB-12.3")->review,
              nlohmann::json({{"score", 2}, {"comment", "Slow"}}));

    // Both the subject and the message are trimmed before the create request is sent.
    const auto created = test::runTask(service.createTicket(" Billing ", " Charged twice "));
    EXPECT_EQ(standIn.requestsTo("POST", SupportServiceStandIn::path()).at(0).body,
              R"({"subject":"Billing","message":"Charged twice"})");
    EXPECT_EQ(created.subject, "Billing");
}

TEST_F(SupportTicketsApiServiceTest, EachListShapeGivesTheSameTickets)
{
    // All three list shapes must give the same single ticket.
    for (const auto shape : {SupportServiceStandIn::Shapes::List::dataTickets,
                             SupportServiceStandIn::Shapes::List::dataData,
                             SupportServiceStandIn::Shapes::List::topTickets}) {
        support.shapes.list = shape;
        const auto tickets = test::runTask(service.listTickets());
        ASSERT_EQ(tickets.size(), 1);
        EXPECT_EQ(tickets.at(0).ticketNumber, "AB-12.3");
        EXPECT_EQ(tickets.at(0).lastMessage->body, "It fails");
    }
    // The ticket detail is also read when it is not wrapped under "ticket".
    support.shapes.ticketWrapped = false;
    EXPECT_EQ(test::runTask(service.getTicket("AB-12.3")).ticketNumber, "AB-12.3");
}

TEST_F(SupportTicketsApiServiceTest, TicketNumbersThatAreNoSingleSegmentSendNothing)
{
    // Each number is rejected locally with ticket_not_found: slashes, query marks, dot segments
    // plain or encoded, an empty string, a leading space, a leading hyphen, and 65 characters. The
    // checks after the loop show that no request was sent and that 64 characters still pass.
    const QStringList numbers{"a/b",
                              "x?y",
                              "..",
                              "%2e%2e",
                              "..%2F..%2Fvpn%2Fprofiles%2F5",
                              "",
                              " T-1",
                              "-lead",
                              QString(65, QLatin1Char('a'))};
    for (const QString& number : numbers) {
        SCOPED_TRACE(number.toStdString());
        EXPECT_EQ(failureOf(service.getTicket(number)).errorCode(), "ticket_not_found");
        EXPECT_EQ(failureOf(service.replyToTicket(number, "hi")).errorCode(), "ticket_not_found");
        EXPECT_EQ(failureOf(service.closeTicket(number)).errorCode(), "ticket_not_found");
        EXPECT_EQ(failureOf(service.submitReview(number, 5, {}, std::nullopt)).errorCode(),
                  "ticket_not_found");
    }
    EXPECT_TRUE(standIn.requests().isEmpty());
    EXPECT_TRUE(SupportTicketsApiService::isValidTicketNumber(QString(64, QLatin1Char('a'))));
}

TEST_F(SupportTicketsApiServiceTest, ChangesAreRepeatedOnlyAfterARateLimit)
{
    // A 502 on a change is not retried, so there is exactly one POST.
    standIn.script("POST", SupportServiceStandIn::path("/{number}/reply"),
                   {SupportServiceStandIn::htmlPage(502)});
    const auto gateway = failureOf(service.replyToTicket("AB-12.3", "hello"));
    EXPECT_EQ(gateway.statusCode(), 502);
    EXPECT_EQ(posts("/AB-12.3/reply"), 1);

    // A rate-limited answer is retried and the second try succeeds, so the count is 1 from before
    // plus 2, giving 3.
    standIn.script("POST", SupportServiceStandIn::path("/{number}/reply"),
                   {SupportServiceStandIn::rateLimited(1),
                    StandInAnswer::json(
                        200, test::successEnvelope({{"ticket", {{"ticket_number", "AB-12.3"}}}}))});
    test::runTask(service.replyToTicket("AB-12.3", "hello"));
    EXPECT_EQ(posts("/AB-12.3/reply"), 3);

    // Reads are retried after gateway errors: two 502s and then a success make 3 GETs.
    standIn.script("GET", SupportServiceStandIn::path(),
                   {SupportServiceStandIn::htmlPage(502), SupportServiceStandIn::htmlPage(502),
                    StandInAnswer::json(200, test::successEnvelope({{"tickets", {}}}))});
    EXPECT_TRUE(test::runTask(service.listTickets()).isEmpty());
    EXPECT_EQ(standIn.hits("GET", SupportServiceStandIn::path()), 3);
}

TEST_F(SupportTicketsApiServiceTest, WithoutAnAccountTokenNothingIsSent)
{
    // With no token, the service fails locally with a 401-style not_authenticated error before
    // sending any request.
    tokens.token.reset();
    const auto error = failureOf(service.listTickets());
    EXPECT_EQ(error.message(), "Sign in required");
    EXPECT_EQ(error.statusCode(), 401);
    EXPECT_EQ(error.errorCode(), "not_authenticated");
    EXPECT_EQ(failureOf(service.closeTicket("AB-12.3")).errorCode(), "not_authenticated");
    EXPECT_TRUE(standIn.requests().isEmpty());
}

TEST_F(SupportTicketsApiServiceTest, MalformedSuccessBodiesAreNoServiceRefusal)
{
    // An HTML page, an array, a string under "data" and a ticket with a numeric subject must each
    // fail with some other exception, never a SupportApiException.
    for (const auto& answer :
         {StandInAnswer::text(200, "<html>ok</html>", "text/html"),
          StandInAnswer::json(200, nlohmann::json::array()),
          StandInAnswer::json(200, {{"data", "ticket"}}),
          StandInAnswer::json(200, {{"data", {{"ticket", {{"subject", 12}}}}}})}) {
        standIn.route("GET", SupportServiceStandIn::path("/{number}"), answer);
        try {
            test::runTask(service.getTicket("AB-12.3"));
            ADD_FAILURE() << "a malformed body was read";
        } catch (const SupportApiException&) {
            ADD_FAILURE() << "a malformed body read as a refusal";
        } catch (const std::exception&) {
        }
    }
}

TEST(SupportApiErrors, RefusedAnswersMapToTheServiceWordsOrAFallback)
{
    const std::map<QString, QString> json{{"content-type", "application/json"}};
    struct Case {
        const char* name;
        HttpResponse answer;
        QString message;
        std::optional<QString> code;
        std::optional<qint64> retryAfter;
    };
    // Without a usable JSON message, the fallback is the message with the HTTP status appended,
    // and a 404 gets the code "not_found". error_code is preferred over error. A message that is
    // not text drops the code as well, while a null message gives the plain fallback. A
    // retry_after_seconds in the body overrides the Retry-After header, and a body value that
    // cannot be read gives nullopt instead of falling back to the header.
    const std::vector<Case> cases{
        {"html404", response(404, "<html>Not here</html>", {{"content-type", "text/html"}}),
         "Support request failed (HTTP 404)", "not_found", std::nullopt},
        {"html502", response(502, "<html>Bad gateway</html>"), "Support request failed (HTTP 502)",
         std::nullopt, std::nullopt},
        {"empty500", response(500, ""), "Support request failed (HTTP 500)", std::nullopt,
         std::nullopt},
        {"json404KeepsBoth",
         response(404, R"({"message":"No such ticket","error":"ticket_not_found"})", json),
         "No such ticket", "ticket_not_found", std::nullopt},
        {"json404WithoutCode", response(404, R"({"message":null})", json), "Support request failed",
         "not_found", std::nullopt},
        {"codeOverError",
         response(409, R"({"message":"Closed","error_code":"ticket_already_closed","error":"x"})",
                  json),
         "Closed", "ticket_already_closed", std::nullopt},
        {"messageNotText", response(422, R"({"message":["a"],"error_code":"x"})", json),
         "Support request failed (HTTP 422)", std::nullopt, std::nullopt},
        {"retryAfterHeader", response(429, R"({"message":"Slow down"})", {{"Retry-After", "12"}}),
         "Slow down", std::nullopt, 12},
        {"retryAfterBodyText",
         response(429, R"({"retry_after_seconds":"7"})", {{"retry-after", "12"}}),
         "Support request failed", std::nullopt, 7},
        {"retryAfterBodyUnreadable",
         response(429, R"({"retry_after_seconds":"soon"})", {{"retry-after", "12"}}),
         "Support request failed", std::nullopt, std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Header names are lowercased before parsing, so the "Retry-After" given in one case is
        // seen as "retry-after".
        HttpResponse answer = row.answer;
        std::map<QString, QString> lower;
        for (const auto& [name, value] : answer.headers)
            lower[name.toLower()] = value;
        answer.headers = lower;
        const SupportApiException error = SupportTicketsApiService::parseError(answer);
        EXPECT_EQ(error.message(), row.message);
        EXPECT_EQ(error.statusCode(), answer.statusCode);
        EXPECT_EQ(error.errorCode(), row.code);
        EXPECT_EQ(error.retryAfterSeconds(), row.retryAfter);
    }
}

TEST(SupportReviewUri, PathsStayOnTheApiOrigin)
{
    ApiStandIn api;
    ApiStandIn other;
    ServiceEndpoints::setApiBaseOverride(api.apiBase());
    const QString origin = api.origin();
    const QString fallback = api.apiBase() + "/account/support/tickets/T-1/review";
    // A relative path, and a rooted path outside /api/, are appended to the API base, while a path
    // under /api/ resolves against the origin. A full URL on the same origin is kept. Another
    // origin, an https scheme on the same host and port, and a URL with user info each fall back
    // to the default review path.
    const std::vector<std::pair<std::optional<QString>, QString>> cases{
        {std::nullopt, fallback},
        {"reviews/T-1", api.apiBase() + "/reviews/T-1"},
        {"/tickets/T-1/rate", api.apiBase() + "/tickets/T-1/rate"},
        {"/api/v2/support/T-1/review", origin + "/api/v2/support/T-1/review"},
        {origin + "/api/v1/custom/review", origin + "/api/v1/custom/review"},
        {other.origin() + "/api/v1/custom/review", fallback},
        {"https://127.0.0.1:" + QString::number(api.port()) + "/api/v1/x", fallback},
        {"http://user@127.0.0.1:" + QString::number(api.port()) + "/api/v1/x", fallback},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path.value_or("none").toStdString());
        EXPECT_EQ(SupportTicketsApiService::resolveSubmitUri("T-1", path).toString(), expected);
    }
    ServiceEndpoints::setApiBaseOverride(std::nullopt);
}

TEST_F(SupportTicketsApiServiceTest, AReviewNeverCarriesTheTokenToAnotherOrigin)
{
    ApiStandIn other;
    other.route("POST", "/api/v1/custom/review", StandInAnswer::json(200, test::successEnvelope()));
    // The ticket is closed first, as in the other review calls.
    test::runTask(service.closeTicket("AB-12.3"));

    test::runTask(
        service.submitReview("AB-12.3", 5, "Great", other.origin() + "/api/v1/custom/review"));

    // The other origin gets no request, the default review path gets exactly one POST, and the
    // review is stored with its comment.
    EXPECT_TRUE(other.requests().isEmpty());
    EXPECT_EQ(posts("/AB-12.3/review"), 1);
    EXPECT_EQ(support.ticket("AB-12.3")->review,
              nlohmann::json({{"score", 5}, {"comment", "Great"}}));
}

} // namespace
} // namespace velmo
