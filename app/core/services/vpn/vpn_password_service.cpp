/*
 * Sends the change and reset password requests with the account's bearer token, turns every
 * failure into a PasswordOperationResult, and runs local follow-ups after a success. exchange gets
 * the token, builds and sends the request, and on a 2xx answer clears a revoked owner session
 * before handing the response back. changePassword then stores the new password and renews the
 * tunnel session. resetPrimaryPassword drops the tunnel session and reports the service's message.
 * Each follow-up catches and logs its own exceptions, so the result stays done.
 */
#include "core/services/vpn/vpn_password_service.h"

#include "core/http/velmo_api_headers.h"
#include "core/services/account/account_api_exchange.h"
#include "core/services/vpn/vpn_password_response_parser.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "platform/copy_of.h"

#include "platform/json.h"

namespace velmo {

namespace {

const QString kCategory = QStringLiteral("vpn");

// Outside the coroutine: g++ 12 cannot keep brace-built JSON in a coroutine frame.
HttpRequest bearerPost(const QString& path, const QString& token,
                       const nlohmann::ordered_json& body)
{
    HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = ServiceEndpoints::apiUrl(path);
    request.headers = VelmoApiHeaders::bearer(token, true);
    // The body is sent as compact JSON text; a reset sends the empty object {}.
    request.body = QByteArray::fromStdString(body.dump());
    return request;
}

HttpRequest changeRequest(const QString& token, const QString& currentPassword,
                          const QString& password, const QString& confirmation)
{
    nlohmann::ordered_json body;
    body["current_password"] = currentPassword.toStdString();
    body["password"] = password.toStdString();
    body["password_confirmation"] = confirmation.toStdString();
    return bearerPost(QStringLiteral("/vpn/change-password"), token, body);
}

HttpRequest resetRequest(const QString& token)
{
    return bearerPost(QStringLiteral("/vpn/reset-password"), token,
                      nlohmann::ordered_json::object());
}

void logLocalFailure(const QString& step)
{
    // Called only inside catch handlers, where std::current_exception refers to the exception
    // being handled.
    AppLogger::error(
        QStringLiteral("VPN password accepted by the service, but %1 failed").arg(step), kCategory,
        describeException(std::current_exception()));
}

} // namespace

VpnPasswordService::VpnPasswordService(AccountAuthService& account, SecureCredentialStore& store,
                                       std::shared_ptr<HttpClient> client,
                                       InvalidateTunnelAfterCredentialChange invalidateTunnel)
    : m_account(account), m_store(store), m_client(std::move(client)),
      m_invalidateTunnel(std::move(invalidateTunnel))
{
}

QCoro::Task<std::optional<QString>> VpnPasswordService::accountToken()
{
    // An absent or empty token triggers one initialize of the account and a second read. An
    // exception from initialize is dropped, and the second read decides the outcome.
    std::optional<QString> token = m_account.accountToken();
    if (!token || token->isEmpty()) {
        try {
            co_await m_account.initialize();
        } catch (...) {
        }
        token = m_account.accountToken();
    }
    // A token that is still missing or empty makes exchange report notAuthenticated.
    if (!token || token->isEmpty())
        co_return std::nullopt;
    co_return token;
}

QCoro::Task<void> VpnPasswordService::clearRevokedOwnerSession(QByteArray body)
{
    // Does nothing unless the success body flags owner_session_revoked.
    if (!VpnPasswordResponseParser::ownerSessionRevoked(body))
        co_return;
    try {
        co_await m_account.clearOwnerSession();
    } catch (...) {
        logLocalFailure(QStringLiteral("clearing the revoked owner session"));
    }
}

QCoro::Task<void> VpnPasswordService::storeNewPassword(QString password)
{
    try {
        // With a stored username, the full credentials are rewritten with that username and the
        // stored email, or an empty email when none is stored. Without a username, only the
        // password is saved.
        const std::optional<QString> username = co_await m_store.getVpnUsername();
        if (username && !username->isEmpty()) {
            const std::optional<QString> email = co_await m_store.getUserEmail();
            co_await m_store.saveVpnCredentials(email.value_or(QString()), password, *username);
        } else {
            co_await m_store.saveVpnPassword(password);
        }
    } catch (...) {
        logLocalFailure(QStringLiteral("storing the new password"));
    }
}

QCoro::Task<std::variant<HttpResponse, PasswordOperationResult>>
VpnPasswordService::exchange(std::function<HttpRequest(const QString& token)> build)
{
    const std::optional<QString> token = co_await accountToken();
    if (!token)
        co_return PasswordOperationResult::notAuthenticated();
    HttpResponse response;
    try {
        // Building the request is inside the try as well, so an exception from the builder also
        // reads as connectionFailed.
        const HttpRequest request = build(*token);
        response = co_await m_client->send(request);
    } catch (...) {
        co_return PasswordOperationResult::connectionFailed();
    }
    // Any status outside 200 to 299, for example 304 or 401, goes to parseFailure.
    if (response.statusCode < 200 || response.statusCode > 299)
        co_return VpnPasswordResponseParser::parseFailure(response.body, response.statusCode);
    // The owner session is cleared only after a success, and before the caller's follow-ups run.
    co_await clearRevokedOwnerSession(response.body);
    co_return response;
}

QCoro::Task<PasswordOperationResult>
VpnPasswordService::changePassword(QString currentPassword, QString password, QString confirmation,
                                   std::optional<qint64> profileId)
{
    // The lambda refers to this frame's parameters. exchange calls it while this coroutine waits
    // in the co_await below, so those parameters are still alive.
    const std::function<HttpRequest(const QString&)> build = [&](const QString& token) {
        return changeRequest(token, currentPassword, password, confirmation);
    };
    auto answer = co_await exchange(build);
    if (auto* failed = std::get_if<PasswordOperationResult>(&answer))
        co_return copyOf(*failed);
    // Reached only after a 2xx answer. From here on, a failure to store the password or to renew
    // the tunnel is logged, and the result is still done.
    co_await storeNewPassword(password);
    try {
        if (m_invalidateTunnel)
            co_await m_invalidateTunnel(profileId, true);
    } catch (...) {
        logLocalFailure(QStringLiteral("renewing the tunnel session"));
    }
    co_return PasswordOperationResult::done();
}

QCoro::Task<PasswordOperationResult> VpnPasswordService::resetPrimaryPassword()
{
    const std::function<HttpRequest(const QString&)> build = resetRequest;
    auto answer = co_await exchange(build);
    if (auto* failed = std::get_if<PasswordOperationResult>(&answer))
        co_return copyOf(*failed);
    const QByteArray body = std::get<HttpResponse>(answer).body;
    try {
        if (m_invalidateTunnel)
            co_await m_invalidateTunnel(std::nullopt, false);
    } catch (...) {
        logLocalFailure(QStringLiteral("dropping the tunnel session"));
    }
    PasswordOperationResult result = PasswordOperationResult::done();
    result.message = VpnPasswordResponseParser::extractMessage(body);
    // A successful result may carry the errorCode credentials_reveal_available, so errorCode alone
    // does not mean failure.
    if (VpnPasswordResponseParser::credentialsRevealAvailable(body))
        result.errorCode = QStringLiteral("credentials_reveal_available");
    co_return result;
}

} // namespace velmo
