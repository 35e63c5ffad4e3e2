/*
 * Reads the profile block of a tunnel-session answer into a VpnProfileContext. It returns none
 * when the value is not an object or names none of the expected members. Owner-session data is
 * kept only for a primary profile that is not shared.
 */
#include "core/models/vpn_profile_context.h"

#include "core/models/json_fields.h"

#include "platform/json.h"

namespace velmo {

std::optional<VpnProfileContext> VpnProfileContext::tryParse(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    // Every member is read before the presence test, so a member of the wrong kind fails the read
    // even when the block would then be rejected.
    const auto identityKind = JsonFields::text(value, "identity_kind");
    const auto isPrimary = JsonFields::boolean(value, "is_primary");
    const auto ownerSessionToken = JsonFields::text(value, "owner_session_token");
    const auto ownerSessionExpiresIn = JsonFields::looseInteger(value, "owner_session_expires_in");
    const bool hasTunnelAuth = JsonFields::object(value, "tunnel_auth") != nullptr;
    // The first four keys count by their presence alone. The token counts only when it reads as a
    // text, and tunnel_auth only when JsonFields::object finds it.
    if (!value.contains("profile_id") && !value.contains("account_id") &&
        !value.contains("is_primary") && !value.contains("identity_kind") && !ownerSessionToken &&
        !hasTunnelAuth)
        return std::nullopt;

    VpnProfileContext context;
    context.profileId = JsonFields::looseInteger(value, "profile_id");
    context.accountId = JsonFields::looseInteger(value, "account_id");
    context.isPrimary = isPrimary.value_or(false);
    context.identityKind = parseSessionIdentityKind(identityKind);
    // A shared profile, or one that is not primary, gets no owner token or expiry even when the
    // answer carries them.
    if (context.isPrimary && context.identityKind != SessionIdentityKind::sharedProfile) {
        context.ownerSessionToken = ownerSessionToken;
        context.ownerSessionExpiresIn = ownerSessionExpiresIn;
    }
    return context;
}

} // namespace velmo
