/*
 * A missing profile or a missing tunnel-auth block defaults to the bearer exchange.
 */
#include "core/services/auth/owner_tunnel_auth_routing.h"

namespace velmo {

bool OwnerTunnelAuthRouting::usesSanctumSession(const std::optional<VpnProfileInfo>& vpn)
{
    if (!vpn || !vpn->tunnelAuth)
        return true;
    return vpn->tunnelAuth->primaryMethod != QStringLiteral("vpn_credentials");
}

} // namespace velmo
