/*
 * Sends POST requests to the session lease endpoints and turns every outcome into a
 * `VelmoSessionActionResult`. `start` validates its arguments and builds the start body;
 * `reportUsage` and `end` both go through `leaseCall`, which puts the lease id and verb into the
 * path and builds the usage body. All three funnel into `post`, which resolves the device id and
 * bearer token, sends through the `HttpClient` and converts any exception, including its own
 * checks, into a "network_error" result with status 0 and a warning that begins with the call's
 * failure text.
 */
#include "core/services/vpn/session_lease_api_service.h"

#include "core/http/account_token_source.h"
#include "core/http/service_endpoints.h"
#include "core/http/velmo_api_headers.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/auth/stable_device_id.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"

#include <stdexcept>

namespace velmo {

namespace {

// Log category of every warning written here.
const QString kCategory = QStringLiteral("session_lease");

// Fills in the device id and the bearer; built outside the coroutine (g++ 12 cannot keep
// brace-built JSON in a coroutine frame).
HttpRequest leaseRequest(const QString& path, const QString& token, nlohmann::ordered_json body,
                         const QString& deviceId, std::chrono::milliseconds limit)
{
    // `device_id` is inserted first, and ordered_json keeps insertion order, so it leads the body
    // followed by the caller's keys in their order; a caller key named `device_id` would replace
    // its value but keep the first position.
    nlohmann::ordered_json ordered;
    ordered["device_id"] = deviceId.toStdString();
    for (auto& [key, value] : body.items())
        ordered[key] = value;
    HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = ServiceEndpoints::apiUrl(path);
    request.headers = VelmoApiHeaders::bearer(token, true);
    // `dump()` with no indent yields compact JSON.
    request.body = QByteArray::fromStdString(ordered.dump());
    // Each endpoint brings its own limit from the timings.
    request.timeLimit = limit;
    return request;
}

nlohmann::ordered_json startBody(std::optional<qint64> serverId, const QString& stableKey,
                                 SessionStartIntent intent)
{
    nlohmann::ordered_json body;
    body["start_intent"] = sessionStartIntentName(intent).toStdString();
    // An absent or non-positive id is left out: 0 or -5 sends no `server_id`.
    if (serverId && *serverId > 0)
        body["server_id"] = *serverId;
    // `start` has already trimmed the key, so blank text never reaches the body.
    if (!stableKey.isEmpty())
        body["stable_key"] = stableKey.toStdString();
    return body;
}

nlohmann::ordered_json usageBody(const QString& leaseToken, qint64 bytesUp, qint64 bytesDown)
{
    nlohmann::ordered_json body;
    // Field order is lease_token, bytes_up, bytes_down, whatever order the callers pass the counts
    // in.
    body["lease_token"] = leaseToken.toStdString();
    body["bytes_up"] = bytesUp;
    body["bytes_down"] = bytesDown;
    return body;
}

} // namespace

// The parts of one request that differ between endpoints, moved whole into `post`.
struct SessionLeaseApiService::Call {
    QString path;
    nlohmann::ordered_json body;
    std::chrono::milliseconds limit;
    // The start of the warning written when no answer arrives.
    QString failure;
};

// The given account is dereferenced and held by reference, so it must outlive this service; a null
// pointer falls back to the process's account service. A missing resolver or client is replaced by
// the stable device id and `HttpClient::create()`.
SessionLeaseApiService::SessionLeaseApiService(AccountTokenSource* account,
                                               ResolveDeviceId deviceId,
                                               std::shared_ptr<HttpClient> client, Timings timings)
    : m_account(account ? *account : AccountAuthService::instance()),
      m_deviceId(deviceId ? std::move(deviceId)
                          : ResolveDeviceId([] { return StableDeviceId::instance().resolve(); })),
      m_client(client ? std::move(client) : HttpClient::create()), m_timings(timings)
{
}

QCoro::Task<VelmoSessionActionResult> SessionLeaseApiService::post(Call call)
{
    try {
        // An id shorter than 8 characters, such as an empty string, is thrown and caught below, so
        // it becomes a "network_error" result.
        const QString deviceId = co_await m_deviceId();
        if (deviceId.size() < 8)
            throw std::runtime_error("stable device_id unavailable");
        // A missing or empty token also ends as "network_error" through the catch.
        const std::optional<QString> token = m_account.accountToken();
        if (!token || token->isEmpty())
            throw std::runtime_error("Sanctum token required for session lease");
        HttpRequest request = leaseRequest(call.path, *token, call.body, deviceId, call.limit);
        const HttpResponse response = co_await m_client->send(std::move(request));
        // Any HTTP status, error codes included, is decoded by `fromResponse`; only a missing
        // answer lands in the catch.
        co_return VelmoSessionActionResult::fromResponse(response.statusCode, response.body);
    } catch (...) {
        const QString error = describeException(std::current_exception());
        AppLogger::warning(call.failure + error, kCategory);
        // Status 0 marks that no answer arrived; the exception text becomes the message.
        co_return VelmoSessionActionResult::failure(QStringLiteral("network_error"), 0, error);
    }
}

QCoro::Task<VelmoSessionActionResult> SessionLeaseApiService::start(std::optional<qint64> serverId,
                                                                    QString stableKey,
                                                                    SessionStartIntent intent)
{
    // Whitespace-only keys become empty: "  " counts as no key.
    const QString key = stableKey.trimmed();
    // For example no server id (or 0) and key "  " returns 422 without any request being sent.
    if ((!serverId || *serverId <= 0) && key.isEmpty())
        co_return VelmoSessionActionResult::failure(
            QStringLiteral("validation_error"), 422,
            QStringLiteral("server_id or stable_key required"));
    Call call{QStringLiteral("/vpn/sessions/start"), startBody(serverId, key, intent),
              m_timings.startLimit, QStringLiteral("Session start failed: ")};
    VelmoSessionActionResult result = co_await post(std::move(call));
    co_return result;
}

QCoro::Task<VelmoSessionActionResult>
SessionLeaseApiService::leaseCall(QString verb, QString failure, std::chrono::milliseconds limit,
                                  qint64 bytesDown, qint64 bytesUp, qint64 leaseId,
                                  QString leaseToken)
{
    // Lease 42 with verb "usage" gives "/vpn/sessions/42/usage".
    Call call{QStringLiteral("/vpn/sessions/%1/%2").arg(leaseId).arg(verb),
              usageBody(leaseToken, bytesUp, bytesDown), limit, failure};
    VelmoSessionActionResult result = co_await post(std::move(call));
    co_return result;
}

QCoro::Task<VelmoSessionActionResult> SessionLeaseApiService::reportUsage(qint64 bytesDown,
                                                                          qint64 bytesUp,
                                                                          qint64 leaseId,
                                                                          QString leaseToken)
{
    // The received counts come first in the parameters, while `usageBody` takes sent, then
    // received.
    return leaseCall(QStringLiteral("usage"), QStringLiteral("Session usage failed: "),
                     m_timings.usageLimit, bytesDown, bytesUp, leaseId, std::move(leaseToken));
}

QCoro::Task<VelmoSessionActionResult>
SessionLeaseApiService::end(qint64 bytesDown, qint64 bytesUp, qint64 leaseId, QString leaseToken)
{
    // Same request shape as usage, with the end path and the end limit.
    return leaseCall(QStringLiteral("end"), QStringLiteral("Session end failed: "),
                     m_timings.endLimit, bytesDown, bytesUp, leaseId, std::move(leaseToken));
}

} // namespace velmo
