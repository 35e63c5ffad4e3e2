#pragma once

#include "core/http/account_token_source.h"
#include "core/network/http_client.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace velmo {

// Sends service API requests with the signed-in account's bearer token and gives the
// response back as received, whatever its status. Without an account token nothing is sent
// and the call completes with nothing. Transport errors pass to the caller unchanged; there is
// no time limit beyond the transport's own.
class RoridadAvuClient {
public:
    // The account service lives for the process; the client is this user's own.
    RoridadAvuClient(AccountTokenSource& accountAuthService, std::shared_ptr<HttpClient> client);

    // The account token, loading the stored session once when none is held.
    QCoro::Task<std::optional<QString>> sanctumToken();

    QCoro::Task<std::optional<HttpResponse>> get(QUrl url);
    // Bodies are JSON text the caller encoded, sent unchanged.
    QCoro::Task<std::optional<HttpResponse>> post(QUrl url, std::optional<QString> body = {});
    QCoro::Task<std::optional<HttpResponse>> patch(QUrl url, QString body);
    QCoro::Task<std::optional<HttpResponse>> del(QUrl url, std::optional<QString> body = {});

private:
    QCoro::Task<std::optional<HttpResponse>> send(QByteArray method, QUrl url,
                                                  std::optional<QString> body);

    AccountTokenSource& m_accountAuthService;
    std::shared_ptr<HttpClient> m_client;
};

} // namespace velmo
