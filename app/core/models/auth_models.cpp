/*
 * Turns tunnel-session answers into AuthData and writes them back in the same form. fromJson reads
 * the nested "user" and "session" blocks and takes the issue and expiry times from those blocks
 * first and from the top level second. It also turns a relative token lifetime into an absolute
 * time on the given clock. toJson writes a form that fromJson reads back to the same times, and it
 * never writes the password. velmoGuest builds a session that holds none of the service's data.
 */
#include "core/models/auth_models.h"

#include "core/models/json_fields.h"

#include <algorithm>

namespace velmo {

namespace {

QString textOrEmpty(const nlohmann::json& object, const char* key)
{
    // An absent or null member reads as the empty text, but a non-text member still throws
    // FormatError.
    return JsonFields::text(object, key).value_or(QString());
}

// The object under `key`; an absent or null one reads as an empty object.
const nlohmann::json& blockOf(const nlohmann::json& object, const char* key)
{
    // A single shared empty object is used, so the returned reference stays valid after the call.
    static const nlohmann::json empty = nlohmann::json::object();
    const auto* block = JsonFields::object(object, key);
    return block ? *block : empty;
}

// The nested text when the block holds a non-null one, else the answer's own.
QString nestedOrTopLevel(const nlohmann::json& block, const nlohmann::json& object, const char* key)
{
    // The nested value wins even when it is the empty text. Only an absent or null nested member
    // falls through to the top level.
    if (const auto nested = JsonFields::text(block, key))
        return *nested;
    return textOrEmpty(object, key);
}

std::optional<QDateTime> tokenExpiry(const nlohmann::json& object, const Clock& clock)
{
    // An absolute time wins over a relative one. A non-text value is passed on in its JSON text
    // form, and an empty text falls through to the relative lifetime.
    if (const auto* at = JsonFields::member(object, "config_token_expires_at");
        at && !at->is_null()) {
        const QString text = JsonFields::textForm(*at);
        if (!text.isEmpty())
            return parseIsoDateTime(text);
    }
    const auto* in = JsonFields::member(object, "config_token_expires_in");
    // A lifetime given as text, or as any other non-number, is ignored rather than treated as an
    // error.
    if (!in || !in->is_number())
        return std::nullopt;
    // Whole seconds: a fraction is cut off.
    const double seconds = in->get<double>();
    // The negated test rejects NaN as well as zero and negative lifetimes.
    if (!(seconds > 0))
        return std::nullopt;
    // Past a century the lifetime means "for good"; beyond it the time would overflow.
    constexpr double kLongestLifetime = 100.0 * 365 * 24 * 3600;
    // For example, 3600.7 seconds gives now plus 3600 seconds, and 1e12 seconds is capped at
    // 3,153,600,000 seconds.
    return clock.now().addSecs(qint64(std::min(seconds, kLongestLifetime)));
}

} // namespace

User User::fromJson(const nlohmann::json& object)
{
    JsonFields::requireObject(object, "user");
    User user;
    // The id is read as text, so a numeric id in the answer fails with FormatError.
    user.id = textOrEmpty(object, "id");
    user.username = textOrEmpty(object, "username");
    user.email = textOrEmpty(object, "email");
    user.expiresAt = textOrEmpty(object, "expires_at");
    user.isActive = JsonFields::boolean(object, "is_active").value_or(false);
    return user;
}

nlohmann::ordered_json User::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    // Every member is written, empty ones as empty texts, and fromJson reads these back unchanged.
    json["id"] = id.toStdString();
    json["username"] = username.toStdString();
    json["email"] = email.toStdString();
    json["expires_at"] = expiresAt.toStdString();
    json["is_active"] = isActive;
    return json;
}

Session Session::fromJson(const nlohmann::json& object)
{
    JsonFields::requireObject(object, "session");
    Session session;
    session.authenticatedAt = textOrEmpty(object, "authenticated_at");
    session.ipAddress = textOrEmpty(object, "ip_address");
    session.authMethod = textOrEmpty(object, "auth_method");
    return session;
}

nlohmann::ordered_json Session::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["authenticated_at"] = authenticatedAt.toStdString();
    json["ip_address"] = ipAddress.toStdString();
    json["auth_method"] = authMethod.toStdString();
    return json;
}

AuthData AuthData::fromJson(const nlohmann::json& object, const QString& password,
                            const Clock& clock)
{
    JsonFields::requireObject(object, "the tunnel session");
    const auto& userBlock = blockOf(object, "user");
    const auto& sessionBlock = blockOf(object, "session");
    AuthData data;
    data.user = User::fromJson(userBlock);
    data.session = Session::fromJson(sessionBlock);
    // The session block is read twice: once into session, and once here for the issue time with a
    // top-level fallback.
    data.authenticatedAt = nestedOrTopLevel(sessionBlock, object, "authenticated_at");
    data.expiresAt = nestedOrTopLevel(userBlock, object, "expires_at");
    // The password comes from the caller, never from the JSON.
    data.password = password;
    data.configToken = JsonFields::text(object, "config_token");
    // Read loosely: a numeric text such as "42" gives 42, and anything unreadable gives no value
    // instead of failing.
    data.accountId = JsonFields::looseInteger(object, "account_id");
    data.profileId = JsonFields::looseInteger(object, "profile_id");
    data.configTokenExpiresAt = tokenExpiry(object, clock);
    return data;
}

nlohmann::ordered_json AuthData::toJson() const
{
    auto userJson = user.toJson();
    auto sessionJson = session.toJson();
    // An empty nested text would win over the answer's own time when read back, turning an
    // expiring session into one that never expires after a restart; leaving it out keeps both.
    if (user.expiresAt.isEmpty() && !expiresAt.isEmpty())
        userJson.erase("expires_at");
    if (session.authenticatedAt.isEmpty() && !authenticatedAt.isEmpty())
        sessionJson.erase("authenticated_at");

    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["user"] = std::move(userJson);
    json["session"] = std::move(sessionJson);
    // The top-level times are always written, so a read-back finds them even when the nested
    // members were erased above.
    json["authenticated_at"] = authenticatedAt.toStdString();
    json["expires_at"] = expiresAt.toStdString();
    if (configToken)
        json["config_token"] = configToken->toStdString();
    if (accountId)
        json["account_id"] = *accountId;
    if (profileId)
        json["profile_id"] = *profileId;
    // Stored as an absolute UTC time with milliseconds. Reading it back takes tokenExpiry's first
    // branch, so the lifetime is not counted again from a new now.
    if (configTokenExpiresAt)
        json["config_token_expires_at"] =
            configTokenExpiresAt->toUTC().toString(Qt::ISODateWithMs).toStdString();
    return json;
}

AuthData AuthData::velmoGuest(const Clock& clock)
{
    // One time stamp serves both the session block and the top level, so the two agree.
    const QString now = clock.now().toUTC().toString(Qt::ISODateWithMs);
    AuthData guest;
    // No config token, account id or profile id is set, and the password and expiry stay empty.
    guest.user.id = QStringLiteral("velmo-guest");
    guest.user.isActive = true;
    guest.session.authenticatedAt = now;
    guest.session.authMethod = QStringLiteral("velmo_guest");
    guest.authenticatedAt = now;
    return guest;
}

} // namespace velmo
