/*
 * Implements every setter of the checked rule with one pattern: it judges the value on its own or
 * against the current record, then hands a small lambda to assign. assign applies the change to a
 * copy and lets a derived back end veto it through accepts, which sees the whole would-be rule.
 * Only then does it replace the stored record, so a refused value leaves the rule as it was. Some
 * checks read other fields, which makes the order of setters matter.
 */
#include "checked_firewall_rule.h"

#include "firewall_values.h"

#include <algorithm>

namespace velmo::killswitch {

namespace {

bool isTcpOrUdp(int protocol)
{
    return protocol == kProtocolTcp || protocol == kProtocolUdp;
}

} // namespace

bool CheckedFirewallRule::setName(const std::string& name)
{
    return assign(RuleProperty::Name, !name.empty(), [&](auto& rule) { rule.name = name; });
}

bool CheckedFirewallRule::setDirection(FirewallDirection direction)
{
    return assign(RuleProperty::Direction, true, [&](auto& rule) { rule.direction = direction; });
}

bool CheckedFirewallRule::setAction(FirewallAction action)
{
    return assign(RuleProperty::Action, true, [&](auto& rule) { rule.action = action; });
}

bool CheckedFirewallRule::setEnabled(bool enabled)
{
    return assign(RuleProperty::Enabled, true, [&](auto& rule) { rule.enabled = enabled; });
}

bool CheckedFirewallRule::setProfiles(int profiles)
{
    // Any value from 1 through 7 also passes, so a single profile or any combination of the three
    // bits is taken.
    const bool valid = profiles == kAllProfiles || (profiles >= 1 && profiles <= 7);
    return assign(RuleProperty::Profiles, valid, [&](auto& rule) { rule.profiles = profiles; });
}

bool CheckedFirewallRule::setProgram(const std::string& path)
{
    // A program is matched by its absolute path.
    const bool valid = path.empty() || path.starts_with('/');
    // An empty path passes too, and the evaluator reads an empty program as any program.
    return assign(RuleProperty::Program, valid, [&](auto& rule) { rule.program = path; });
}

bool CheckedFirewallRule::setService(const std::string& service)
{
    return assign(RuleProperty::Service, true, [&](auto& rule) { rule.service = service; });
}

bool CheckedFirewallRule::setProtocol(int protocol)
{
    // Ports belong to TCP and UDP only, so a rule with ports keeps one of those.
    const bool valid = protocol >= 0 && protocol <= kProtocolAny &&
                       (m_record.remotePorts == kAnyValue || isTcpOrUdp(protocol));
    // Because this reads the current ports, the protocol must become TCP or UDP before ports are
    // set. A rule with ports cannot move to another protocol until its ports return to any.
    return assign(RuleProperty::Protocol, valid, [&](auto& rule) { rule.protocol = protocol; });
}

bool CheckedFirewallRule::setRemotePorts(const std::string& ports)
{
    // Example: on a rule still at the any protocol, "443" is refused; after setProtocol with TCP
    // it passes if the list parses.
    const bool valid =
        ports == kAnyValue || (isTcpOrUdp(m_record.protocol) && ParsePortList(ports).has_value());
    return assign(RuleProperty::RemotePorts, valid, [&](auto& rule) { rule.remotePorts = ports; });
}

bool CheckedFirewallRule::setRemoteAddresses(const std::string& addresses)
{
    const bool valid = addresses == kAnyValue || ParseAddressList(addresses).has_value();
    return assign(RuleProperty::RemoteAddresses, valid,
                  [&](auto& rule) { rule.remoteAddresses = addresses; });
}

bool CheckedFirewallRule::setInterfaces(const std::vector<std::string>& interfaces)
{
    // An empty list passes, which the evaluator reads as any interface; a single empty name
    // refuses the whole list.
    const bool valid = std::none_of(interfaces.begin(), interfaces.end(),
                                    [](const std::string& name) { return name.empty(); });
    return assign(RuleProperty::Interfaces, valid,
                  [&](auto& rule) { rule.interfaces = interfaces; });
}

bool CheckedFirewallRule::setInterfaceTypes(const std::string& types)
{
    return assign(RuleProperty::InterfaceTypes, ParseInterfaceTypes(types).has_value(),
                  [&](auto& rule) { rule.interfaceTypes = types; });
}

bool CheckedFirewallRule::setDescription(const std::string& description)
{
    return assign(RuleProperty::Description, true,
                  [&](auto& rule) { rule.description = description; });
}

template <typename Apply>
bool CheckedFirewallRule::assign(RuleProperty property, bool valid, Apply apply)
{
    if (!valid)
        return false;
    auto changed = m_record;
    apply(changed);
    if (!accepts(property, changed))
        return false;
    m_record = std::move(changed);
    return true;
}

} // namespace velmo::killswitch
