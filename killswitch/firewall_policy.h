#pragma once

#include "firewall_rule.h"
#include "firewall_types.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmo::killswitch {

// A firewall opened for one operation: the per-profile settings and the rules collection.
// Every change takes effect at once and outlives the object. Several rules may share a name.
class FirewallPolicy {
public:
    virtual ~FirewallPolicy() = default;

    virtual bool setFirewallEnabled(FirewallProfile profile, bool enabled) = 0;
    // Nothing when the value cannot be read.
    virtual std::optional<FirewallAction> defaultOutboundAction(FirewallProfile profile) = 0;
    virtual bool setDefaultOutboundAction(FirewallProfile profile, FirewallAction action) = 0;

    // A new rule object with the firewall's defaults, or nothing when none can be made.
    virtual std::unique_ptr<FirewallRule> createRule() = 0;
    virtual bool addRule(const FirewallRule& rule) = 0;
    // Removes one rule of that name (the first added); false when there is none or the
    // firewall refuses.
    virtual bool removeRule(const std::string& name) = 0;
    // Every rule's name in the collection's order, or nothing when the rules cannot be listed.
    virtual std::optional<std::vector<std::string>> ruleNames() = 0;
    // Whether a rule of that name can be found; a failed lookup finds nothing.
    virtual bool hasRule(const std::string& name) = 0;
};

} // namespace velmo::killswitch
