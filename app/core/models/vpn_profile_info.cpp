/*
 * Reads the VPN block of an account answer and its primary profile, then picks the user name and
 * credentials to use. The primary profile wins over the block's own fields. Missing members take
 * defaults instead of failing: the block's flags become false and the primary profile's flags
 * become true.
 */
#include "core/models/vpn_profile_info.h"

#include "core/models/json_fields.h"

namespace velmo {

namespace {

bool isFilled(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

} // namespace

PrimaryVpnProfile PrimaryVpnProfile::fromJson(const nlohmann::json& object)
{
    JsonFields::requireObject(object, "primary_profile");
    PrimaryVpnProfile profile;
    // A missing id becomes 0 and missing texts become empty. The password stays optional, so an
    // absent password can be told apart from an empty one.
    profile.id = JsonFields::integer(object, "id").value_or(0);
    profile.name = JsonFields::text(object, "name").value_or(QString());
    profile.username = JsonFields::text(object, "username").value_or(QString());
    profile.password = JsonFields::text(object, "password");
    // Both flags default to true here, unlike the block's flags, which default to false.
    profile.isPrimary = JsonFields::boolean(object, "is_primary").value_or(true);
    profile.lockedToAccount = JsonFields::boolean(object, "locked_to_account").value_or(true);
    profile.accountEmail = JsonFields::text(object, "account_email");
    return profile;
}

VpnProfileInfo VpnProfileInfo::fromJson(const nlohmann::json* object)
{
    VpnProfileInfo info;
    // A null pointer means the answer had no VPN block; the default-built info is returned without
    // any check.
    if (!object)
        return info;
    JsonFields::requireObject(*object, "vpn");
    info.username = JsonFields::text(*object, "username");
    info.password = JsonFields::text(*object, "password");
    info.profileReady = JsonFields::boolean(*object, "profile_ready").value_or(false);
    info.canConnect = JsonFields::boolean(*object, "can_connect").value_or(false);
    info.loginAvailable = JsonFields::boolean(*object, "login_available").value_or(false);
    // Each sub-record stays none when JsonFields::object finds no block under its key.
    if (const auto* primary = JsonFields::object(*object, "primary_profile"))
        info.primaryProfile = PrimaryVpnProfile::fromJson(*primary);
    if (const auto* tunnelAuth = JsonFields::object(*object, "tunnel_auth"))
        info.tunnelAuth = TunnelAuthInfo::fromJson(*tunnelAuth);
    return info;
}

std::optional<QString> VpnProfileInfo::resolvedUsername() const
{
    // An empty primary name falls back to the block's name even when a primary profile exists.
    if (primaryProfile && !primaryProfile->username.isEmpty())
        return primaryProfile->username;
    if (isFilled(username))
        return username;
    return std::nullopt;
}

std::optional<std::pair<QString, QString>> VpnProfileInfo::resolvedCredentials() const
{
    // The pair must come from one source. A primary profile with a name but no password does not
    // borrow the block's password; the block's own pair is tried instead.
    if (primaryProfile && !primaryProfile->username.isEmpty() && isFilled(primaryProfile->password))
        return std::pair(primaryProfile->username, *primaryProfile->password);
    if (isFilled(username) && isFilled(password))
        return std::pair(*username, *password);
    return std::nullopt;
}

} // namespace velmo
