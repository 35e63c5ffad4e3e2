/*
 * Implements the lookups on FirewallState and the property names used by the store and in log
 * lines. Each profile maps to a fixed slot, 0 to 2, in the order of kFirewallProfiles, and the
 * rule lookups scan the rules in their stored order by exact name.
 */
#include "firewall_types.h"

#include <algorithm>

namespace velmo::killswitch {

namespace {

// Any value outside the three enumerators lands in slot 2, so indexing the three-element array
// never goes out of bounds.
std::size_t profileIndex(FirewallProfile which)
{
    switch (which) {
    case FirewallProfile::Domain:
        return 0;
    case FirewallProfile::Private:
        return 1;
    case FirewallProfile::Public:
        break;
    }
    return 2;
}

} // namespace

// These strings are also the keys the store writes for property refusals. Renaming one makes
// stored refusals under the old name unreadable.
const char* RulePropertyName(RuleProperty property)
{
    switch (property) {
    case RuleProperty::Name:
        return "name";
    case RuleProperty::Direction:
        return "direction";
    case RuleProperty::Action:
        return "action";
    case RuleProperty::Enabled:
        return "enabled";
    case RuleProperty::Profiles:
        return "profiles";
    case RuleProperty::Program:
        return "program";
    case RuleProperty::Service:
        return "service";
    case RuleProperty::Protocol:
        return "protocol";
    case RuleProperty::RemotePorts:
        return "remote ports";
    case RuleProperty::RemoteAddresses:
        return "remote addresses";
    case RuleProperty::Interfaces:
        return "interfaces";
    case RuleProperty::InterfaceTypes:
        return "interface types";
    case RuleProperty::Description:
        break;
    }
    return "description";
}

FirewallProfileState& FirewallState::profile(FirewallProfile which)
{
    // This returns a reference into the array, so callers such as the JSON reader assign the
    // profile's settings in place.
    return profiles[profileIndex(which)];
}

const FirewallProfileState& FirewallState::profile(FirewallProfile which) const
{
    return profiles[profileIndex(which)];
}

std::vector<std::string> FirewallState::ruleNames() const
{
    // Names come back in rule order; duplicate names are kept.
    std::vector<std::string> names;
    for (const auto& rule : rules)
        names.push_back(rule.name);
    return names;
}

bool FirewallState::hasRule(const std::string& name) const
{
    return std::any_of(rules.begin(), rules.end(),
                       [&](const FirewallRuleRecord& rule) { return rule.name == name; });
}

bool FirewallState::removeRule(const std::string& name)
{
    // Only the first rule with a matching name is erased, and any later duplicates stay.
    const auto found =
        std::find_if(rules.begin(), rules.end(),
                     [&](const FirewallRuleRecord& rule) { return rule.name == name; });
    if (found == rules.end())
        return false;
    rules.erase(found);
    return true;
}

} // namespace velmo::killswitch
