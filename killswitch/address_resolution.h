#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velmo::killswitch {

// Turns a host name into its IPv4 address texts; empty when it has none.
using HostResolver = std::function<std::vector<std::string>(const std::string& host)>;

// The host's IPv4 addresses through getaddrinfo, in the resolver's order, as dotted decimal.
std::vector<std::string> ResolveHostIpv4(const std::string& host);

// The given server addresses that are single IPv4 or IPv6 addresses, in order (repeats kept).
// Every other non-empty text is dropped with a log line: a rule cannot be narrowed to it.
std::vector<std::string> UsableHandshakeIps(const std::vector<std::string>& ips, std::string* log);

// The VPN server's addresses: the usable given addresses first, then the hosts' addresses
// (an IPv4 text taken as it is, a name resolved), each text once in order of first appearance.
// A host without addresses gets a log line.
std::vector<std::string> ResolveKillSwitchAddresses(const HostResolver& resolve,
                                                    const std::vector<std::string>& ips,
                                                    const std::vector<std::string>& hosts,
                                                    std::string* log);

// The non-empty items joined by commas, without blanks.
std::string JoinCommaList(const std::vector<std::string>& items);

} // namespace velmo::killswitch
