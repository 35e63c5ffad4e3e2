/*
 * Calls the referral payouts endpoints. Each public call goes through send, which gets the account
 * token, builds a bearer-only request and runs it through the rate-limit retry in the mode the
 * caller picks. Any answer outside 2xx becomes a ReferralsPayoutApiException through parseError. A
 * 2xx body is then read by bodyObject as a JSON object, and each caller looks for its own shape
 * inside it. When the expected field is absent, the caller throws with the body's message.
 */
#include "core/services/account/referrals_payout_api_service.h"

#include "core/http/api_envelope.h"
#include "core/http/retry_after_hint.h"
#include "core/http/service_endpoints.h"
#include "core/http/velmo_api_headers.h"
#include "core/models/json_fields.h"
#include "platform/bounded_json.h"

#include "platform/json.h"

namespace velmo {

namespace {

// The overview is read with GET and a payout is created with POST on this same path; send gets a
// different repeat policy for each.
const QString kPayoutsPath = QStringLiteral("/referrals/payouts");
const QString kStripeConnectPath = QStringLiteral("/referrals/payouts/stripe-connect");

// Yields the account's token, or nullopt when none can be had. An absent or empty token leads to
// one initialize() and a second read. Any exception from initialize is swallowed, so the caller
// sees only nullopt, which send turns into a 401 "not_authenticated" refusal.
QCoro::Task<std::optional<QString>> tokenOf(AccountTokenSource& accounts)
{
    auto token = accounts.accountToken();
    if (!token || token->isEmpty()) {
        try {
            co_await accounts.initialize();
        } catch (...) {
            // A session that cannot be loaded leaves the call without a token.
        }
        token = accounts.accountToken();
    }
    if (!token || token->isEmpty())
        co_return std::nullopt;
    co_return token;
}

// A 2xx body as a JSON object; anything else fails the reading step.
nlohmann::json bodyObject(const HttpResponse& response)
{
    // Failures from parsing or from requireObject are not caught here; they leave the public
    // method as they are, not as a ReferralsPayoutApiException.
    nlohmann::json body = parseBoundedJson(response.body);
    JsonFields::requireObject(body, "a payouts answer");
    return body;
}

// Used only to word the refusal thrown when a 2xx body lacks the data the caller expects.
QString messageOr(const nlohmann::json& body, const QString& fallback)
{
    return JsonFields::text(body, "message").value_or(fallback);
}

} // namespace

ReferralsPayoutApiService::ReferralsPayoutApiService(AccountTokenSource& accounts,
                                                     std::shared_ptr<HttpClient> client,
                                                     ApiRateLimitRetry::Sleeper sleep,
                                                     ApiRateLimitRetryTimings retryTimings)
    : m_accounts(accounts), m_client(std::move(client)), m_sleep(std::move(sleep)),
      m_retryTimings(retryTimings)
{
}

// Without an envelope, the message names the status and carries no error code or retry hint. For
// example, a 503 with a plain body gives "Payout request failed (HTTP 503)". With an envelope, its
// message, body error code and the retry hint read from envelope and response are kept.
ReferralsPayoutApiException ReferralsPayoutApiService::parseError(const HttpResponse& response)
{
    const int status = response.statusCode;
    const ApiEnvelope envelope = ApiEnvelope::read(response);
    if (!envelope.hasEnvelope())
        return ReferralsPayoutApiException(
            QStringLiteral("Payout request failed (HTTP %1)").arg(status), status, std::nullopt);
    return ReferralsPayoutApiException(envelope.messageOr(QStringLiteral("Payout request failed")),
                                       status, envelope.bodyErrorCode(),
                                       retryAfterHint(envelope, response));
}

// Throws before any network activity when no token can be had. Otherwise it returns the response
// only for a 2xx status.
QCoro::Task<HttpResponse> ReferralsPayoutApiService::send(QByteArray method, QString path,
                                                          std::optional<QByteArray> body,
                                                          Repeats repeats)
{
    // Copies: the screen that owns this client may go while the request runs.
    auto client = m_client;
    auto sleep = m_sleep;
    const auto timings = m_retryTimings;
    const std::optional<QString> token = co_await tokenOf(m_accounts);
    if (!token)
        throw ReferralsPayoutApiException(QStringLiteral("Sign in required"), 401,
                                          QStringLiteral("not_authenticated"));
    HttpRequest request;
    request.method = std::move(method);
    request.url = ServiceEndpoints::apiUrl(path);
    // The second argument tells the header builder whether a body goes with the request.
    request.headers = VelmoApiHeaders::bearerOnly(*token, body.has_value());
    request.body = std::move(body);
    // The lambda holds its own client and request, so every repeat the retry helper makes resends
    // the same request.
    ApiRateLimitRetry::OptionalRequest attempt =
        [client, request]() -> QCoro::Task<std::optional<HttpResponse>> {
        co_return co_await client->send(request);
    };
    // Two statements: GCC 12 mishandles the temporaries of a co_await inside a conditional.
    HttpResponse response;
    // The two POST calls pass unsentOnly; getPayouts passes retried.
    if (repeats == Repeats::unsentOnly)
        response = co_await ApiRateLimitRetry::withoutRepeats(attempt, std::move(sleep), timings);
    else
        response = co_await ApiRateLimitRetry::withRetry(attempt, std::move(sleep), timings);
    // Only 200 through 299 count as success. A 302, or a 429 still left after the retries, reaches
    // parseError and is thrown.
    if (response.statusCode < 200 || response.statusCode > 299)
        throw parseError(response);
    co_return response;
}

// Accepts a wrapped answer, where a non-null "data" holds the overview, and a bare answer, where
// the body itself is the overview. A "data" that is present but not an object fails requireObject
// instead of falling back.
QCoro::Task<PayoutsOverview> ReferralsPayoutApiService::getPayouts()
{
    const HttpResponse response =
        co_await send("GET", kPayoutsPath, std::nullopt, Repeats::retried);
    const nlohmann::json body = bodyObject(response);
    const nlohmann::json* data = JsonFields::member(body, "data");
    if (data && !data->is_null()) {
        JsonFields::requireObject(*data, "the data of a payouts answer");
        co_return PayoutsOverview::fromJson(*data);
    }
    co_return PayoutsOverview::fromJson(body);
}

QCoro::Task<PayoutRequest> ReferralsPayoutApiService::requestPayout(qint64 amountMinor,
                                                                    QString notes)
{
    // The ordered JSON keeps amount_minor first. For example, 2500 with notes "  thanks " sends
    // {"amount_minor":2500,"notes":"thanks"}; blank notes drop the key.
    nlohmann::ordered_json request{{"amount_minor", amountMinor}};
    const QString trimmed = notes.trimmed();
    if (!trimmed.isEmpty())
        request["notes"] = trimmed.toStdString();
    const HttpResponse response = co_await send(
        "POST", kPayoutsPath, QByteArray::fromStdString(request.dump()), Repeats::unsentOnly);
    const nlohmann::json body = bodyObject(response);
    const nlohmann::json* data = JsonFields::member(body, "data");
    // Two shapes are tried in order: an object at data.request, then data itself when it has "id"
    // or "amount_minor". Anything else falls through to the throw, including a missing or
    // non-object data.
    if (data && data->is_object()) {
        const nlohmann::json* inner = JsonFields::member(*data, "request");
        if (inner && inner->is_object())
            co_return PayoutRequest::fromJson(*inner);
        if (data->contains("id") || data->contains("amount_minor"))
            co_return PayoutRequest::fromJson(*data);
    }
    // A 2xx answer with no recognisable request is still reported as a refusal. It carries the 2xx
    // status and no error code.
    throw ReferralsPayoutApiException(messageOr(body, QStringLiteral("Payout request failed")),
                                      response.statusCode, std::nullopt);
}

QCoro::Task<QString> ReferralsPayoutApiService::createStripeConnectUrl()
{
    const HttpResponse response =
        co_await send("POST", kStripeConnectPath, QByteArray("{}"), Repeats::unsentOnly);
    const nlohmann::json body = bodyObject(response);
    const nlohmann::json* data = JsonFields::member(body, "data");
    if (data && data->is_object()) {
        const nlohmann::json* url = JsonFields::member(*data, "url");
        // A null url and a url that trims to nothing both count as missing.
        const QString text =
            url && !url->is_null() ? JsonFields::textForm(*url).trimmed() : QString();
        if (!text.isEmpty())
            co_return text;
    }
    // Unlike the requestPayout fallback, this refusal re-reads the envelope to keep the body's
    // error code.
    throw ReferralsPayoutApiException(messageOr(body, QStringLiteral("Stripe Connect URL missing")),
                                      response.statusCode,
                                      ApiEnvelope::read(response).bodyErrorCode());
}

} // namespace velmo
