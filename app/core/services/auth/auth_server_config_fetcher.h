#pragma once

#include "core/http/api_rate_limit_retry.h"
#include "core/models/server_config_fetch_result.h"
#include "core/network/http_client.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace velmo {

class AccountAuthService;

// Fetches the OpenVPN profile of one server (GET /vpn/servers/{id}/config). Rows of a partner
// catalog need the account bearer and are retried on rate limits and server errors; the
// service's own rows go out once with the plain JSON headers. Every answer becomes a result;
// only a network failure raises.
class AuthServerConfigFetcher {
public:
    AuthServerConfigFetcher(AccountAuthService& accounts,
                            std::shared_ptr<HttpClient> client = HttpClient::create(),
                            ApiRateLimitRetry::Sleeper sleep = {},
                            ApiRateLimitRetryTimings retryTimings = {});

    struct Request {
        QString serverId;
        QString alias;
        std::optional<QString> source;
        std::optional<QString> authMode;
        std::optional<QString> ifNoneMatch;
        // Asks the partner for a fresh user name and password.
        bool refreshCredentials = false;
    };

    QCoro::Task<ServerConfigFetchResult> fetchServerConfig(Request request);

private:
    QCoro::Task<HttpResponse> sendWithRetry(HttpRequest request);

    AccountAuthService& m_accounts;
    std::shared_ptr<HttpClient> m_client;
    ApiRateLimitRetry::Sleeper m_sleep;
    ApiRateLimitRetryTimings m_retryTimings;
};

} // namespace velmo
