#pragma once

#include "firewall_types.h"

#include <set>
#include <string>
#include <vector>

namespace velmo::killswitch {

struct PropertyRefusal {
    // The rule's name (for Name, the name being set), or kAnyRule.
    std::string rule;
    RuleProperty property = RuleProperty::Name;

    bool operator==(const PropertyRefusal&) const = default;
};

// Failures that the rule store acts out, so that tests (also of programs that run the kill
// switch as a child process) reach every failure branch. They are kept in the store's file
// beside the rules and stay until they are replaced.
struct FirewallStoreFaults {
    // In a set of rule names, stands for every rule.
    static constexpr char kAnyRule[] = "*";

    bool start = false;
    bool open = false;
    bool createRule = false;
    bool listRules = false;
    bool findRule = false;
    std::set<std::string> refuseAdd;
    std::set<std::string> refuseRemove;
    std::vector<PropertyRefusal> refuseProperty;
    std::set<FirewallProfile> refuseDefaultOutboundAction;
    std::set<FirewallProfile> failDefaultOutboundRead;
    std::set<FirewallProfile> refuseFirewallEnabled;

    bool operator==(const FirewallStoreFaults&) const = default;

    bool refusesProperty(const std::string& rule, RuleProperty property) const;
    static bool matches(const std::set<std::string>& rules, const std::string& rule);
};

} // namespace velmo::killswitch
