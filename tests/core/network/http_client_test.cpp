#include "core/network/http_client.h"
#include "support/api_stand_in.h"
#include "support/run_task.h"

#include <QElapsedTimer>
#include <QSslServer>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velmo {
namespace {

using test::ApiStandIn;
using test::StandInAnswer;

HttpRequest request(QByteArray method, QUrl url, HttpHeaders headers = {},
                    std::optional<QByteArray> body = std::nullopt)
{
    HttpRequest result;
    result.method = std::move(method);
    result.url = std::move(url);
    result.headers = std::move(headers);
    result.body = std::move(body);
    return result;
}

template <typename Error> Error failureOf(QCoro::Task<HttpResponse> task)
{
    try {
        test::runTask(std::move(task));
    } catch (const Error& error) {
        return error;
    }
    throw std::logic_error("the request did not fail with the expected kind of error");
}

TEST(HttpClient, GivesResponsesOfEveryStatusAsReceived)
{
    ApiStandIn standIn;
    HttpClient client;
    for (const int status : {200, 204, 400, 401, 404, 422, 429, 500, 503}) {
        SCOPED_TRACE(status);
        standIn.route("GET", "/status",
                      StandInAnswer::text(status, "body " + QByteArray::number(status))
                          .withHeader("X-Trace-Id", "abc")
                          .withHeader("Retry-After", "7"));
        const auto response = test::runTask(client.get(standIn.url("/status")));
        EXPECT_EQ(response.statusCode, status);
        if (status != 204) {
            EXPECT_EQ(response.text(), "body " + QString::number(status));
        }
        EXPECT_EQ(response.header("x-trace-id"), "abc");
        EXPECT_EQ(response.headers.at("retry-after"), "7");
        EXPECT_EQ(response.header("Retry-After"), "7");
    }
}

TEST(HttpClient, SendsTheGivenHeadersAndBodyWithoutAddingAContentType)
{
    ApiStandIn standIn;
    standIn.route("PATCH", "/echo", StandInAnswer::empty(204));
    standIn.route("POST", "/echo", StandInAnswer::empty(204));
    HttpClient client;

    test::runTask(client.send(request("PATCH", standIn.url("/echo?a=1"),
                                      {{"X-Client", "mobile"}, {"Accept", "application/json"}},
                                      QByteArray(R"({"name":"x"})"))));
    test::runTask(client.post(standIn.url("/echo"), {}, {}));

    const auto patch = standIn.requestsTo("PATCH", "/echo").at(0);
    EXPECT_EQ(patch.target, "/echo?a=1");
    EXPECT_EQ(patch.header("X-Client"), "mobile");
    EXPECT_EQ(patch.header("Accept"), "application/json");
    EXPECT_EQ(patch.body, R"({"name":"x"})");
    EXPECT_FALSE(patch.header("Content-Type"));

    const auto post = standIn.requestsTo("POST", "/echo").at(0);
    EXPECT_EQ(post.header("Content-Length"), "0");
    EXPECT_FALSE(post.header("Content-Type"));
}

TEST(HttpClient, NeitherStoresNorSendsCookies)
{
    ApiStandIn standIn;
    standIn.route("GET", "/cookie",
                  StandInAnswer::empty(200).withHeader("Set-Cookie", "session=secret; Path=/"));
    HttpClient client;
    test::runTask(client.get(standIn.url("/cookie")));
    test::runTask(client.get(standIn.url("/cookie")));
    ASSERT_EQ(standIn.hits("GET", "/cookie"), 2);
    EXPECT_FALSE(standIn.requests().at(1).header("Cookie"));
}

TEST(HttpClient, KeepsTheAuthorizationHeaderOnItsOriginAcrossRedirects)
{
    ApiStandIn home;
    ApiStandIn elsewhere;
    home.route("GET", "/here", StandInAnswer::empty(302).withHeader("Location", "/there"));
    home.route("GET", "/there",
               StandInAnswer::empty(307).withHeader("Location",
                                                    elsewhere.url("/away").toString().toUtf8()));
    elsewhere.route("GET", "/away", StandInAnswer::text(200, "arrived"));
    HttpClient client;

    const auto response = test::runTask(
        client.send(request("GET", home.url("/here"),
                            {{"Authorization", "Bearer token-1"}, {"Accept", "text/plain"}})));

    EXPECT_EQ(response.text(), "arrived");
    EXPECT_EQ(home.requestsTo("GET", "/there").at(0).header("Authorization"), "Bearer token-1");
    const auto away = elsewhere.requestsTo("GET", "/away").at(0);
    EXPECT_FALSE(away.header("Authorization"));
    EXPECT_EQ(away.header("Accept"), "text/plain");
}

TEST(HttpClient, ReturnsRedirectsOfOtherMethodsAndStopsEndlessOnes)
{
    ApiStandIn standIn;
    standIn.route("POST", "/form", StandInAnswer::empty(303).withHeader("Location", "/done"));
    standIn.route("GET", "/loop", StandInAnswer::empty(302).withHeader("Location", "/loop"));
    HttpClient client;

    EXPECT_EQ(test::runTask(client.post(standIn.url("/form"), {}, "x")).statusCode, 303);
    EXPECT_EQ(standIn.hits("GET", "/done"), 0);

    failureOf<HttpProtocolError>(client.get(standIn.url("/loop")));
    EXPECT_EQ(standIn.hits("GET", "/loop"), 6);
}

TEST(HttpClient, ReportsEachKindOfTransportFailure)
{
    ApiStandIn standIn;
    standIn.route("POST", "/drop", StandInAnswer::drop());
    standIn.route("GET", "/cut",
                  StandInAnswer::raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"));
    HttpClient client;

    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();

    const auto refused = failureOf<HttpSocketError>(
        client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort))));
    EXPECT_EQ(refused.kind(), HttpTransportErrorKind::socket);
    EXPECT_EQ(failureOf<HttpSocketError>(client.post(standIn.url("/drop"), {}, "x")).url(),
              standIn.url("/drop"));
    // A response cut off in its body is no response.
    failureOf<HttpSocketError>(client.get(standIn.url("/cut")));
    EXPECT_EQ(failureOf<HttpProtocolError>(client.get(QUrl("gopher://127.0.0.1/"))).kind(),
              HttpTransportErrorKind::protocol);
}

TEST(HttpClient, EndsARequestWithoutAnswerAtTheTransferLimit)
{
    ApiStandIn standIn;
    standIn.route("GET", "/stall", StandInAnswer::stall());
    standIn.route("GET", "/slow", StandInAnswer::text(200, "late").after(300ms));
    HttpClientOptions options;
    options.timings.transferLimit = 100ms;
    HttpClient client(options);

    const auto stalled = failureOf<HttpTimeoutError>(client.get(standIn.url("/stall")));
    EXPECT_EQ(stalled.kind(), HttpTransportErrorKind::timeout);
    EXPECT_EQ(stalled.limit(), 100ms);

    // A request's own limit replaces the client's.
    auto patient = request("GET", standIn.url("/slow"));
    patient.timeLimit = 5s;
    EXPECT_EQ(test::runTask(client.send(patient)).text(), "late");
}

TEST(HttpClient, TransferLimitDefaultsToThirtySeconds)
{
    EXPECT_EQ(HttpClient().options().timings.transferLimit, 30s);
    EXPECT_FALSE(HttpClient().options().timings.connectTimeout);
}

TEST(HttpClient, EndsAConnectionThatIsNeverMadeAtTheConnectTimeout)
{
    // Accepts the TCP connection but never answers the TLS handshake.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    HttpClientOptions options;
    options.timings.connectTimeout = 100ms;
    HttpClient client(options);

    const auto error = failureOf<HttpTimeoutError>(
        client.get(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(silent.serverPort()))));
    EXPECT_EQ(error.limit(), 100ms);
    EXPECT_TRUE(error.message().startsWith("Connection not made"));

    // Once connected, a slow answer is the transfer limit's business. The answer comes well
    // after the connect time-out would have ended the request; that time-out is generous so
    // that a loaded machine still connects within it.
    options.timings.connectTimeout = 1s;
    HttpClient patientClient(options);
    ApiStandIn standIn;
    Completer<void> answer;
    standIn.route("POST", "/slow", StandInAnswer::text(200, "worth the wait").heldUntil(answer));
    QElapsedTimer sinceSent;
    sinceSent.start();
    auto response = test::launch(patientClient.post(standIn.url("/slow"), {}, "x"));
    ASSERT_TRUE(test::waitUntil([&] { return standIn.hits("POST", "/slow") == 1; }));
    test::spinFor(std::chrono::milliseconds(1100 - sinceSent.elapsed()));
    EXPECT_FALSE(response.isCompleted());
    answer.complete();
    ASSERT_TRUE(test::waitUntil([&] { return response.isCompleted(); }));
    EXPECT_EQ(response.get().text(), "worth the wait");
}

TEST(HttpClient, FinishesARequestWhoseClientWasDropped)
{
    ApiStandIn standIn;
    standIn.route("GET", "/slow", StandInAnswer::text(200, "still here").after(50ms));
    auto client = std::make_shared<HttpClient>();
    auto task = client->get(standIn.url("/slow"));
    client.reset();
    EXPECT_EQ(test::runTask(std::move(task)).text(), "still here");
}

TEST(HttpClient, CreateUsesTheInstalledFactory)
{
    HttpClientOptions options;
    options.maxRedirects = 1;
    HttpClient::installFactory([options] { return std::make_shared<HttpClient>(options); });
    EXPECT_EQ(HttpClient::create()->options().maxRedirects, 1);
    HttpClient::installFactory({});
    EXPECT_EQ(HttpClient::create()->options().maxRedirects, 5);
}

} // namespace
} // namespace velmo
