#pragma once

#include "firewall_policy.h"
#include "kill_switch_platform.h"

#include <string>
#include <vector>

namespace velmo::killswitch {

// The groups of rules that the modes and preparations assemble their rule sets from. A group
// only adds rules and reports in the log; a rule the firewall cannot make is left out.

// Loopback (127.0.0.1, ::1) and DNS (service "Dnscache", port 53, UDP and TCP).
void AddLoopbackAndDnsRules(FirewallPolicy& rules, std::string* log);

// The application's program, and its TCP 443 traffic to the service hosts' addresses.
void AddAppAllowRules(const KillSwitchPlatform& platform, FirewallPolicy& rules,
                      const std::string& appPath, std::string* log);

void AddEndpointAllowRule(FirewallPolicy& rules, const std::string& name, int protocol,
                          const std::string& program, const std::string& remote,
                          const std::string& port, std::string* log);

// The server's addresses on the handshake port, for OpenVPN (when its path exists) and for
// any program; "tcp" or "udp" in any letter case picks one protocol, anything else both.
// The addresses are server addresses already checked to be literals. A port above 65535
// makes no rule.
void AddHandshakeRules(const KillSwitchPlatform& platform, FirewallPolicy& rules,
                       const std::vector<std::string>& addresses, int port,
                       const std::string& protocol, const std::string& openVpnPath,
                       std::string* log);

// Every protocol to the server's addresses (never empty), for OpenVPN and for any program.
void AddVpnRouteRules(const KillSwitchPlatform& platform, FirewallPolicy& rules,
                      const std::vector<std::string>& addresses, const std::string& openVpnPath,
                      std::string* log);

// "Allow OpenVPN" for the program at the path; true when the rule was added.
bool AddOpenVpnProgramRule(const KillSwitchPlatform& platform, FirewallPolicy& rules,
                           const std::string& path, std::string* log);

// "Allow OpenVPN" for the given path as the modes write it: when the rule was made but not
// added, a line says so.
void AddGivenOpenVpnRule(const KillSwitchPlatform& platform, FirewallPolicy& rules,
                         const std::string& path, std::string* log);

// The RemoteAccess interface type, each VPN adapter, and OpenVPN (given or fallback path).
void AddVpnInterfaceAllowRules(const KillSwitchPlatform& platform, FirewallPolicy& rules,
                               const std::string& openVpnPath, std::string* log);

// Blocks each blockable adapter, except towards the given server addresses: the tunnel's own
// packets to the server leave through those adapters, and a block rule beats every allow rule.
void AddInterfaceBlockRules(const KillSwitchPlatform& platform, FirewallPolicy& rules,
                            const std::vector<std::string>& serverAddresses, std::string* log);

// True when the rule was added.
bool AddBlockAllOutboundRule(FirewallPolicy& rules, std::string* log);

// Records the mode ("strict" or "connected") in a rule that lets nothing through.
void AddMarkerRule(FirewallPolicy& rules, const std::string& mode, std::string* log);

} // namespace velmo::killswitch
