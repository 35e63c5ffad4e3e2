/*
 * Reads who is signed in and what the account may do from service texts and JSON.
 */
#include "core/models/session_identity.h"

#include "core/models/json_fields.h"

namespace velmo {

SessionIdentityKind parseSessionIdentityKind(const std::optional<QString>& text)
{
    if (!text)
        return SessionIdentityKind::unknown;
    // Lower-casing and trimming first lets " Account_Owner " match.
    const QString kind = text->toLower().trimmed();
    if (kind == QStringLiteral("account_owner"))
        return SessionIdentityKind::accountOwner;
    if (kind == QStringLiteral("shared_profile"))
        return SessionIdentityKind::sharedProfile;
    return SessionIdentityKind::unknown;
}

AccountCapabilities AccountCapabilities::fromJson(const nlohmann::json* object)
{
    AccountCapabilities capabilities;
    // A null pointer leaves every capability off; an object without the flag does too, through
    // value_or(false).
    if (object)
        capabilities.manageVpnProfiles =
            JsonFields::boolean(*object, "manage_vpn_profiles").value_or(false);
    return capabilities;
}

} // namespace velmo
