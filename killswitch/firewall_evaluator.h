#pragma once

#include "firewall_types.h"

#include <string>

namespace velmo::killswitch {

// An outbound packet as the evaluator sees it.
struct FirewallPacket {
    // Full path of the sending program; empty when unknown.
    std::string program;
    // The system service that sends it; empty when none.
    std::string service;
    int protocol = kProtocolUdp;
    std::string remoteAddress;
    int remotePort = 0;
    std::string interfaceName;
    // "Lan", "Wireless" or "RemoteAccess".
    std::string interfaceType = "Lan";
    FirewallProfile profile = FirewallProfile::Public;
};

// Whether a firewall in this state would let the outbound packet leave: with the profile's
// firewall off, yes; otherwise a matching enabled block rule beats every allow rule, a
// matching allow rule beats the default, and the profile's default outbound action decides
// the rest. A rule value that cannot be read matches nothing.
bool WouldAllow(const FirewallState& state, const FirewallPacket& packet);

} // namespace velmo::killswitch
