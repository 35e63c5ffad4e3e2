/*
 * Reads the tunnel_auth object and its optional credential_fallback object into records whose
 * defaults stand in for each missing member. Both readers first require an object. TunnelAuthInfo
 * reads the fallback only when JsonFields::object finds one, leaving credentialFallback empty
 * otherwise.
 */
#include "core/models/tunnel_auth_info.h"

#include "core/models/json_fields.h"

namespace velmo {

TunnelAuthCredentialFallback TunnelAuthCredentialFallback::fromJson(const nlohmann::json& object)
{
    JsonFields::requireObject(object, "credential_fallback");
    TunnelAuthCredentialFallback fallback;
    // A missing endpoint keeps the default path set in the header.
    if (auto endpoint = JsonFields::text(object, "endpoint"))
        fallback.endpoint = *endpoint;
    // Both flags default to true, so a sparse fallback object still marks the fallback as
    // deprecated for owner connect and the owner password as never returned.
    fallback.deprecatedForOwnerConnect =
        JsonFields::boolean(object, "deprecated_for_owner_connect").value_or(true);
    fallback.ownerPasswordNeverReturned =
        JsonFields::boolean(object, "owner_password_never_returned").value_or(true);
    fallback.useCases = JsonFields::textList(JsonFields::member(object, "use_cases"));
    return fallback;
}

TunnelAuthInfo TunnelAuthInfo::fromJson(const nlohmann::json& object)
{
    JsonFields::requireObject(object, "tunnel_auth");
    TunnelAuthInfo info;
    if (auto method = JsonFields::text(object, "primary_method"))
        info.primaryMethod = *method;
    if (auto endpoint = JsonFields::text(object, "primary_endpoint"))
        info.primaryEndpoint = *endpoint;
    info.ownerVpnLoginUi = JsonFields::boolean(object, "owner_vpn_login_ui").value_or(false);
    info.ownerVpnPasswordExposed =
        JsonFields::boolean(object, "owner_vpn_password_exposed").value_or(false);
    // Unlike the two flags above it, this defaults to true, so a missing member keeps the profile
    // locked to the account.
    info.primaryProfileLockedToAccount =
        JsonFields::boolean(object, "primary_profile_locked_to_account").value_or(true);
    if (const auto* fallback = JsonFields::object(object, "credential_fallback"))
        info.credentialFallback = TunnelAuthCredentialFallback::fromJson(*fallback);
    return info;
}

} // namespace velmo
