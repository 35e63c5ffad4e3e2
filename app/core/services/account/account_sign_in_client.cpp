/*
 * Sends the account service's sign-in and profile requests and turns each answer into a result. A
 * sign-in posts its body and decodes the answer. On an answered failure it returns the service's
 * message, error code and validation errors. On success it reads the whole session, then stores it
 * through `persistSession`, then passes the VPN part and the e-mail to `m_syncProfileHint`. Any
 * exception is traced, then reported as a storage failure when it is this device's storage error
 * and as a connection failure otherwise. Google sign-in hands its success data to
 * parseSocialAuthSuccess, which also clears the stored VPN password.
 */
#include "core/services/account/account_sign_in_client.h"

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

const QString kTraceSource = QStringLiteral("AccountSignInClient");

// Builds the refused result from the body alone: the message, the error code and any validation
// errors. The status code does not enter it here.
AccountAuthResult answeredFailure(const QByteArray& body)
{
    auto result = AccountAuthResult::failure(AccountAuthResponseParser::extractMessage(body),
                                             AccountAuthResponseParser::extractErrorCode(body));
    result.validationErrors = AccountAuthResponseParser::extractValidationErrors(body);
    return result;
}

// Outside the coroutines: g++ 12 cannot keep brace-built JSON in a coroutine frame.
HttpRequest loginRequest(const QString& email, const QString& password)
{
    // Only the e-mail is trimmed; the password goes out as typed, so leading or trailing spaces
    // stay part of it.
    const nlohmann::json body{
        {"email", email.trimmed().toStdString()},
        {"password", password.toStdString()},
        {"device_name", AccountAuthResponseParser::deviceName().toStdString()}};
    return AccountApiExchange::postJson(QStringLiteral("/auth/login"), body);
}

HttpRequest googleRequest(const QString& idToken, const std::optional<QString>& vpnUsername)
{
    nlohmann::json body{{"id_token", idToken.toStdString()},
                        {"device_name", AccountAuthResponseParser::deviceName().toStdString()},
                        {"platform", kClientPlatform}};
    // The VPN user name is sent only when it is not blank after trimming. An absent or all-space
    // name leaves the key out of the body entirely.
    if (vpnUsername && !vpnUsername->trimmed().isEmpty())
        body["vpn_username"] = vpnUsername->trimmed().toStdString();
    return AccountApiExchange::postJson(QStringLiteral("/auth/social/google"), body);
}

} // namespace

AccountSignInClient::AccountSignInClient(std::shared_ptr<HttpClient> client,
                                         SecureCredentialStore& store,
                                         SyncProfileHint syncProfileHint)
    : m_client(std::move(client)), m_store(store), m_syncProfileHint(std::move(syncProfileHint))
{
}

QCoro::Task<AccountAuthResult> AccountSignInClient::loginDashboard(QString email, QString password,
                                                                   PersistSession persistSession)
{
    // Carries the kind of failure out of the catch block to the single return after it.
    bool storageFailed = false;
    try {
        const HttpResponse response = co_await m_client->send(loginRequest(email, password));
        const nlohmann::json answer = AccountApiExchange::decodeBody(response.body);
        // Only status 200 is accepted here. Any other status, or an answer isSuccess rejects,
        // returns the refused result without storing anything.
        if (!AccountApiExchange::isSuccess(response.statusCode, answer, {200}))
            co_return answeredFailure(response.body);

        // Everything is read before anything is stored, so an unreadable answer stores nothing.
        const nlohmann::json& data = AccountApiExchange::dataOf(answer);
        const auto session = AccountAuthResponseParser::readSessionAnswer(data, false);
        const auto identityKind = parseSessionIdentityKind(JsonFields::text(data, "identity_kind"));
        const auto capabilities =
            AccountCapabilities::fromJson(JsonFields::object(data, "capabilities"));

        // Storing comes before the profile hint and before the result. If persistSession throws,
        // the catch reports it and no success is returned.
        co_await persistSession(session.token, session.user, QStringLiteral("login_dashboard"));
        const std::optional<QString> userEmail = session.user.email;
        co_await m_syncProfileHint(session.vpn, userEmail);

        AccountAuthResult result = AccountAuthResult::plainSuccess();
        result.token = session.token;
        result.user = session.user;
        result.vpn = session.vpn;
        result.nextSteps = session.nextSteps;
        result.identityKind = identityKind;
        result.capabilities = capabilities;
        co_return result;
    } catch (...) {
        // Every exception lands here, whether from the transport, decoding, parsing, storing or
        // the hint. It is traced first and then checked for a storage error.
        AccountApiExchange::traceCurrentFailure(QStringLiteral("Dashboard sign-in"), kTraceSource);
        storageFailed = AccountStorageFailure::reportCurrent(QStringLiteral("Dashboard sign-in"));
    }
    // A storage error of this device gives storageFailure. Anything else, including an unreadable
    // success answer, gives connectionFailure.
    co_return storageFailed ? AccountAuthResult::storageFailure()
                            : AccountAuthResult::connectionFailure();
}

QCoro::Task<std::optional<AccountMeResponse>> AccountSignInClient::fetchMe(HttpHeaders headers)
{
    try {
        const HttpResponse response = co_await m_client->send(
            AccountApiExchange::get(QStringLiteral("/auth/me"), VelmoApiHeaders::json(headers)));
        // Any status but 200 gives none without reading the body. A 200 whose body fails to parse
        // throws into the catch, which traces it and also gives none.
        if (response.statusCode != 200)
            co_return std::nullopt;
        auto profile = AccountMeResponse::fromJson(AccountApiExchange::decodeBody(response.body));
        const std::optional<QString> userEmail = profile.user.email;
        // The hint runs only for a readable 200, and an exception from it also turns the whole
        // call into none.
        co_await m_syncProfileHint(profile.vpn, userEmail);
        co_return profile;
    } catch (...) {
        AccountApiExchange::traceCurrentFailure(QStringLiteral("Account profile"), kTraceSource);
    }
    co_return std::nullopt;
}

QCoro::Task<AccountAuthResult>
AccountSignInClient::signInWithSocial(QString idToken, PersistSession persistSession,
                                      std::optional<QString> vpnUsername)
{
    bool storageFailed = false;
    try {
        const HttpResponse response = co_await m_client->send(googleRequest(idToken, vpnUsername));
        const nlohmann::json answer = AccountApiExchange::decodeBody(response.body);
        // Both 200 and 201 are accepted. A refused result also carries the username suggestions
        // and the HTTP status, which the e-mail sign-in leaves out.
        if (!AccountApiExchange::isSuccess(response.statusCode, answer, {200, 201})) {
            AccountAuthResult result = answeredFailure(response.body);
            result.usernameSuggestions =
                AccountAuthResponseParser::extractUsernameSuggestions(response.body);
            result.httpStatus = response.statusCode;
            co_return result;
        }
        // The success path is a separate coroutine awaited inside this try, so its storage and
        // parsing exceptions still reach the catch below.
        co_return co_await parseSocialAuthSuccess(AccountApiExchange::dataOf(answer),
                                                  std::move(persistSession), response.statusCode);
    } catch (...) {
        AccountApiExchange::traceCurrentFailure(QStringLiteral("Google sign-in"), kTraceSource);
        storageFailed = AccountStorageFailure::reportCurrent(QStringLiteral("Google sign-in"));
    }
    co_return storageFailed ? AccountAuthResult::storageFailure()
                            : AccountAuthResult::connectionFailure();
}

QCoro::Task<AccountAuthResult>
AccountSignInClient::parseSocialAuthSuccess(nlohmann::json data, PersistSession persistSession,
                                            int status)
{
    // Passes true where the e-mail sign-in passes false.
    const auto session = AccountAuthResponseParser::readSessionAnswer(data, true);
    // A 201 always marks a new user. A 200 does so only when the data says is_new_user true, and a
    // missing flag counts as false.
    const bool isNewUser =
        status == 201 || JsonFields::boolean(data, "is_new_user").value_or(false);
    const auto identityKind = parseSessionIdentityKind(JsonFields::text(data, "identity_kind"));
    const auto capabilities =
        AccountCapabilities::fromJson(JsonFields::object(data, "capabilities"));

    co_await persistSession(session.token, session.user, QStringLiteral("account_auth"));
    // A stored VPN password never survives a Google sign-in.
    const std::optional<QString> userEmail = session.user.email;
    co_await m_syncProfileHint(session.vpn, userEmail);
    // Runs after the session is stored and the hint synced. A throwing persistSession or hint
    // therefore leaves the stored VPN password in place.
    co_await m_store.clearVpnPassword();

    AccountAuthResult result = AccountAuthResult::plainSuccess();
    result.token = session.token;
    result.user = session.user;
    result.vpn = session.vpn;
    result.nextSteps = session.nextSteps;
    result.isNewUser = isNewUser;
    // Prefers the resolved VPN user name; when none is resolved, falls back to the session's plain
    // username field.
    result.resolvedVpnUsername = session.vpn.resolvedUsername();
    if (!result.resolvedVpnUsername)
        result.resolvedVpnUsername = session.vpn.username;
    result.identityKind = identityKind;
    result.capabilities = capabilities;
    co_return result;
}

} // namespace velmo
