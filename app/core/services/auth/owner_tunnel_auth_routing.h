#pragma once

#include "core/models/vpn_profile_info.h"

#include <optional>

namespace velmo {

// Whether the account's own profile opens tunnels by exchanging the account bearer.
class OwnerTunnelAuthRouting {
public:
    // Only a block that names "vpn_credentials" as its method says no.
    static bool usesSanctumSession(const std::optional<VpnProfileInfo>& vpn);
};

} // namespace velmo
