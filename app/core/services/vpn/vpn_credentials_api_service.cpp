/*
 * Builds the two password requests of a shared-credential user as JSON bodies with keys in written
 * order, sends them through the held HTTP client and turns each answer into a
 * PasswordOperationResult. changePassword and forgotPassword build their request in a plain
 * function, then await post. post turns any exception from the send into connectionFailed, so
 * callers get a result and never an exception. For any answer that arrives, post hands the
 * response to resultOf, which reads the body with parseBoundedJson and takes the message and error
 * code from it.
 */
#include "core/services/vpn/vpn_credentials_api_service.h"

#include "core/services/account/account_api_exchange.h"
#include "core/http/velmo_api_headers.h"
#include "platform/bounded_json.h"

#include "platform/json.h"

namespace velmo {

namespace {

// The body keeps its keys in the order written.
HttpRequest postJson(const QString& path, const nlohmann::ordered_json& body)
{
    return AccountApiExchange::postBody(path, QByteArray::fromStdString(body.dump()),
                                        VelmoApiHeaders::jsonWithBody());
}

// Outside the coroutine: g++ 12 cannot keep brace-built JSON in a coroutine frame.
HttpRequest changeRequest(const QString& currentPassword, const QString& password,
                          const QString& confirmation, const QString& username)
{
    nlohmann::ordered_json body;
    body["username"] = username.trimmed().toStdString();
    body["current_password"] = currentPassword.toStdString();
    body["password"] = password.toStdString();
    body["password_confirmation"] = confirmation.toStdString();
    return postJson(QStringLiteral("/vpn/credentials/change-password"), body);
}

HttpRequest forgotRequest(const QString& username)
{
    nlohmann::ordered_json body;
    body["username"] = username.trimmed().toStdString();
    return postJson(QStringLiteral("/vpn/credentials/forgot-password"), body);
}

// Gives nullopt when the key is absent or not a string; a string that is only blanks comes back as
// an empty string, not nullopt.
std::optional<QString> trimmedText(const nlohmann::json& answer, const char* key)
{
    const auto value = answer.find(key);
    if (value == answer.end() || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>()).trimmed();
}

} // namespace

VpnCredentialsApiService::VpnCredentialsApiService(std::shared_ptr<HttpClient> client)
    : m_client(std::move(client))
{
}

PasswordOperationResult VpnCredentialsApiService::resultOf(const HttpResponse& response)
{
    const int status = response.statusCode;
    // The body is parsed whatever the status. On success, a body that is not an object leaves the
    // default message; on failure, it falls back to the HTTP-status text below.
    const nlohmann::json answer = parseBoundedJson(response.body, false);
    // Any 2xx status is success. The server's message replaces the default only when it is still
    // not empty after trimming.
    if (status >= 200 && status <= 299) {
        PasswordOperationResult done = PasswordOperationResult::done();
        if (answer.is_object())
            if (const auto message = trimmedText(answer, "message"); message && !message->isEmpty())
                done.message = message;
        return done;
    }
    PasswordOperationResult failed;
    if (!answer.is_object()) {
        // Example: a 401 with a body that is not JSON gives "Request failed (HTTP 401)" and
        // INVALID_CURRENT_PASSWORD; a 500 gives the same text with 500 and request_failed.
        failed.message = QStringLiteral("Request failed (HTTP %1)").arg(status);
        failed.errorCode = status == 401 ? QStringLiteral("INVALID_CURRENT_PASSWORD")
                                         : QStringLiteral("request_failed");
        return failed;
    }
    // On failure the trimmed message is kept even when empty, unlike the success path.
    failed.message = trimmedText(answer, "message");
    failed.errorCode = QStringLiteral("request_failed");
    // error_code is tried before error, and the first one that is present and not null wins. A
    // code that is not a string keeps its JSON text: 42 becomes "42", and {"x":1} becomes {"x":1}.
    for (const char* key : {"error_code", "error"}) {
        const auto code = answer.find(key);
        if (code != answer.end() && !code->is_null()) {
            failed.errorCode = code->is_string() ? QString::fromStdString(code->get<std::string>())
                                                 : QString::fromStdString(code->dump());
            break;
        }
    }
    return failed;
}

QCoro::Task<PasswordOperationResult> VpnCredentialsApiService::post(HttpRequest request)
{
    // The catch-all turns every send failure into the connection-failed result below.
    try {
        const HttpResponse response = co_await m_client->send(std::move(request));
        co_return resultOf(response);
    } catch (...) {
    }
    co_return PasswordOperationResult::connectionFailed();
}

QCoro::Task<PasswordOperationResult>
VpnCredentialsApiService::changePassword(QString currentPassword, QString password,
                                         QString confirmation, QString username)
{
    // The request is built before the first co_await, so the JSON body never lives in the
    // coroutine frame.
    HttpRequest request = changeRequest(currentPassword, password, confirmation, username);
    PasswordOperationResult result = co_await post(std::move(request));
    co_return result;
}

QCoro::Task<PasswordOperationResult> VpnCredentialsApiService::forgotPassword(QString username)
{
    HttpRequest request = forgotRequest(username);
    PasswordOperationResult result = co_await post(std::move(request));
    co_return result;
}

} // namespace velmo
