#pragma once

#include "firewall_policy.h"
#include "kill_switch_options.h"
#include "kill_switch_platform.h"

#include <string>

namespace velmo::killswitch {

// The host program's steps around a reconnect and a disconnect.

// Lifts the global block of the strict mode while the default outbound action stays block, so
// that only the paths to the VPN server, the VPN adapters, OpenVPN, loopback and DNS are open
// while the tunnel is rebuilt. Failure when the global block stays or the server has no
// address.
int PrepareReconnect(const KillSwitchPlatform& platform, const KillSwitchOptions& options,
                     std::string* log);
int PrepareReconnect(const KillSwitchOptions& options, std::string* log);

// Replaces every kill-switch rule by the global block before the tunnel goes down.
int PrepareStrictDisconnect(const KillSwitchPlatform& platform, std::string* log);
int PrepareStrictDisconnect(std::string* log);

// Removes every copy of the global block rule; true when none is left.
bool RemoveGlobalBlockRule(FirewallPolicy& rules, std::string* log);

// Whether the process may change the firewall: effective user id 0 or CAP_NET_ADMIN in its
// effective capabilities.
bool IsRunningAsAdmin();

} // namespace velmo::killswitch
