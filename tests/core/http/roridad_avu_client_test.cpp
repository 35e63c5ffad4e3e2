/*
 * Checks RoridadAvuClient, which sends API requests with an account bearer token from an
 * AccountTokenSource. Each test routes paths on an ApiStandIn server and then inspects the
 * recorded requests: the headers and body sent, what happens when no token is held or none can be
 * loaded, and how error answers and transport failures come back. FakeAccountTokenSource lets a
 * test set the held token, the token that initialize() restores and whether initialize() throws.
 */
#include "core/http/roridad_avu_client.h"
#include "core/http/velmo_api_headers.h"
#include "support/api_stand_in.h"
#include "support/run_task.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace velmo {
namespace {

using test::ApiStandIn;
using test::RecordedRequest;
using test::StandInAnswer;

// Counts each initialize() call; if failInitialize is set it throws, and otherwise it copies
// tokenAfterInitialize into token when one is given.
class FakeAccountTokenSource final : public AccountTokenSource {
public:
    std::optional<QString> accountToken() const override { return token; }
    QCoro::Task<void> initialize() override
    {
        ++initializeCalls;
        if (failInitialize)
            throw std::runtime_error("stored session unreadable");
        if (tokenAfterInitialize)
            token = tokenAfterInitialize;
        co_return;
    }

    std::optional<QString> token;
    std::optional<QString> tokenAfterInitialize;
    bool failInitialize = false;
    int initializeCalls = 0;
};

class RoridadAvuClientTest : public ::testing::Test {
protected:
    // tokens is declared before client, so it is constructed before client's constructor receives
    // it; the token itself is set only afterwards, before any request.
    RoridadAvuClientTest() : client(tokens, std::make_shared<HttpClient>())
    {
        tokens.token = QStringLiteral("acct-123");
    }

    // Prefixes /api/v1 so that tests can write paths as the API routes them.
    QUrl url(const QString& path) const { return standIn.url(QStringLiteral("/api/v1") + path); }

    ApiStandIn standIn;
    FakeAccountTokenSource tokens;
    RoridadAvuClient client;
};

TEST_F(RoridadAvuClientTest, GetSendsTheBearerSetWithoutBodyHeaders)
{
    standIn.route("GET", "/api/v1/vpn/profiles",
                  StandInAnswer::json(200, test::successEnvelope({{"profiles", {}}})));

    // The query string must survive into the sent request.
    const auto response = test::runTask(client.get(url("/vpn/profiles?page=2")));

    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode, 200);
    const auto request = standIn.requestsTo("GET", "/api/v1/vpn/profiles").at(0);
    EXPECT_EQ(request.query.queryItemValue("page"), "2");
    // clientHeaders is compared with the entire set that bearer() gives, so a GET may carry no
    // extra headers.
    EXPECT_EQ(request.clientHeaders(), VelmoApiHeaders::bearer("acct-123").entries());
    // A held token means the source is never initialized.
    EXPECT_EQ(tokens.initializeCalls, 0);
}

TEST_F(RoridadAvuClientTest, BodyCallsSendTheTextUnchangedWithTheJsonBearerSet)
{
    const QString body = QStringLiteral(R"({"name":"Laptop","note":"é ünïcode"})");
    for (const QByteArray method : {"POST", "PATCH", "DELETE"}) {
        SCOPED_TRACE(method.constData());
        // {id} is a path parameter, checked against 7 below.
        standIn.route(method, "/api/v1/vpn/profiles/{id}", StandInAnswer::empty(204));
        const QUrl target = url("/vpn/profiles/7");
        const auto response = test::runTask(method == "POST"    ? client.post(target, body)
                                            : method == "PATCH" ? client.patch(target, body)
                                                                : client.del(target, body));
        ASSERT_TRUE(response);
        const auto request = standIn.requestsTo(method, "/api/v1/vpn/profiles/7").at(0);
        EXPECT_EQ(request.pathParameters.at("id"), "7");
        // The body is sent as the UTF-8 bytes of the text, accented letters unchanged.
        EXPECT_EQ(request.body, body.toUtf8());
        // Body calls expect bearer("acct-123", true), unlike the GET above.
        EXPECT_EQ(request.clientHeaders(), VelmoApiHeaders::bearer("acct-123", true).entries());
    }
}

TEST_F(RoridadAvuClientTest, BodyCallsWithoutABodySendAnEmptyOne)
{
    standIn.route("POST", "/api/v1/referrals/claim", StandInAnswer::empty(204));
    standIn.route("DELETE", "/api/v1/referrals/claim", StandInAnswer::empty(204));
    test::runTask(client.post(url("/referrals/claim")));
    test::runTask(client.del(url("/referrals/claim")));
    // Both calls send zero bytes yet still declare a JSON content type.
    for (const auto& request : standIn.requests()) {
        EXPECT_TRUE(request.body.isEmpty());
        EXPECT_EQ(request.header("Content-Length"), "0");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
    }
}

TEST_F(RoridadAvuClientTest, WithoutATokenNothingIsSent)
{
    // An absent token and an empty one are both treated as no token.
    for (const auto& held : {std::optional<QString>(), std::optional<QString>(QString())}) {
        tokens.token = held;
        tokens.initializeCalls = 0;
        EXPECT_FALSE(test::runTask(client.get(url("/vpn/profiles"))));
        EXPECT_FALSE(test::runTask(client.post(url("/vpn/profiles"), "{}")));
        EXPECT_FALSE(test::runTask(client.sanctumToken()));
        // Each of the three calls tries initialize once and still gets nothing, since the fake
        // adds no token.
        EXPECT_EQ(tokens.initializeCalls, 3) << "each call loads the stored session once";
    }
    tokens.failInitialize = true;
    // A throwing initialize also ends in an empty result rather than an exception.
    EXPECT_FALSE(test::runTask(client.patch(url("/vpn/profiles/1"), "{}")));
    // No request reached the server in any of these cases.
    EXPECT_TRUE(standIn.requests().isEmpty());
}

TEST_F(RoridadAvuClientTest, LoadsTheStoredSessionWhenNoTokenIsHeld)
{
    tokens.token.reset();
    tokens.tokenAfterInitialize = QStringLiteral("restored");
    standIn.route("GET", "/api/v1/support/tickets", StandInAnswer::empty(200));

    EXPECT_EQ(test::runTask(client.sanctumToken()), "restored");
    test::runTask(client.get(url("/support/tickets")));

    // The first call stores the restored token, so the second finds it held and does not
    // initialize again.
    EXPECT_EQ(tokens.initializeCalls, 1);
    EXPECT_EQ(standIn.requests().at(0).header("Authorization"), "Bearer restored");
}

TEST_F(RoridadAvuClientTest, GivesErrorAnswersBackUntouchedAndPassesTransportErrorsOn)
{
    standIn.route("GET", "/api/v1/vpn/profiles",
                  StandInAnswer::json(401, test::errorEnvelope("unauthenticated", "Log in")));
    const auto response = test::runTask(client.get(url("/vpn/profiles")));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode, 401);
    // The 401 answer is not turned into an error; its body comes back exactly as the service wrote
    // it.
    EXPECT_EQ(nlohmann::json::parse(response->body.toStdString()),
              test::errorEnvelope("unauthenticated", "Log in"));

    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl nowhere(QStringLiteral("http://127.0.0.1:%1/api/v1/x").arg(closed.serverPort()));
    closed.close();
    // A refused connection is thrown as HttpSocketError rather than returned as an empty result.
    EXPECT_THROW(test::runTask(client.get(nowhere)), HttpSocketError);
}

} // namespace
} // namespace velmo
