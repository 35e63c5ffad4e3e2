/*
 * Takes a VPN user name and password from a tunnel-session JSON object and saves them to the
 * secure store. extractTunnelSessionCredentials looks in primary_profile, the top level and user,
 * in a set order. persistFromTunnelSessionIfPresent saves under the email when one is given.
 * syncProfileHint keeps the stored user name hint in line with a profile.
 */
#include "core/services/vpn/vpn_credential_persistence.h"

#include "core/models/json_fields.h"

#include "platform/json.h"

namespace velmo {

namespace {

// The member's text form; the empty text when absent, null or not in an object.
QString textOf(const nlohmann::json* object, const char* key)
{
    if (!object || !object->is_object())
        return {};
    const auto it = object->find(key);
    if (it == object->end() || it->is_null())
        return {};
    return JsonFields::textForm(*it);
}

void fillIfEmpty(QString& target, const QString& value)
{
    if (target.isEmpty())
        target = value;
}

} // namespace

std::optional<std::pair<QString, QString>>
VpnCredentialPersistence::extractTunnelSessionCredentials(const nlohmann::json& data)
{
    if (!data.is_object())
        return std::nullopt;
    const auto primaryIt = data.find("primary_profile");
    const nlohmann::json* primary = primaryIt != data.end() ? &*primaryIt : nullptr;
    QString username = textOf(primary, "username").trimmed();
    QString password = textOf(primary, "password");

    // A top-level password, or vpn_password when that is empty, overrides the primary profile's
    // password even when that one is set.
    QString topPassword = textOf(&data, "password");
    if (topPassword.isEmpty())
        topPassword = textOf(&data, "vpn_password");
    if (!topPassword.isEmpty())
        password = topPassword;

    const auto userIt = data.find("user");
    const nlohmann::json* user = userIt != data.end() ? &*userIt : nullptr;
    // The user object only fills what is still empty; its password also falls back to
    // vpn_password, and the top-level username comes last. Example:
    // {"primary_profile":{"username":" a "},"user":{"password":"p"}} gives ("p", "a").
    fillIfEmpty(username, textOf(user, "username").trimmed());
    QString userPassword = textOf(user, "password");
    if (userPassword.isEmpty())
        userPassword = textOf(user, "vpn_password");
    fillIfEmpty(password, userPassword);
    fillIfEmpty(username, textOf(&data, "username").trimmed());

    if (username.isEmpty() || password.isEmpty())
        return std::nullopt;
    // The order is password then user name; persistFromTunnelSessionIfPresent unpacks it in that
    // order.
    return std::pair(password, username);
}

QCoro::Task<void>
VpnCredentialPersistence::persistFromTunnelSessionIfPresent(SecureCredentialStore& store,
                                                            nlohmann::json data, QString email)
{
    const auto credentials = extractTunnelSessionCredentials(data);
    if (!credentials)
        co_return;
    const auto& [password, username] = *credentials;
    // With an email, both go in one call; without one, the user name is saved as a hint and the
    // password on its own.
    if (!email.isEmpty()) {
        co_await store.saveVpnCredentials(email, password, username);
        co_return;
    }
    co_await store.saveVpnUsernameHint(username);
    co_await store.saveVpnPassword(password);
}

QCoro::Task<void> VpnCredentialPersistence::syncProfileHint(SecureCredentialStore& store,
                                                            VpnProfileInfo vpn,
                                                            std::optional<QString> email)
{
    const auto name = vpn.resolvedUsername();
    // An absent or empty resolved user name leaves the store untouched.
    if (!name || name->isEmpty())
        co_return;
    const QString stored = (co_await store.getVpnUsername()).value_or(QString()).trimmed();
    // Compared after trimming both sides; a different stored name clears the stored credentials
    // before the new hint is saved.
    if (!stored.isEmpty() && stored != name->trimmed())
        co_await store.clearVpnCredentials();
    co_await store.saveVpnUsernameHint(*name, email);
}

} // namespace velmo
