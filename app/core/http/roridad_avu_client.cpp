/*
 * Sends service API requests with the account's bearer token. Every verb goes through send, which
 * first looks up the token, loading the stored session if none is held. Only then does it build
 * the request with the shared headers and hand it to the HTTP client. Without a token nothing is
 * sent and the result is empty.
 */
#include "core/http/roridad_avu_client.h"

#include "core/http/velmo_api_headers.h"

namespace velmo {

namespace {

QCoro::Task<std::optional<QString>> lookUpToken(AccountTokenSource& tokens)
{
    auto token = tokens.accountToken();
    // An empty token string counts as no token, both before and after loading.
    if (!token || token->isEmpty()) {
        try {
            // Each call that finds no token tries initialize again; nothing is remembered between
            // calls.
            co_await tokens.initialize();
        } catch (...) {
            // A session that cannot be loaded leaves the call without a token.
        }
        token = tokens.accountToken();
    }
    if (!token || token->isEmpty())
        co_return std::nullopt;
    co_return token;
}

} // namespace

RoridadAvuClient::RoridadAvuClient(AccountTokenSource& accountAuthService,
                                   std::shared_ptr<HttpClient> client)
    : m_accountAuthService(accountAuthService), m_client(std::move(client))
{
}

QCoro::Task<std::optional<QString>> RoridadAvuClient::sanctumToken()
{
    return lookUpToken(m_accountAuthService);
}

QCoro::Task<std::optional<HttpResponse>> RoridadAvuClient::get(QUrl url)
{
    return send("GET", std::move(url), std::nullopt);
}

QCoro::Task<std::optional<HttpResponse>> RoridadAvuClient::post(QUrl url,
                                                                std::optional<QString> body)
{
    // A POST without a body is sent with an empty one, so the headers still mark it as having a
    // body; DELETE does the same.
    return send("POST", std::move(url), std::move(body).value_or(QString()));
}

QCoro::Task<std::optional<HttpResponse>> RoridadAvuClient::patch(QUrl url, QString body)
{
    return send("PATCH", std::move(url), std::move(body));
}

QCoro::Task<std::optional<HttpResponse>> RoridadAvuClient::del(QUrl url,
                                                               std::optional<QString> body)
{
    return send("DELETE", std::move(url), std::move(body).value_or(QString()));
}

QCoro::Task<std::optional<HttpResponse>> RoridadAvuClient::send(QByteArray method, QUrl url,
                                                                std::optional<QString> body)
{
    // Copies, because the owner of this client may drop it while the request runs.
    auto client = m_client;
    // The account service is held by reference; only the HTTP client is kept alive by the copy
    // above.
    auto& tokens = m_accountAuthService;
    const auto token = co_await lookUpToken(tokens);
    if (!token)
        co_return std::nullopt;
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    // The second argument tells the header builder whether a body is sent, and only GET passes
    // false.
    request.headers = VelmoApiHeaders::bearer(*token, body.has_value());
    if (body)
        request.body = body->toUtf8();
    co_return co_await client->send(std::move(request));
}

} // namespace velmo
