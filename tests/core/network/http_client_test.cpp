/*
 * Exercises HttpClient against local ApiStandIn servers. The tests cover responses of every status
 * and their headers, the headers and bodies it sends, cookies, Authorization across redirects,
 * redirect limits and scheme rules, each transport failure kind and the unsent marker, no
 * resending of requests that may change something, body limits and gzip decoding, header
 * validation, transfer and connect time-outs, a request that outlives its client, lazily built
 * shared TLS trust, and the factory. Each test drives the coroutine tasks to completion with
 * test::runTask and checks either the response or the typed error that failureOf catches. One test
 * instead checks ApiStandIn's own bound on request bodies, using a raw socket.
 */
#include "core/network/http_client.h"
#include "core/network/http_unsent_error.h"
#include "support/api_stand_in.h"
#include "support/event_loop_waits.h"
#include "support/run_task.h"

#include <QElapsedTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velmo {
namespace {

using test::ApiStandIn;
using test::StandInAnswer;
using test::TestCertificates;

// One mebibyte, 1048576 bytes, used for body limits and for sizes on the wire.
constexpr qint64 kMiB = 1024 * 1024;

// Adds the shared test authority to the default configuration, so the client accepts the
// certificates of ApiStandIn servers built from TestCertificates::shared().
HttpClientOptions trustingTheTestAuthority()
{
    auto configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(
        QSslCertificate::fromData(TestCertificates::shared().authorityPem));
    HttpClientOptions options;
    options.tlsTrust = std::make_shared<const TlsTrust>(configuration);
    return options;
}

// Builds a request with no headers and no body (nullopt) unless they are given.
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

// Returns the error only if it has exactly the awaited type; any other exception leaves the call
// and fails the test, and a request that succeeds throws logic_error, so an expected failure can
// never pass silently.
template <typename Error>
Error failureOf(QCoro::Task<HttpResponse> task)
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
    // Client and server error statuses come back as ordinary responses, not as thrown errors.
    for (const int status : {200, 204, 400, 401, 404, 422, 429, 500, 503}) {
        SCOPED_TRACE(status);
        standIn.route("GET", "/status",
                      StandInAnswer::text(status, "body " + QByteArray::number(status))
                          .withHeader("X-Trace-Id", "abc")
                          .withHeader("Retry-After", "7"));
        const auto response = test::runTask(client.get(standIn.url("/status")));
        EXPECT_EQ(response.statusCode, status);
        // A 204 answer carries no body, so only the other statuses have their body text checked.
        if (status != 204) {
            EXPECT_EQ(response.text(), "body " + QString::number(status));
        }
        // Header lookup ignores case, and the map itself is keyed in lower case, as the
        // at("retry-after") lookup shows.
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

    // PATCH with a query string, two headers and a JSON body, followed by a POST with an empty
    // body.
    test::runTask(client.send(request("PATCH", standIn.url("/echo?a=1"),
                                      {{"X-Client", "mobile"}, {"Accept", "application/json"}},
                                      QByteArray(R"({"name":"x"})"))));
    test::runTask(client.post(standIn.url("/echo"), {}, {}));

    const auto patch = standIn.requestsTo("PATCH", "/echo").at(0);
    EXPECT_EQ(patch.target, "/echo?a=1");
    EXPECT_EQ(patch.header("X-Client"), "mobile");
    EXPECT_EQ(patch.header("Accept"), "application/json");
    EXPECT_EQ(patch.body, R"({"name":"x"})");
    // Even with a JSON body, the client adds no Content-Type of its own.
    EXPECT_FALSE(patch.header("Content-Type"));

    const auto post = standIn.requestsTo("POST", "/echo").at(0);
    // An empty POST still announces a length of zero.
    EXPECT_EQ(post.header("Content-Length"), "0");
    EXPECT_FALSE(post.header("Content-Type"));
}

TEST(HttpClient, NeitherStoresNorSendsCookies)
{
    ApiStandIn standIn;
    standIn.route("GET", "/cookie",
                  StandInAnswer::empty(200).withHeader("Set-Cookie", "session=secret; Path=/"));
    HttpClient client;
    // The first answer sets a cookie; the second request must go out without one.
    test::runTask(client.get(standIn.url("/cookie")));
    test::runTask(client.get(standIn.url("/cookie")));
    ASSERT_EQ(standIn.hits("GET", "/cookie"), 2);
    EXPECT_FALSE(standIn.requests().at(1).header("Cookie"));
}

TEST(HttpClient, KeepsTheAuthorizationHeaderOnItsOriginAcrossRedirects)
{
    ApiStandIn home;
    ApiStandIn elsewhere;
    // A relative 302 stays on the same server; the 307 that follows then moves to the other
    // server.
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
    // Authorization survives the hop on the same origin, is dropped when the redirect leaves it,
    // and other headers such as Accept are kept.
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

    // A 303 answering a POST is returned to the caller as it is, and the target it names is never
    // requested.
    EXPECT_EQ(test::runTask(client.post(standIn.url("/form"), {}, "x")).statusCode, 303);
    EXPECT_EQ(standIn.hits("GET", "/done"), 0);

    // A path that redirects to itself is requested six times, the first request plus five
    // redirects (5 is the default maxRedirects, see the factory test), and then fails as a
    // protocol error.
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

    // Listening and closing at once yields a local port on which connections are refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();

    const auto refused = failureOf<HttpSocketError>(
        client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort))));
    EXPECT_EQ(refused.kind(), HttpTransportErrorKind::socket);
    // The error carries the URL that was requested.
    EXPECT_EQ(failureOf<HttpSocketError>(client.post(standIn.url("/drop"), {}, "x")).url(),
              standIn.url("/drop"));
    // A response cut off in its body is no response.
    failureOf<HttpSocketError>(client.get(standIn.url("/cut")));
    // Only a failure known to come before sending is marked so: a refused connection carried
    // nothing, while the stand-in read the dropped request before it hung up.
    const auto unsent = [](QCoro::Task<HttpResponse> task) {
        try {
            test::runTask(std::move(task));
        } catch (const HttpUnsentError&) {
            return true;
        } catch (const HttpSocketError&) {
        }
        return false;
    };
    // Refused connections carried nothing, so both the GET and the POST are marked unsent; the
    // dropped POST and the cut-off GET reached the server and are not.
    EXPECT_TRUE(unsent(client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)))));
    EXPECT_TRUE(
        unsent(client.post(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)), {}, "x")));
    EXPECT_FALSE(unsent(client.post(standIn.url("/drop"), {}, "x")));
    EXPECT_FALSE(unsent(client.get(standIn.url("/cut"))));
    // A scheme other than http or https fails as a protocol error.
    EXPECT_EQ(failureOf<HttpProtocolError>(client.get(QUrl("gopher://127.0.0.1/"))).kind(),
              HttpTransportErrorKind::protocol);
}

TEST(HttpClient, NeverSendsARequestThatMayChangeSomethingTwice)
{
    // Qt sends a request again when its connection closes before the answer; for these
    // methods the service may have acted on the first one already.
    ApiStandIn standIn;
    // This answer keeps its connection open, so a following request from the same client can reuse
    // it.
    standIn.route("GET", "/warm", StandInAnswer::text(200, "warm").keepingConnection());
    for (const QByteArray method : {"POST", "PATCH", "PUT", "DELETE"})
        standIn.route(method, "/auth/login", StandInAnswer::drop());
    standIn.route("POST", "/auth/register", StandInAnswer::drop());

    // Each method is tried both on a reused connection and on a fresh one, because the resend
    // described above follows a connection closing.
    for (const bool reusedConnection : {true, false}) {
        for (const QByteArray method : {"POST", "PATCH", "PUT", "DELETE"}) {
            SCOPED_TRACE(method.toStdString() + (reusedConnection ? " reused" : " fresh"));
            HttpClient client;
            if (reusedConnection)
                test::runTask(client.get(standIn.url("/warm")));
            // Exactly one more hit after the dropped connection proves the request was not sent
            // again.
            const int before = standIn.hits(method, "/auth/login");
            failureOf<HttpSocketError>(
                client.send(request(method, standIn.url("/auth/login"), {}, "{}")));
            EXPECT_EQ(standIn.hits(method, "/auth/login"), before + 1);
        }
    }
    // The same holds for a POST with an empty body to another path.
    HttpClient client;
    test::runTask(client.get(standIn.url("/warm")));
    failureOf<HttpSocketError>(client.post(standIn.url("/auth/register"), {}, {}));
    EXPECT_EQ(standIn.hits("POST", "/auth/register"), 1);
}

// The stand-in is also the demo's service, run by users: a body it would have to hold whole
// is refused from its announced length, before any of it arrives.
TEST(ApiStandInTest, RefusesARequestBodyOverItsBoundWith413)
{
    ApiStandIn standIn;
    standIn.route("POST", "/echo", StandInAnswer::empty(204));
    // Writes only the request head, announcing a length but sending no body, and waits for the end
    // of the answer's header block.
    const auto send = [&](qsizetype announced) {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, standIn.port());
        client.write("POST /echo HTTP/1.1\r\nHost: stand-in\r\nContent-Length: " +
                     QByteArray::number(announced) + "\r\n\r\n");
        QByteArray answer;
        QObject::connect(&client, &QTcpSocket::readyRead, [&] { answer += client.readAll(); });
        EXPECT_TRUE(test::waitUntil([&] { return answer.contains("\r\n\r\n"); }));
        return answer;
    };
    // Both a huge length and one byte over the bound are refused with 413, and neither is recorded
    // as a hit.
    EXPECT_TRUE(send(512 * kMiB).startsWith("HTTP/1.1 413 "));
    EXPECT_TRUE(send(ApiStandIn::kMaxRequestBodyBytes + 1).startsWith("HTTP/1.1 413 "));
    EXPECT_EQ(standIn.hits("POST", "/echo"), 0);

    // At the bound the body is read and answered.
    QByteArray body(ApiStandIn::kMaxRequestBodyBytes, 'x');
    HttpClient client;
    const HttpResponse response =
        test::runTask(client.send(request("POST", standIn.url("/echo"), {}, std::move(body))));
    EXPECT_EQ(response.statusCode, 204);
    EXPECT_EQ(standIn.hits("POST", "/echo"), 1);
}

// Limits are inclusive: a body of exactly maxBodyBytes is taken, and one byte more fails.
TEST(HttpClient, TakesAnswersUpToTheBodyLimit)
{
    ApiStandIn standIn;
    standIn.route("GET", "/at-limit", StandInAnswer::text(200, QByteArray(1024, 'a')));
    standIn.route("GET", "/past-limit", StandInAnswer::text(200, QByteArray(1025, 'a')));
    standIn.route("GET", "/large", StandInAnswer::text(200, QByteArray(256 * 1024, 'a')));
    // No length announced: only counting the bytes as they come can stop these.
    standIn.route("GET", "/endless", StandInAnswer::endless(QByteArray(16 * 1024, 'x')));
    // This answer announces no length and has 2048 bytes before the connection closes; it must
    // fail on its size, not as a cut-off answer.
    standIn.route("GET", "/cut-past-limit",
                  StandInAnswer::raw("HTTP/1.1 200 OK\r\n\r\n" + QByteArray(2048, 'a')));
    HttpClientOptions options;
    options.maxBodyBytes = 1024;
    HttpClient client(options);

    EXPECT_EQ(test::runTask(client.get(standIn.url("/at-limit"))).body.size(), 1024);
    for (const char* path : {"/past-limit", "/large", "/endless", "/cut-past-limit"}) {
        SCOPED_TRACE(path);
        const auto error = failureOf<HttpBodyTooLargeError>(client.get(standIn.url(path)));
        EXPECT_EQ(error.kind(), HttpTransportErrorKind::bodyTooLarge);
        EXPECT_EQ(error.limit(), 1024);
    }

    // A request's own limit replaces the client's, for an endless answer too.
    auto catalog = request("GET", standIn.url("/large"));
    // The request's own limit of 512 KiB replaces the client's 1024 bytes, both for a large answer
    // and for an endless one.
    catalog.maxBodyBytes = 512 * 1024;
    EXPECT_EQ(test::runTask(client.send(catalog)).body.size(), 256 * 1024);
    catalog.url = standIn.url("/endless");
    EXPECT_EQ(failureOf<HttpBodyTooLargeError>(client.send(catalog)).limit(), 512 * 1024);

    // The default limit is 32 MiB.
    EXPECT_EQ(HttpClient().options().maxBodyBytes, 32 * kMiB);
}

TEST(HttpClient, DecodesGzipAnswersAndFailsOnesThatDoNotDecode)
{
    // The expected text shows the helper repeats its input, here three times, before compressing.
    const QByteArray gzipped = test::gzipCompressed("hello ", 3);
    ApiStandIn standIn;
    standIn.route("GET", "/gzip",
                  StandInAnswer::text(200, gzipped).withHeader("Content-Encoding", "gzip"));
    standIn.route("HEAD", "/gzip",
                  StandInAnswer::text(200, gzipped).withHeader("Content-Encoding", "gzip"));
    // 64 MiB of zeros in 64 KiB on the wire.
    standIn.route("GET", "/bomb",
                  StandInAnswer::text(200, test::gzipCompressed(QByteArray(kMiB, '\0'), 64))
                      .withHeader("Content-Encoding", "gzip"));
    // A body marked as gzip that does not decompress.
    standIn.route("GET", "/corrupt",
                  StandInAnswer::text(200, "\x1f\x8b\x08\0\0\0\0\0\0\x03 not deflate at all")
                      .withHeader("Content-Encoding", "gzip"));
    // The compressed body with its last six bytes cut off.
    standIn.route("GET", "/cut-short",
                  StandInAnswer::text(200, gzipped.left(gzipped.size() - 6))
                      .withHeader("Content-Encoding", "gzip"));
    // A valid compressed body followed by extra bytes.
    standIn.route(
        "GET", "/trailing",
        StandInAnswer::text(200, gzipped + "junk").withHeader("Content-Encoding", "gzip"));
    // An encoding the client did not ask for: it asks for gzip only, as the Accept-Encoding check
    // below shows.
    standIn.route("GET", "/unasked",
                  StandInAnswer::text(200, "....").withHeader("Content-Encoding", "br"));
    HttpClientOptions options;
    options.maxBodyBytes = kMiB;
    HttpClient client(options);

    const auto decoded = test::runTask(client.get(standIn.url("/gzip")));
    EXPECT_EQ(decoded.text(), "hello hello hello ");
    EXPECT_EQ(standIn.requests().at(0).header("Accept-Encoding"), "gzip");
    // A HEAD answer marked as gzip has no body to decode and gives an empty body rather than an
    // error.
    EXPECT_TRUE(test::runTask(client.send(request("HEAD", standIn.url("/gzip")))).body.isEmpty());

    // The limit counts decoded bytes.
    EXPECT_EQ(failureOf<HttpBodyTooLargeError>(client.get(standIn.url("/bomb"))).limit(), kMiB);
    // Every one of these four fails as a content error.
    for (const char* path : {"/corrupt", "/cut-short", "/trailing", "/unasked"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(failureOf<HttpContentError>(client.get(standIn.url(path))).kind(),
                  HttpTransportErrorKind::content);
    }
}

TEST(HttpClient, RefusesRedirectsThatLowerTheSchemeOrLeaveHttp)
{
    ApiStandIn secure(TestCertificates::shared());
    ApiStandIn plain;
    plain.route("GET", "/answer", StandInAnswer::text(200, "plaintext"));
    secure.route("GET", "/answer", StandInAnswer::text(200, "encrypted"));
    secure.route(
        "GET", "/down",
        StandInAnswer::empty(302).withHeader("Location", plain.url("/answer").toString().toUtf8()));
    secure.route("GET", "/file",
                 StandInAnswer::empty(302).withHeader("Location", "file:///etc/hostname"));
    plain.route("GET", "/up",
                StandInAnswer::empty(301).withHeader("Location",
                                                     secure.url("/answer").toString().toUtf8()));
    plain.route("GET", "/data", StandInAnswer::empty(307).withHeader("Location", "data:,hello"));
    HttpClient client(trustingTheTestAuthority());

    // Moving from https to http, from https to file and from http to data are all refused, and the
    // error names the URL that was first requested.
    for (const QUrl& from : {secure.url("/down"), secure.url("/file"), plain.url("/data")}) {
        SCOPED_TRACE(from.toString().toStdString());
        const auto error = failureOf<HttpInsecureRedirectError>(client.get(from));
        EXPECT_EQ(error.kind(), HttpTransportErrorKind::insecureRedirect);
        EXPECT_EQ(error.url(), from);
    }
    // The plain target was never requested, so the refusal happens before the redirect is
    // followed.
    EXPECT_EQ(plain.hits("GET", "/answer"), 0);
    // Moving from http up to https is followed.
    EXPECT_EQ(test::runTask(client.get(plain.url("/up"))).text(), "encrypted");
}

TEST(HttpClient, RefusesHeadersThatWouldBreakTheRequestApart)
{
    ApiStandIn standIn;
    standIn.route("GET", "/echo", StandInAnswer::empty(204));
    HttpClient client;
    // Covers CR, LF and NUL in values, CR/LF and a space in a name, and an empty name.
    const QList<HttpHeaders::Entry> broken{
        {"Authorization", "Bearer abc\r\nX-Injected: 1"},
        {"Authorization", "Bearer abc\nX-Injected: 1"},
        {"X-Value", "one\rtwo"},
        {"X-Value", QStringLiteral("nul") + QChar(0)},
        {"X-Injected: 1\r\nX-Name", "value"},
        {"Bad Name", "value"},
        {"", "value"},
    };
    for (const auto& [name, value] : broken) {
        SCOPED_TRACE(name.toStdString());
        const auto error = failureOf<HttpInvalidHeaderError>(
            client.send(request("GET", standIn.url("/echo"), {{name, value}})));
        EXPECT_EQ(error.kind(), HttpTransportErrorKind::invalidHeader);
        // The message leaves out the header value; the token text "abc" must not appear in it.
        EXPECT_FALSE(error.message().contains("abc"));
    }
    // None of the broken requests reached the server, so validation happens before anything is
    // sent.
    EXPECT_TRUE(standIn.requests().isEmpty());

    // A tab and a non-ASCII letter in a value are accepted.
    test::runTask(client.send(
        request("GET", standIn.url("/echo"), {{"X-Value", "tab\tand \u00e9 are fine"}})));
    EXPECT_EQ(standIn.requests().size(), 1);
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
    // The error reports the limit that ran out.
    EXPECT_EQ(stalled.limit(), 100ms);

    // A request's own limit replaces the client's.
    auto patient = request("GET", standIn.url("/slow"));
    // The request's own limit of 5 s replaces the client's 100 ms, so the answer that arrives
    // after 300 ms is still taken.
    patient.timeLimit = 5s;
    EXPECT_EQ(test::runTask(client.send(patient)).text(), "late");
}

TEST(HttpClient, TransferLimitDefaultsToThirtySeconds)
{
    EXPECT_EQ(HttpClient().options().timings.transferLimit, 30s);
    // No connect time-out is set by default.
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
    // The time-out is counted on the TLS handshake, which this server never answers, and its
    // message says the connection was not made.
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
    // Waits until 1100 ms after sending, past the 1 s connect time-out, and checks that the
    // request is still pending, so that time-out no longer applies once connected.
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
    // The client is released before the task runs; the task must still complete with the answer.
    auto client = std::make_shared<HttpClient>();
    auto task = client->get(standIn.url("/slow"));
    client.reset();
    EXPECT_EQ(test::runTask(std::move(task)).text(), "still here");
}

TEST(HttpClient, MakesItsTlsTrustOnceAndOnlyWhenAnHttpsRequestNeedsIt)
{
    ApiStandIn secure(TestCertificates::shared());
    ApiStandIn plain;
    secure.route("GET", "/answer", StandInAnswer::text(200, "encrypted"));
    plain.route("GET", "/answer", StandInAnswer::text(200, "plaintext"));
    int made = 0;
    HttpClientOptions options;
    // Counts how many times the trust configuration is built.
    options.tlsTrust = std::make_shared<const TlsTrust>([&made] {
        ++made;
        return trustingTheTestAuthority().tlsTrust->configuration();
    });
    HttpClient client(options);
    HttpClient sameTrust(options);

    EXPECT_EQ(test::runTask(client.get(plain.url("/answer"))).text(), "plaintext");
    // A plain http request never builds the trust.
    EXPECT_EQ(made, 0) << "plain http read the root store";

    EXPECT_EQ(test::runTask(client.get(secure.url("/answer"))).text(), "encrypted");
    EXPECT_EQ(test::runTask(sameTrust.get(secure.url("/answer"))).text(), "encrypted");
    // Two clients sharing one TlsTrust object build it only once between them.
    EXPECT_EQ(made, 1);
}

TEST(HttpClient, CreateUsesTheInstalledFactory)
{
    HttpClientOptions options;
    options.maxRedirects = 1;
    // create() uses the installed factory; installing an empty one restores the default client,
    // whose maxRedirects is 5.
    HttpClient::installFactory([options] { return std::make_shared<HttpClient>(options); });
    EXPECT_EQ(HttpClient::create()->options().maxRedirects, 1);
    HttpClient::installFactory({});
    EXPECT_EQ(HttpClient::create()->options().maxRedirects, 5);
}

} // namespace
} // namespace velmo
