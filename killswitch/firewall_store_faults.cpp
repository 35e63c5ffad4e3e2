/*
 * Matches injected faults against a rule name. A refusal or a name set applies when it holds
 * either kAnyRule or exactly that name.
 */
#include "firewall_store_faults.h"

#include <algorithm>

namespace velmo::killswitch {

bool FirewallStoreFaults::refusesProperty(const std::string& rule, RuleProperty property) const
{
    return std::any_of(refuseProperty.begin(), refuseProperty.end(), [&](const auto& refusal) {
        return refusal.property == property && (refusal.rule == kAnyRule || refusal.rule == rule);
    });
}

bool FirewallStoreFaults::matches(const std::set<std::string>& rules, const std::string& rule)
{
    return rules.count(kAnyRule) > 0 || rules.count(rule) > 0;
}

} // namespace velmo::killswitch
