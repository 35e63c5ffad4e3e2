/*
 * Sends account-level requests with the bearer that AccountAuthService picks, and retries once
 * when an owner-session bearer is rejected. `send` reads the bearer and runs the caller's request
 * with it. On a 2xx answer it passes the headers to `applyOwnerSessionSlideFromHeaders`. On a 401
 * whose body reads UNAUTHENTICATED while the owner session is the bearer, it asks the service to
 * refresh that session through VPN auth, reads the bearer again and sends a second time. The other
 * helpers find the slide header in any letter case and read the error code from the body.
 */
#include "core/services/account/account_owner_api_guard.h"

#include "core/models/json_fields.h"
#include "core/services/account/account_auth_service.h"
#include "core/utils/whole_number.h"
#include "platform/bounded_json.h"

#include "platform/json.h"

namespace velmo {

namespace {

// Header names are compared to this without regard to case, because the map keeps whatever case
// the server sent.
const QString kSlideHeader = QStringLiteral("x-owner-session-expires-in");

bool isSuccessStatus(int status)
{
    return status >= 200 && status <= 299;
}

// The error code here is one that `isUnauthenticatedResponseBody` reads as unauthenticated, so a
// caller that checks the body sees the same shape as a real rejection from the service.
HttpResponse signInRequired()
{
    HttpResponse response;
    response.statusCode = 401;
    response.headers.emplace(QStringLiteral("content-type"), QStringLiteral("application/json"));
    response.body = QByteArray::fromStdString(nlohmann::json{
        {"success", false},
        {"error_code", "UNAUTHENTICATED"},
        {"message", "Account sign-in required"}}.dump());
    return response;
}

// A bearer that is held but empty counts as none, so an empty token is never sent.
bool hasBearer(const std::optional<QString>& bearer)
{
    return bearer && !bearer->isEmpty();
}

} // namespace

QCoro::Task<HttpResponse> AccountOwnerApiGuard::send(AccountAuthService& service, Request request)
{
    const auto bearer = service.billingBearerToken();
    if (!hasBearer(bearer))
        co_return signInRequired();

    // Nothing is caught here, so an exception thrown by the request goes straight to the caller.
    HttpResponse first = co_await request(*bearer);
    if (isSuccessStatus(first.statusCode)) {
        co_await service.applyOwnerSessionSlideFromHeaders(first.headers);
        co_return first;
    }
    // A 401 sent on the account token, or with any other error code, is handed back unchanged and
    // no renewal is tried.
    if (first.statusCode != 401 || !service.isUsingOwnerSessionBearer() ||
        !isUnauthenticatedResponseBody(first.body))
        co_return first;

    // Awaited apart from the condition: g++ 12 leaks the frame of a coroutine that returns
    // inside an if whose condition awaits.
    const bool refreshed = co_await service.refreshOwnerSessionViaVpnAuth();
    // If the refresh fails or leaves no bearer, the caller gets the original 401 rather than a
    // local one.
    if (!refreshed)
        co_return first;
    const auto renewed = service.billingBearerToken();
    if (!hasBearer(renewed))
        co_return first;
    // The second attempt is the last one: its answer is returned whatever its status.
    HttpResponse second = co_await request(*renewed);
    if (isSuccessStatus(second.statusCode))
        co_await service.applyOwnerSessionSlideFromHeaders(second.headers);
    co_return second;
}

// This returns the first match in map order, so of two names that differ only in case, the one
// that sorts first wins.
std::optional<QString>
AccountOwnerApiGuard::headerIgnoreCase(const std::map<QString, QString>& headers)
{
    for (const auto& [name, value] : headers)
        if (name.compare(kSlideHeader, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

std::optional<qint64>
AccountOwnerApiGuard::parseOwnerSessionExpiresInHeader(const std::map<QString, QString>& headers)
{
    const auto value = headerIgnoreCase(headers);
    if (!value)
        return std::nullopt;
    // Blanks are trimmed before parsing, so " 300 " reads as 300.
    return parseWholeNumber(value->trimmed());
}

bool AccountOwnerApiGuard::isUnauthenticatedResponseBody(const QByteArray& body)
{
    // Anything that does not decode to a JSON object is never read as unauthenticated.
    const auto decoded = parseBoundedJson(body, false);
    if (!decoded.is_object())
        return false;
    auto code = decoded.find("error_code");
    // A missing or null "error_code" falls back to "error", so {"error_code":null,"error":"
    // unauthenticated "} matches once it is trimmed and upper-cased.
    if (code == decoded.end() || code->is_null())
        code = decoded.find("error");
    const QString text = code == decoded.end() ? QString() : JsonFields::textForm(*code);
    return text.trimmed().toUpper() == QStringLiteral("UNAUTHENTICATED");
}

} // namespace velmo
