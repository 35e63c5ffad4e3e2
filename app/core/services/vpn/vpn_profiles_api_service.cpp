/*
 * Builds requests for the account's VPN profile endpoints and reads their answers into result
 * structs. Each call sends its trimmed JSON body through the held client, then passes the optional
 * response to a static reader: readList for the list, readMutation for changes and readReveal for
 * the shown-once password. An absent response is reported as sign-in required, and a non-2xx one
 * gets the body's message and code, or generic ones. A 2xx change counts as done even when its
 * body cannot be read. The readers share no state, so they can be called on saved answers without
 * the client.
 */
#include "core/services/vpn/vpn_profiles_api_service.h"

#include "core/http/service_endpoints.h"
#include "core/exceptions/platform_errors.h"
#include "core/models/json_fields.h"
#include "core/services/vpn/vpn_password_response_parser.h"
#include "core/utils/logging/app_logger.h"
#include "platform/bounded_json.h"

#include "platform/json.h"

namespace velmo {

namespace {

const QString kSignInRequired = QStringLiteral("Sign in required");
const QString kNotAuthenticated = QStringLiteral("not_authenticated");

QUrl profilesUrl(const QString& suffix = {})
{
    return ServiceEndpoints::apiUrl(QStringLiteral("/vpn/profiles") + suffix);
}

// For example, profileUrl(42, "reveal-password") ends in "/vpn/profiles/42/reveal-password"; with
// no action it ends in "/vpn/profiles/42", the target of PATCH and DELETE.
QUrl profileUrl(qint64 profileId, const QString& action = {})
{
    return profilesUrl(QStringLiteral("/%1").arg(profileId) +
                       (action.isEmpty() ? QString() : QStringLiteral("/") + action));
}

QString jsonText(const nlohmann::ordered_json& body)
{
    return QString::fromStdString(body.dump());
}

std::string trimmedUtf8(const QString& text)
{
    return text.trimmed().toStdString();
}

// Every answer body goes through this one bounded parse, so the readers and errorFields agree on
// what counts as an object.
nlohmann::json parsed(const QByteArray& body)
{
    return parseBoundedJson(body, false);
}

// Any 2xx is success, 204 included; readMutation then still reports success with an empty body,
// because its read failure is caught.
bool succeeded(int status)
{
    return status >= 200 && status <= 299;
}

// Only statuses of 500 and above read as a server error; 1xx, 3xx and 4xx all read as "Request
// failed".
QString genericMessage(int status)
{
    return status < 500 ? QStringLiteral("Request failed") : QStringLiteral("Server error");
}

struct ErrorFields {
    QString message;
    QString errorCode;
};

// The service's message and code of a refused answer, with generic ones by status.
ErrorFields errorFields(const HttpResponse& response)
{
    // "error_code" is tried before "error", and the first non-null one wins even if it trims to
    // empty; for example {"error":"quota"} gives the code "quota" to codeFromStatus. A message
    // that is not text throws, so the fallback below also drops the body's code.
    const int status = response.statusCode;
    const auto body = parsed(response.body);
    if (body.is_object()) {
        try {
            QString bodyCode;
            for (const char* key : {"error_code", "error"}) {
                const auto* value = JsonFields::member(body, key);
                if (value && !value->is_null()) {
                    bodyCode = JsonFields::textForm(*value).trimmed();
                    break;
                }
            }
            const auto message = JsonFields::text(body, "message");
            return {message.value_or(genericMessage(status)),
                    VpnApiHttpErrors::codeFromStatus(status, bodyCode)};
        } catch (const std::exception&) {
            // A message of another kind: the answer reads as one without a body.
        }
    }
    return {genericMessage(status), VpnApiHttpErrors::codeFromStatus(status)};
}

// Fills in why nothing was done: no account token, or the service's refusal.
template <typename Result>
bool refused(Result& result, const std::optional<HttpResponse>& response)
{
    // No response means no request went out; statusCode stays empty, so callers can tell this case
    // from any HTTP refusal.
    if (!response) {
        result.message = kSignInRequired;
        result.errorCode = kNotAuthenticated;
        return true;
    }
    if (succeeded(response->statusCode))
        return false;
    auto [message, code] = errorFields(*response);
    result.message = std::move(message);
    result.errorCode = std::move(code);
    // The status is recorded only for refused answers; successful results leave it empty.
    result.statusCode = response->statusCode;
    return true;
}

// Profiles are taken from "profiles", or from "data" when that is missing or null. When the found
// member is an object holding its own "profiles" array, the read restarts inside it, so can_create
// and the slot counts then come from that inner object. Elements that are not objects are skipped,
// and absent counts stay empty.
VpnProfilesListResponse listFrom(const nlohmann::json& object)
{
    const nlohmann::json* profiles = JsonFields::member(object, "profiles");
    if (!profiles || profiles->is_null())
        profiles = JsonFields::member(object, "data");
    if (profiles && profiles->is_object()) {
        const auto* inner = JsonFields::member(*profiles, "profiles");
        if (inner && inner->is_array())
            return listFrom(*profiles);
    }
    VpnProfilesListResponse list;
    if (profiles && profiles->is_array()) {
        for (const auto& element : *profiles)
            if (element.is_object())
                list.profiles.append(VpnProfileListItem::fromJson(element));
    }
    list.canCreate = JsonFields::boolean(object, "can_create").value_or(false);
    list.usedSlots = JsonFields::looseInteger(object, "used_slots");
    list.maxVpnAccounts = JsonFields::looseInteger(object, "max_vpn_accounts");
    return list;
}

// The code is upper-cased before comparing, so "vpn_password_reveal_expired" matches too; an empty
// optional never matches.
bool codeIs(const std::optional<QString>& code, QLatin1String expected)
{
    return code && code->toUpper() == expected;
}

} // namespace

// Missing fields take defaults, so an answer without "id" gives a profile with id 0.
VpnProfileListItem VpnProfileListItem::fromJson(const nlohmann::json& object)
{
    VpnProfileListItem item;
    item.id = JsonFields::looseInteger(object, "id").value_or(0);
    item.name = JsonFields::text(object, "name").value_or(QString());
    item.username = JsonFields::text(object, "username").value_or(QString());
    item.isPrimary = JsonFields::boolean(object, "is_primary").value_or(false);
    item.lockedToAccount = JsonFields::boolean(object, "locked_to_account").value_or(false);
    item.isConnected = JsonFields::boolean(object, "is_connected").value_or(false);
    item.credentialsRevealAvailable =
        JsonFields::boolean(object, "credentials_reveal_available").value_or(false);
    return item;
}

// An empty optional keeps the current flag, so copyWith({}) returns an equal copy.
VpnProfileListItem VpnProfileListItem::copyWith(std::optional<bool> revealAvailable) const
{
    VpnProfileListItem copy = *this;
    copy.credentialsRevealAvailable = revealAvailable.value_or(credentialsRevealAvailable);
    return copy;
}

bool VpnProfilePasswordRevealErrors::isAlreadyRevealed(const std::optional<QString>& code)
{
    return codeIs(code, QLatin1String("VPN_PASSWORD_ALREADY_REVEALED"));
}

bool VpnProfilePasswordRevealErrors::isRevealExpired(const std::optional<QString>& code)
{
    return codeIs(code, QLatin1String("VPN_PASSWORD_REVEAL_EXPIRED"));
}

// Both refusals mean the stored password can no longer be shown, so either one asks for a reset.
bool VpnProfilePasswordRevealErrors::needsPasswordReset(const std::optional<QString>& code)
{
    return isAlreadyRevealed(code) || isRevealExpired(code);
}

bool VpnProfileRevealResult::needsPasswordReset() const
{
    return VpnProfilePasswordRevealErrors::needsPasswordReset(errorCode);
}

VpnProfilesApiService::VpnProfilesApiService(RoridadAvuClient client) : m_client(std::move(client))
{
}

// A "data" object is read as the root when present; otherwise the top-level object is. Read errors
// thrown by the field helpers also give no list.
std::optional<VpnProfilesListResponse> VpnProfilesApiService::readList(const QByteArray& body)
{
    // A 2xx answer of another shape reads as no list, as a refused one does.
    const auto answer = parsed(body);
    if (!answer.is_object())
        return std::nullopt;
    try {
        const auto* data = JsonFields::object(answer, "data");
        return listFrom(data ? *data : answer);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The profile is looked for in this order: "data" itself when it has a non-null id, then
// "data.profile", then a top-level "profile". The reveal flag from "data" wins over a top-level
// one. Echoed credentials are read only when echoExpected, and blank ones are ignored.
VpnProfileUpdateResult
VpnProfilesApiService::readMutation(const std::optional<HttpResponse>& response,
                                    bool profileExpected, bool echoExpected)
{
    VpnProfileUpdateResult result;
    if (refused(result, response))
        return result;
    result.success = true;
    std::optional<bool> revealFlag;
    std::optional<QString> echoedUsername;
    // Reads as far as the body allows; the change itself went through.
    try {
        const auto body = parsed(response->body);
        JsonFields::requireObject(body, "profile answer");
        const auto* data = JsonFields::member(body, "data");
        const bool dataIsObject = data && data->is_object();
        if (profileExpected) {
            const nlohmann::json* profile = nullptr;
            // A "data" with a non-null id is taken to be the profile itself rather than a wrapper.
            if (dataIsObject && data->contains("id") && !(*data)["id"].is_null())
                profile = data;
            else if (dataIsObject && JsonFields::member(*data, "profile") &&
                     (*data)["profile"].is_object())
                profile = &(*data)["profile"];
            else if (const auto* top = JsonFields::member(body, "profile"); top && top->is_object())
                profile = top;
            if (profile)
                result.profile = VpnProfileListItem::fromJson(*profile);
        }
        if (dataIsObject && data->contains("credentials_reveal_available"))
            revealFlag = JsonFields::boolean(*data, "credentials_reveal_available");
        else if (body.contains("credentials_reveal_available"))
            revealFlag = JsonFields::boolean(body, "credentials_reveal_available");
        if (echoExpected) {
            const auto& source = dataIsObject ? *data : body;
            const auto password = JsonFields::text(source, "password");
            if (password && !password->trimmed().isEmpty())
                result.password = password;
            const auto username = JsonFields::text(source, "username");
            if (username && !username->trimmed().isEmpty())
                echoedUsername = username;
        }
    } catch (const std::exception&) {
        // Keeps what was read before the unreadable part.
    }
    // Runs even after a read error, so fields read before it are reconciled. For example, data
    // {"profile":{"id":7,"credentials_reveal_available":false},"credentials_reveal_available":true}
    // gives a profile copy with the flag true.
    if (result.profile && revealFlag && *revealFlag != result.profile->credentialsRevealAvailable)
        result.profile = result.profile->copyWith(revealFlag);
    result.credentialsRevealAvailable = revealFlag;
    if (!revealFlag && result.profile)
        result.credentialsRevealAvailable = result.profile->credentialsRevealAvailable;
    // Without an echoed user name, the profile's name is reported, so callers need only one field.
    result.username = echoedUsername;
    if (!echoedUsername && result.profile)
        result.username = result.profile->username;
    return result;
}

VpnProfileRevealResult
VpnProfilesApiService::readReveal(const std::optional<HttpResponse>& response)
{
    // Unlike readMutation, any read error here discards everything, status included, because a
    // reveal is useless without both credentials; missing texts read as empty strings.
    VpnProfileRevealResult result;
    if (refused(result, response))
        return result;
    try {
        const auto body = parsed(response->body);
        JsonFields::requireObject(body, "reveal answer");
        const auto* data = JsonFields::object(body, "data");
        const auto& source = data ? *data : body;
        result.username = JsonFields::text(source, "username").value_or(QString());
        result.password = JsonFields::text(source, "password").value_or(QString());
        result.credentialsRevealAvailable =
            JsonFields::boolean(source, "credentials_reveal_available").value_or(false);
        result.success = true;
    } catch (const std::exception&) {
        result = {};
        result.message = QStringLiteral("Could not parse reveal response");
        result.errorCode = QStringLiteral("request_failed");
    }
    return result;
}

// A refusal and a missing token both give no list, with no message or status for the caller.
QCoro::Task<std::optional<VpnProfilesListResponse>> VpnProfilesApiService::listProfiles()
{
    const auto response = co_await m_client.get(profilesUrl());
    if (!response || !succeeded(response->statusCode))
        co_return std::nullopt;
    co_return readList(response->body);
}

QCoro::Task<std::optional<VpnProfilesListResponse>> VpnProfilesApiService::fetchProfileList()
{
    const auto response = co_await m_client.get(profilesUrl());
    if (!response || !succeeded(response->statusCode))
        co_return std::nullopt;
    // The body is parsed here and again in readList; only this check turns a non-object body into
    // an exception.
    if (!parsed(response->body).is_object())
        throw FormatError(QStringLiteral("The profile list answer is not a JSON object"));
    co_return readList(response->body);
}

QCoro::Task<VpnProfileUpdateResult> VpnProfilesApiService::createProfile(QString name,
                                                                         QString username,
                                                                         QString email,
                                                                         QString password)
{
    // Name and username are always sent, even when blank; email and password are left out when
    // they trim to empty.
    nlohmann::ordered_json body;
    body["name"] = trimmedUtf8(name);
    body["username"] = trimmedUtf8(username);
    if (!email.trimmed().isEmpty())
        body["email"] = trimmedUtf8(email);
    if (!password.trimmed().isEmpty())
        body["password"] = trimmedUtf8(password);
    const QString text = jsonText(body);
    const auto response = co_await m_client.post(profilesUrl(), text);
    // The answer is expected to carry the new profile and may echo the generated credentials.
    co_return readMutation(response, true, true);
}

QCoro::Task<VpnProfileUpdateResult>
VpnProfilesApiService::updateProfile(qint64 profileId, QString name,
                                     std::optional<QString> username)
{
    nlohmann::ordered_json body;
    body["name"] = trimmedUtf8(name);
    // Without a username the key is left out of the body rather than sent empty.
    if (username)
        body["username"] = trimmedUtf8(*username);
    const QString text = jsonText(body);
    const auto response = co_await m_client.patch(profileUrl(profileId), text);
    co_return readMutation(response, true, false);
}

QCoro::Task<VpnProfileUpdateResult> VpnProfilesApiService::deleteProfile(qint64 profileId)
{
    const auto response = co_await m_client.del(profileUrl(profileId));
    co_return readMutation(response, false, false);
}

QCoro::Task<VpnProfileUpdateResult> VpnProfilesApiService::setPassword(qint64 profileId,
                                                                       QString password)
{
    nlohmann::ordered_json body;
    body["password"] = trimmedUtf8(password);
    const QString text = jsonText(body);
    const auto response =
        co_await m_client.post(profileUrl(profileId, QStringLiteral("set-password")), text);
    co_return readMutation(response, true, true);
}

QCoro::Task<VpnProfileUpdateResult> VpnProfilesApiService::resetPassword(qint64 profileId)
{
    const auto response =
        co_await m_client.post(profileUrl(profileId, QStringLiteral("reset-password")));
    // Only answers that arrive and are refused are logged; a missing token goes unlogged.
    if (response && !succeeded(response->statusCode))
        AppLogger::warning(
            QStringLiteral("VPN profile reset-password failed: HTTP %1").arg(response->statusCode),
            QStringLiteral("vpn"));
    co_return readMutation(response, false, false);
}

QCoro::Task<VpnProfileRevealResult> VpnProfilesApiService::revealPassword(qint64 profileId)
{
    const auto response =
        co_await m_client.post(profileUrl(profileId, QStringLiteral("reveal-password")));
    co_return readReveal(response);
}

QCoro::Task<VpnProfileUpdateResult> VpnProfilesApiService::disconnectProfileResult(qint64 profileId)
{
    const auto response =
        co_await m_client.post(profileUrl(profileId, QStringLiteral("disconnect")));
    co_return readMutation(response, false, false);
}

// Drops the message and code, leaving only whether the disconnect went through.
QCoro::Task<bool> VpnProfilesApiService::disconnectProfile(qint64 profileId)
{
    const auto result = co_await disconnectProfileResult(profileId);
    co_return result.success;
}

} // namespace velmo
