#pragma once

#include "firewall.h"

#include <memory>
#include <optional>

namespace velmo::killswitch {

// The environment variable that picks the firewall back end: "store" for the persisted rule
// store, "nftables" for our nftables table.
inline constexpr char kFirewallBackendVariable[] = "VELMO_FIREWALL_BACKEND";
// The group (name or number) whose sockets OpenVPN owns, for the nftables back end.
inline constexpr char kOpenVpnGroupVariable[] = "VELMO_FIREWALL_OPENVPN_GROUP";

// The back end that the variable picks. Without it, a set VELMO_FIREWALL_STORE picks the store
// (a development or test setup that names its store means it); otherwise, and for any other
// value, the nftables table: a kill switch that only wrote a file would protect nobody.
std::shared_ptr<Firewall> SystemFirewall();

// The group that the OpenVPN variable names; nothing when it is unset or names no group.
std::optional<unsigned> OpenVpnGroupSetting();

} // namespace velmo::killswitch
