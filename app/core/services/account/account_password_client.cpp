/*
 * Asks the service for a password-reset e-mail and turns the answer into an AccountAuthResult. A
 * 2xx status is a plain success. An error answer with a JSON body becomes a failure that carries
 * the server's message and code. Anything thrown, whether by the transport or by a body that is
 * not JSON, is traced and becomes the connection failure.
 */
#include "core/services/account/account_password_client.h"

#include "core/services/account/account_api_exchange.h"
#include "core/services/account/account_auth_response_parser.h"
#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"

#include "platform/json.h"

namespace velmo {

namespace {

// Outside the coroutine: g++ 12 cannot keep brace-built JSON in a coroutine frame.
HttpRequest forgotPasswordRequest(const QString& email)
{
    return AccountApiExchange::postJson(QStringLiteral("/auth/forgot-password"),
                                        {{"email", email.trimmed().toStdString()}});
}

} // namespace

AccountPasswordClient::AccountPasswordClient(std::shared_ptr<HttpClient> client)
    : m_client(std::move(client))
{
}

QCoro::Task<AccountAuthResult> AccountPasswordClient::forgotPassword(QString email)
{
    try {
        const HttpResponse response = co_await m_client->send(forgotPasswordRequest(email));
        if (response.statusCode >= 200 && response.statusCode <= 299)
            co_return AccountAuthResult::plainSuccess();
        // An error answer that is no JSON at all counts as a failed connection.
        AccountApiExchange::decodeBody(response.body);
        co_return AccountAuthResult::failure(
            AccountAuthResponseParser::extractMessage(response.body),
            AccountAuthResponseParser::extractErrorCode(response.body));
    } catch (...) {
        debugTrace(QStringLiteral("Password-reset request failed: %1")
                       .arg(describeException(std::current_exception())),
                   QStringLiteral("AccountPasswordClient"));
    }
    co_return AccountAuthResult::connectionFailure();
}

} // namespace velmo
