/*
 * Handles sign-up and the check of whether a VPN user name is free. `registerAccount` posts the
 * form. On success it reads the session and hands the token and user to the caller's
 * `persistSession` with source "register". It then syncs the profile hint through the callback
 * given at construction and clears the stored VPN password. A rejection from the server becomes a
 * result with the message, code, field errors and suggested names. A thrown failure becomes the
 * storage failure when `AccountStorageFailure` reports it as one, and the connection failure
 * otherwise. `checkVpnUsername` returns success for a blank name without sending anything.
 */
#include "core/services/account/account_registration_client.h"

#include "core/http/velmo_api_headers.h"
#include "core/models/json_fields.h"
#include "core/services/account/account_api_exchange.h"
#include "core/services/account/account_auth_response_parser.h"
#include "core/services/account/account_storage_failure.h"
#include "core/utils/client_platform.h"
#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"

#include "platform/json.h"

namespace velmo {

namespace {

const QString kTraceSource = QStringLiteral("AccountRegistrationClient");

// Outside the coroutines: g++ 12 cannot keep brace-built JSON in a coroutine frame.
HttpRequest registerRequest(const QString& email, const QString& name, const QString& password,
                            const QString& passwordConfirmation, const QString& vpnUsername)
{
    // Name, e-mail and VPN user name are trimmed. Both passwords are sent exactly as typed, so
    // their spaces are kept.
    const nlohmann::json body{
        {"name", name.trimmed().toStdString()},
        {"email", email.trimmed().toStdString()},
        {"vpn_username", vpnUsername.trimmed().toStdString()},
        {"password", password.toStdString()},
        {"password_confirmation", passwordConfirmation.toStdString()},
        {"device_name", AccountAuthResponseParser::deviceName().toStdString()},
        {"platform", kClientPlatform}};
    return AccountApiExchange::postJson(QStringLiteral("/auth/register"), body);
}

HttpRequest checkRequest(const QString& name)
{
    // The name given here is already trimmed by `checkVpnUsername`.
    return AccountApiExchange::get(QStringLiteral("/auth/vpn-username/check"),
                                   VelmoApiHeaders::json(),
                                   {{QStringLiteral("vpn_username"), name}});
}

VpnUsernameCheckResult checkResult(const nlohmann::json& answer)
{
    // Without a "data" object the fields are read from an empty object, so `available` comes out
    // false.
    const auto* data = JsonFields::object(answer, "data");
    const nlohmann::json empty = nlohmann::json::object();
    const nlohmann::json& checked = data ? *data : empty;
    VpnUsernameCheckResult result;
    // Success here means only that the check itself answered; whether the name is free is in
    // `available`.
    result.success = true;
    result.available = JsonFields::boolean(checked, "available").value_or(false);
    result.errors = AccountAuthResponseParser::stringList(JsonFields::member(checked, "errors"));
    result.suggestions =
        AccountAuthResponseParser::stringList(JsonFields::member(checked, "suggestions"));
    return result;
}

} // namespace

AccountRegistrationClient::AccountRegistrationClient(std::shared_ptr<HttpClient> client,
                                                     SecureCredentialStore& store,
                                                     SyncProfileHint syncProfileHint)
    : m_client(std::move(client)), m_store(store), m_syncProfileHint(std::move(syncProfileHint))
{
}

QCoro::Task<RegisterResult>
AccountRegistrationClient::registerAccount(QString email, QString name, QString password,
                                           QString passwordConfirmation,
                                           PersistSession persistSession, QString vpnUsername)
{
    // This is set only in the catch, where it chooses between the storage failure and the
    // connection failure.
    bool storageFailed = false;
    try {
        const HttpResponse response = co_await m_client->send(
            registerRequest(email, name, password, passwordConfirmation, vpnUsername));
        const nlohmann::json answer = AccountApiExchange::decodeBody(response.body);
        // Any answer that `isSuccess` rejects, with 201 given as the expected status, returns here
        // before anything is persisted or cleared.
        if (!AccountApiExchange::isSuccess(response.statusCode, answer, {201})) {
            RegisterResult result;
            result.message = AccountAuthResponseParser::extractMessage(response.body);
            result.errorCode = AccountAuthResponseParser::extractErrorCode(response.body);
            result.validationErrors =
                AccountAuthResponseParser::extractValidationErrors(response.body);
            result.usernameSuggestions =
                AccountAuthResponseParser::extractUsernameSuggestions(response.body);
            co_return result;
        }

        const auto session =
            AccountAuthResponseParser::readSessionAnswer(AccountApiExchange::dataOf(answer), true);
        // The order is persist, then sync the profile hint, then clear the VPN password. If any of
        // these throws, control goes to the catch and no successful result is returned.
        co_await persistSession(session.token, session.user, QStringLiteral("register"));
        const std::optional<QString> userEmail = session.user.email;
        co_await m_syncProfileHint(session.vpn, userEmail);
        co_await m_store.clearVpnPassword();

        RegisterResult result;
        result.success = true;
        // The server's resolved name wins. Without one, the typed name is used after trimming, so
        // " neo " with nothing resolved gives "neo".
        result.resolvedVpnUsername = session.vpn.resolvedUsername().value_or(vpnUsername.trimmed());
        result.nextSteps = session.nextSteps;
        result.vpn = session.vpn;
        co_return result;
    } catch (...) {
        AccountApiExchange::traceCurrentFailure(QStringLiteral("Sign-up"), kTraceSource);
        // Which failure the caller gets depends only on what `reportCurrent` returns for the
        // exception being handled.
        storageFailed = AccountStorageFailure::reportCurrent(QStringLiteral("Sign-up"));
    }
    co_return storageFailed ? RegisterResult::storageFailure()
                            : RegisterResult::connectionFailure();
}

QCoro::Task<VpnUsernameCheckResult> AccountRegistrationClient::checkVpnUsername(QString vpnUsername)
{
    const QString name = vpnUsername.trimmed();
    // A blank name gives a successful result with every other field left at its default.
    if (name.isEmpty()) {
        VpnUsernameCheckResult blank;
        blank.success = true;
        co_return blank;
    }
    try {
        const HttpResponse response = co_await m_client->send(checkRequest(name));
        const nlohmann::json answer = AccountApiExchange::decodeBody(response.body);
        // A rejected check gives the same default-constructed result as a thrown failure, so the
        // caller cannot tell the two apart.
        if (!AccountApiExchange::isSuccess(response.statusCode, answer, {200}))
            co_return VpnUsernameCheckResult();
        co_return checkResult(answer);
    } catch (...) {
        AccountApiExchange::traceCurrentFailure(QStringLiteral("VPN user-name check"),
                                                kTraceSource);
    }
    co_return VpnUsernameCheckResult();
}

} // namespace velmo
