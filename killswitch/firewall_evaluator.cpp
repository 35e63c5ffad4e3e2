/*
 * Models how a firewall would judge one outbound packet against a rule state. A rule matches only
 * when every condition holds at once: enabled, outbound, sharing a profile bit, and matching
 * program, service, protocol, port, address, interface and interface type. An empty or any value
 * widens its condition. Rule order plays no part, because block rules are searched across the
 * whole list before allow rules.
 */
#include "firewall_evaluator.h"

#include "firewall_values.h"

#include <algorithm>

namespace velmo::killswitch {

namespace {

bool matchesAddress(const std::string& addresses, const std::string& remote)
{
    if (addresses == kAnyValue)
        return true;
    // A list that fails to parse, or a remote text that is not an IP address, matches nothing
    // rather than everything.
    const auto ranges = ParseAddressList(addresses);
    const auto address = ParseIpAddress(remote);
    return ranges && address &&
           std::any_of(ranges->begin(), ranges->end(),
                       [&](const IpRange& range) { return range.contains(*address); });
}

bool matchesPort(const std::string& ports, int remote)
{
    if (ports == kAnyValue)
        return true;
    const auto ranges = ParsePortList(ports);
    return ranges && std::any_of(ranges->begin(), ranges->end(), [&](const PortRange& range) {
               // Ranges include both ends: a range from 8000 to 8010 holds 8005 and 8010 but not
               // 8011.
               return remote >= range.low && remote <= range.high;
           });
}

bool matchesInterfaceType(const std::string& types, const std::string& type)
{
    const auto parsed = ParseInterfaceTypes(types);
    // The types must parse even when they read "All", so an unreadable list never matches.
    return parsed && (types == kAllInterfaceTypes ||
                      std::find(parsed->begin(), parsed->end(), type) != parsed->end());
}

bool matches(const FirewallRuleRecord& rule, const FirewallPacket& packet)
{
    const auto& interfaces = rule.interfaces;
    // A rule whose direction is not outbound never matches.
    return rule.enabled && rule.direction == FirewallDirection::Outbound &&
           (rule.profiles & static_cast<int>(packet.profile)) != 0 &&
           (rule.program.empty() || rule.program == packet.program) &&
           (rule.service.empty() || rule.service == packet.service) &&
           (rule.protocol == kProtocolAny || rule.protocol == packet.protocol) &&
           matchesPort(rule.remotePorts, packet.remotePort) &&
           matchesAddress(rule.remoteAddresses, packet.remoteAddress) &&
           (interfaces.empty() || std::find(interfaces.begin(), interfaces.end(),
                                            packet.interfaceName) != interfaces.end()) &&
           matchesInterfaceType(rule.interfaceTypes, packet.interfaceType);
}

bool anyMatching(const FirewallState& state, const FirewallPacket& packet, FirewallAction action)
{
    return std::any_of(state.rules.begin(), state.rules.end(), [&](const auto& rule) {
        return rule.action == action && matches(rule, packet);
    });
}

} // namespace

bool WouldAllow(const FirewallState& state, const FirewallPacket& packet)
{
    const auto& profile = state.profile(packet.profile);
    if (!profile.enabled)
        return true;
    if (anyMatching(state, packet, FirewallAction::Block))
        return false;
    if (anyMatching(state, packet, FirewallAction::Allow))
        return true;
    return profile.defaultOutboundAction == FirewallAction::Allow;
}

} // namespace velmo::killswitch
