/*
 * Provides the firewall steps the kill switch is built from: opening a policy, making and adding
 * outbound rules, removing rules by name prefix and forcing the default outbound action to block.
 * makeRule fixes name, direction, action, enabled state and profiles through the rule's setters.
 * AddFirewallRule adds a rule only when the pending rule reports no refused property. Failures are
 * written to the log where one is passed and answered with false or nothing.
 */
#include "firewall_rule_primitives.h"

#include "kill_switch_log.h"
#include "kill_switch_names.h"

namespace velmo::killswitch {

namespace {

constexpr int kEnforceTries = 3;
constexpr std::chrono::milliseconds kEnforcePause{50};

std::unique_ptr<PendingRule> makeRule(FirewallPolicy& rules, const std::string& name,
                                      FirewallAction action)
{
    auto rule = rules.createRule();
    if (!rule)
        return nullptr;
    // A rule that kept the firewall's direction or action would not be the rule asked for.
    const bool made = rule->setName(name) && rule->setDirection(FirewallDirection::Outbound) &&
                      rule->setAction(action) && rule->setEnabled(true) &&
                      rule->setProfiles(kAllProfiles);
    return made ? std::make_unique<PendingRule>(std::move(rule)) : nullptr;
}

} // namespace

std::unique_ptr<FirewallPolicy> OpenFirewallPolicy(Firewall* firewall, std::string* log)
{
    auto opening =
        firewall ? firewall->open() : FirewallOpening{FirewallOpenStatus::StartFailed, nullptr};
    if (opening.status == FirewallOpenStatus::StartFailed)
        AppendLog(log, "KS: COM init failed");
    else if (opening.status == FirewallOpenStatus::PolicyFailed)
        AppendLog(log, "KS: failed to open Windows Firewall policy");
    return std::move(opening.policy);
}

std::unique_ptr<PendingRule> MakeAllowRule(FirewallPolicy& rules, const std::string& name)
{
    return makeRule(rules, name, FirewallAction::Allow);
}

std::unique_ptr<PendingRule> MakeBlockRule(FirewallPolicy& rules, const std::string& name)
{
    return makeRule(rules, name, FirewallAction::Block);
}

bool AddFirewallRule(FirewallPolicy& rules, PendingRule* rule, std::string* log)
{
    if (!rule)
        return false;
    if (const auto refused = rule->refusedProperty()) {
        AppendLog(log, std::string("KS: firewall refused the ") + RulePropertyName(*refused) +
                           " of '" + rule->name() + "'; rule not added");
        return false;
    }
    if (rules.addRule(rule->rule()))
        return true;
    AppendLog(log, "KS: failed to add firewall rule");
    return false;
}

void RemoveKillSwitchRules(FirewallPolicy& rules, const std::string& prefix, bool handshakeOnly)
{
    const auto names = rules.ruleNames();
    if (!names)
        return;
    // Names are gathered first so removal works from a fixed list. A name that several rules share
    // appears once per rule, and each removeRule call takes one of them. Failed removals are
    // ignored, and an unlistable collection removes nothing.
    std::vector<std::string> doomed;
    for (const auto& name : *names) {
        if (name.starts_with(prefix) &&
            (!handshakeOnly || name.find(kHandshakeWord) != std::string::npos))
            doomed.push_back(name);
    }
    for (const auto& name : doomed)
        rules.removeRule(name);
}

bool HasInterfaceBlockRule(FirewallPolicy& rules)
{
    const auto names = rules.ruleNames();
    // An unlistable collection reads as having no interface block rule.
    if (!names)
        return false;
    for (const auto& name : *names) {
        if (name.starts_with(kBlockInterface))
            return true;
    }
    return false;
}

bool SetRuleInterface(PendingRule* rule, const std::string& adapterName)
{
    return rule && !adapterName.empty() && rule->setInterface(adapterName);
}

void SetDefaultOutboundAction(FirewallPolicy& policy, FirewallAction action)
{
    for (const auto profile : kFirewallProfiles)
        policy.setDefaultOutboundAction(profile, action);
}

bool AllProfilesRead(FirewallPolicy& policy, FirewallAction action)
{
    bool all = true;
    for (const auto profile : kFirewallProfiles)
        all = policy.defaultOutboundAction(profile) == action && all;
    return all;
}

bool EnforceOutboundBlock(FirewallPolicy& policy,
                          const std::function<void(std::chrono::milliseconds)>& pause,
                          std::string* log)
{
    for (int attempt = 0; attempt < kEnforceTries; ++attempt) {
        SetDefaultOutboundAction(policy, FirewallAction::Block);
        if (AllProfilesRead(policy, FirewallAction::Block))
            return true;
        // The pause follows every failed try, the last included, so a full failure costs three
        // sets, three read-backs and three pauses.
        pause(kEnforcePause);
    }
    AppendLog(log, "KS: DefaultOutboundAction is not Block on all profiles");
    return false;
}

} // namespace velmo::killswitch
