#pragma once

#include <filesystem>

namespace velmo::killswitch {

// The environment variable that names the rule store's file; the host program, the helper and
// tests that set it to one path share one firewall.
inline constexpr char kFirewallStoreVariable[] = "VELMO_FIREWALL_STORE";

// The store's file: the variable's value when set and not empty; otherwise, for root,
// /var/lib/velmovpn/firewall.json, and for other users firewall.json in velmovpn/ under
// $XDG_STATE_HOME (or ~/.local/state).
std::filesystem::path DefaultFirewallStorePath();

} // namespace velmo::killswitch
