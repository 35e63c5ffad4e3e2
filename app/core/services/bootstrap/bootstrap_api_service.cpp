/*
 * Builds a request for the /bootstrap endpoint carrying the running version, authenticated with
 * the account token when there is one. It sends the request through the HTTP client and turns a
 * 2xx JSON body into a VelmoBootstrapResult. Dependencies left out at construction get defaults,
 * except the account service, which is looked up on each fetch.
 */
#include "core/services/bootstrap/bootstrap_api_service.h"

#include "core/http/account_token_source.h"
#include "core/http/service_endpoints.h"
#include "core/http/velmo_api_headers.h"
#include "core/services/account/account_auth_service.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "platform/bounded_json.h"

#include <QCoreApplication>

namespace velmo {

namespace {

const QString kCategory = QStringLiteral("bootstrap");

HttpRequest bootstrapRequest(const QString& version, const std::optional<QString>& token,
                             std::chrono::milliseconds limit)
{
    HttpRequest request;
    request.url = ServiceEndpoints::apiUrl(QStringLiteral("/bootstrap"),
                                           {{QStringLiteral("current_version"), version}});
    // An empty or missing token sends the plain JSON headers instead of an empty bearer header.
    request.headers =
        token && !token->isEmpty() ? VelmoApiHeaders::bearer(*token) : VelmoApiHeaders::json();
    request.timeLimit = limit;
    return request;
}

} // namespace

BootstrapApiService::BootstrapApiService(AccountTokenSource* account,
                                         std::shared_ptr<HttpClient> client, VersionSource version,
                                         Timings timings)
    : m_account(account), m_client(client ? std::move(client) : HttpClient::create()),
      m_version(version ? std::move(version)
                        : VersionSource([] { return QCoreApplication::applicationVersion(); })),
      m_timings(timings)
{
}

QCoro::Task<std::optional<VelmoBootstrapResult>> BootstrapApiService::fetchBootstrap()
{
    try {
        // When no account source was given, the process-wide account service is resolved on each
        // call, not at construction.
        AccountTokenSource& account = m_account ? *m_account : AccountAuthService::instance();
        HttpRequest request =
            bootstrapRequest(m_version(), account.accountToken(), m_timings.requestLimit);
        const HttpResponse response = co_await m_client->send(std::move(request));
        // Any status outside 200–299, such as 304 or 401, is treated as no document.
        if (response.statusCode < 200 || response.statusCode > 299) {
            AppLogger::warning(QStringLiteral("Bootstrap failed HTTP %1").arg(response.statusCode),
                               kCategory);
            co_return std::nullopt;
        }
        // Malformed bodies throw here, and the catch turns that into a warning and no result.
        const nlohmann::json body = parseBoundedJson(response.body);
        if (!body.is_object())
            co_return std::nullopt;
        const auto data = body.find("data");
        // The document is read from a "data" object when the body wraps one, otherwise from the
        // body itself. Both {"data":{...}} and {...} work; a "data" member that is not an object
        // falls back to the whole body.
        co_return VelmoBootstrapResult::fromData(data != body.end() && data->is_object() ? *data
                                                                                         : body);
    } catch (...) {
        // Exceptions from building the request, sending it or reading the result all end here.
        AppLogger::warning(QStringLiteral("Bootstrap request error: ") +
                               describeException(std::current_exception()),
                           kCategory);
        co_return std::nullopt;
    }
}

} // namespace velmo
