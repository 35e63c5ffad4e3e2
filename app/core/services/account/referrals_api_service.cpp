/*
 * Builds each referral request on a copy of the account client and runs it through
 * sendAccountRequest with this service's exception. Each public call captures the client, the URL
 * and the body in a send function, so every repeated attempt rebuilds the same request. Refusals
 * become ReferralsApiException through parseError. A toggle answer is checked against the
 * requested state by readToggleAnswer.
 */
#include "core/services/account/referrals_api_service.h"

#include "core/http/api_envelope.h"
#include "core/http/retry_after_hint.h"
#include "core/http/service_endpoints.h"
#include "core/models/json_fields.h"
#include "core/services/account/account_request.h"
#include "platform/bounded_json.h"

#include "platform/json.h"

namespace velmo {

namespace {

const QString kReferralsPath = QStringLiteral("/referrals");
const QString kCodesPath = QStringLiteral("/referrals/codes");

// Serialises with ordered_json, so the keys keep their insertion order in the sent text.
QString jsonText(const nlohmann::ordered_json& body)
{
    return QString::fromStdString(body.dump());
}

// An object with an "id" or a "code" counts as a referral item; null, arrays and other objects do
// not.
bool holdsItem(const nlohmann::json* value)
{
    return value && value->is_object() && (value->contains("id") || value->contains("code"));
}

} // namespace

ReferralsApiService::ReferralsApiService(RoridadAvuClient client, ApiRateLimitRetry::Sleeper sleep,
                                         ApiRateLimitRetryTimings retryTimings)
    : m_client(std::move(client)), m_sleep(std::move(sleep)), m_retryTimings(retryTimings)
{
}

ReferralsApiException ReferralsApiService::parseError(const HttpResponse& response)
{
    const int status = response.statusCode;
    const ApiEnvelope envelope = ApiEnvelope::read(response);
    const auto message = envelope.root().find("message");
    // The message must be absent, a string or null. A numeric message, or a body without an
    // envelope, makes the answer unreadable.
    const bool readable = envelope.hasEnvelope() && (message == envelope.root().end() ||
                                                     message->is_string() || message->is_null());
    if (!readable)
        return ReferralsApiException(
            QStringLiteral("Referrals request failed (HTTP %1)").arg(status), status, std::nullopt);
    const nlohmann::json* data = envelope.data();
    // The limit is read only when data is an object; otherwise it stays none.
    const std::optional<qint64> limit =
        data && data->is_object() ? JsonFields::lenientInteger(*data, "limit") : std::nullopt;
    return ReferralsApiException(envelope.messageOr(QStringLiteral("Referrals request failed")),
                                 status, envelope.bodyErrorCode(),
                                 retryAfterHint(envelope, response), limit);
}

std::optional<ReferralCodeItem> ReferralsApiService::readToggleAnswer(const HttpResponse& response,
                                                                      bool isActive)
{
    // Declared outside the try so the state check below runs after the catch-all, which would
    // otherwise swallow the mismatch exception.
    std::optional<ReferralCodeItem> item;
    try {
        const nlohmann::json body = parseBoundedJson(response.body);
        if (!body.is_object())
            return std::nullopt;
        const nlohmann::json* data = JsonFields::member(body, "data");
        if (!data || !data->is_object())
            return std::nullopt;
        const nlohmann::json* found = nullptr;
        // Looks in order at data itself, then data.item, then data.code. The first that holds an
        // id or a code is read.
        if (holdsItem(data))
            found = data;
        else if (holdsItem(JsonFields::member(*data, "item")))
            found = JsonFields::member(*data, "item");
        else if (holdsItem(JsonFields::member(*data, "code")))
            found = JsonFields::member(*data, "code");
        if (!found)
            return std::nullopt;
        item = ReferralCodeItem::fromJson(*found);
    } catch (...) {
        // An answer that does not read carries no item; the screen reloads either way.
        return std::nullopt;
    }
    // The item is always set here, since every path that leaves it empty returns first. Asking for
    // active and getting inactive back throws referral_toggle_state_mismatch with the answer's
    // status.
    if (item->isActive != isActive)
        throw ReferralsApiException(QStringLiteral("Referral code state did not update"),
                                    response.statusCode,
                                    QStringLiteral("referral_toggle_state_mismatch"));
    return item;
}

QCoro::Task<HttpResponse> ReferralsApiService::request(Send send, Repeats repeats,
                                                       ApiRateLimitRetry::Sleeper sleep,
                                                       ApiRateLimitRetryTimings timings)
{
    // With these failures, both a missing token (401, "not_authenticated") and a refusal throw
    // ReferralsApiException.
    QCoro::Task<HttpResponse> sent = sendAccountRequest(
        std::move(send), repeats, accountRequestFailures(&parseError), std::move(sleep), timings);
    co_return co_await std::move(sent);
}

// The sends and tasks below are named rather than temporaries of the co_await: GCC 12
// destroys some temporaries of a co_await expression twice.
QCoro::Task<ReferralsOverview> ReferralsApiService::getReferrals()
{
    RoridadAvuClient client = m_client;
    // Captures a copy of the client, so the send does not refer to this service.
    Send send = [client]() mutable { return client.get(ServiceEndpoints::apiUrl(kReferralsPath)); };
    QCoro::Task<HttpResponse> sent =
        request(std::move(send), Repeats::retried, m_sleep, m_retryTimings);
    const HttpResponse response = co_await std::move(sent);
    const nlohmann::json body = parseBoundedJson(response.body);
    // A body that is not an object fails here. A data member that is present and not null must be
    // an object too.
    JsonFields::requireObject(body, "a referrals answer");
    const nlohmann::json* data = JsonFields::member(body, "data");
    // A non-null data object is read as the overview. A missing or null data falls back to reading
    // the body's top level.
    if (data && !data->is_null()) {
        JsonFields::requireObject(*data, "the data of a referrals answer");
        co_return ReferralsOverview::fromJson(*data);
    }
    co_return ReferralsOverview::fromJson(body);
}

QCoro::Task<void> ReferralsApiService::createReferralCode(QString code)
{
    RoridadAvuClient client = m_client;
    // The body is built once, outside the send, so every attempt posts the same text.
    const QString body = jsonText(nlohmann::ordered_json{{"code", code.trimmed().toStdString()}});
    Send send = [client, body]() mutable {
        return client.post(ServiceEndpoints::apiUrl(kCodesPath), body);
    };
    QCoro::Task<HttpResponse> sent =
        request(std::move(send), Repeats::unsentOnly, m_sleep, m_retryTimings);
    co_await std::move(sent);
}

QCoro::Task<std::optional<ReferralCodeItem>> ReferralsApiService::toggleReferralCode(qint64 id,
                                                                                     bool isActive)
{
    RoridadAvuClient client = m_client;
    // An id of 42 gives /referrals/codes/42 under the API base URL.
    const QUrl url = ServiceEndpoints::apiUrl(kCodesPath + QLatin1Char('/') + QString::number(id));
    const QString body = jsonText(nlohmann::ordered_json{{"is_active", isActive}});
    Send send = [client, url, body]() mutable { return client.patch(url, body); };
    QCoro::Task<HttpResponse> sent =
        request(std::move(send), Repeats::retried, m_sleep, m_retryTimings);
    const HttpResponse response = co_await std::move(sent);
    // A mismatched state throws from readToggleAnswer; an unreadable answer gives none.
    co_return readToggleAnswer(response, isActive);
}

} // namespace velmo
