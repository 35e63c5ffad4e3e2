/*
 * Talks to the service's promotion endpoints for the signed-in account. Each call builds its
 * request in a lambda that receives a bearer token and sends it through `AccountOwnerApiGuard`.
 * The answer is then read, and anything thrown is logged and turned into no campaign or false.
 */
#include "core/services/promos/in_app_promo_api_service.h"

#include "core/http/service_endpoints.h"
#include "core/http/velmo_api_headers.h"
#include "core/models/json_fields.h"
#include "core/network/http_client.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/account/account_owner_api_guard.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "platform/bounded_json.h"

#include "platform/json.h"

namespace velmo {

namespace {

const QString kCategory = QStringLiteral("promo");

bool isSuccess(int status)
{
    // Any status from 200 to 299 inclusive counts as success.
    return status >= 200 && status <= 299;
}

} // namespace

InAppPromoApiService::InAppPromoApiService(AccountAuthService* account)
    : m_account(account ? *account : AccountAuthService::instance())
{
}

std::optional<InAppPromoCampaign> InAppPromoApiService::readActive(const HttpResponse& response)
{
    if (!isSuccess(response.statusCode))
        return std::nullopt;
    // Throws on a body that is not JSON. Within `fetchActive` that lands in its catch and is
    // logged.
    const nlohmann::json body = parseBoundedJson(response.body);
    if (!body.is_object())
        return std::nullopt;
    const nlohmann::json* data = JsonFields::member(body, "data");
    if (!data || !data->is_object())
        return std::nullopt;
    const nlohmann::json* promo = JsonFields::member(*data, "promo");
    if (!promo || !promo->is_object())
        return std::nullopt;
    // Every level must be an object; a parsed campaign that fails `isValid` is dropped like a
    // missing one.
    InAppPromoCampaign campaign = InAppPromoCampaign::fromJson(*promo);
    if (!campaign.isValid())
        return std::nullopt;
    return campaign;
}

// The requests are named before co_await: g++ 12 destroys converted temporaries there twice.
QCoro::Task<std::optional<InAppPromoCampaign>> InAppPromoApiService::fetchActive(QString trigger)
{
    // Captures the trigger by value and builds the request from whatever bearer it is given.
    AccountOwnerApiGuard::Request request = [trigger](QString bearer) -> QCoro::Task<HttpResponse> {
        HttpRequest get;
        // The trigger travels as the query parameter "trigger".
        get.url = ServiceEndpoints::apiUrl(QStringLiteral("/promos/active"),
                                           {{QStringLiteral("trigger"), trigger}});
        get.headers = VelmoApiHeaders::bearer(bearer);
        // A new client for each request.
        const auto client = HttpClient::create();
        co_return co_await client->send(std::move(get));
    };
    try {
        const HttpResponse response =
            co_await AccountOwnerApiGuard::send(m_account, std::move(request));
        // Errors from reading the answer are caught and logged just like network errors.
        co_return readActive(response);
    } catch (...) {
        AppLogger::error(QStringLiteral("In-app promo fetch error: ") +
                             describeException(std::current_exception()),
                         kCategory);
    }
    co_return std::nullopt;
}

QCoro::Task<bool> InAppPromoApiService::dismiss(qint64 campaignId)
{
    AccountOwnerApiGuard::Request request =
        [campaignId](QString bearer) -> QCoro::Task<HttpResponse> {
        HttpRequest post;
        post.method = QByteArrayLiteral("POST");
        // The campaign id goes into the path, and the body is an empty JSON object.
        post.url = ServiceEndpoints::apiUrl(QStringLiteral("/promos/%1/dismiss").arg(campaignId));
        post.headers = VelmoApiHeaders::bearer(bearer, true);
        post.body = QByteArrayLiteral("{}");
        const auto client = HttpClient::create();
        co_return co_await client->send(std::move(post));
    };
    try {
        const HttpResponse response =
            co_await AccountOwnerApiGuard::send(m_account, std::move(request));
        // Only the status matters; the body of the answer is ignored.
        co_return isSuccess(response.statusCode);
    } catch (...) {
        AppLogger::error(QStringLiteral("In-app promo dismiss error: ") +
                             describeException(std::current_exception()),
                         kCategory);
    }
    co_return false;
}

} // namespace velmo
