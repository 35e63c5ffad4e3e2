#pragma once

#include "firewall.h"
#include "firewall_types.h"
#include "pending_rule.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace velmo::killswitch {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

// Opens the firewall for one operation. With a log, a failure is told in it as the back end's
// start ("KS: COM init failed") or its configuration ("KS: failed to open Windows Firewall
// policy"); nothing when it fails.
std::unique_ptr<FirewallPolicy> OpenFirewallPolicy(Firewall* firewall, std::string* log);

// A new enabled outbound rule for all profiles; nothing when the firewall cannot make it or
// refuses one of those properties.
std::unique_ptr<PendingRule> MakeAllowRule(FirewallPolicy& rules, const std::string& name);
std::unique_ptr<PendingRule> MakeBlockRule(FirewallPolicy& rules, const std::string& name);

// Adds the rule; false, with a line, when a narrowing property was refused or the add failed.
// No rule: false and no line.
bool AddFirewallRule(FirewallPolicy& rules, PendingRule* rule, std::string* log);

// Removes every rule whose name begins with the prefix (letter case counts), and with
// handshakeOnly only those that also hold "Handshake". Names are collected first.
void RemoveKillSwitchRules(FirewallPolicy& rules, const std::string& prefix, bool handshakeOnly);

bool HasInterfaceBlockRule(FirewallPolicy& rules);

// Binds the rule to one adapter; false for no rule, an empty name or a refusal.
bool SetRuleInterface(PendingRule* rule, const std::string& adapterName);

// Sets the default outbound action of every profile, whatever each answers.
void SetDefaultOutboundAction(FirewallPolicy& policy, FirewallAction action);

// Sets the default outbound action to block and reads it back, up to three tries with a pause
// of 50 ms after each failed one; true when all three profiles read block.
bool EnforceOutboundBlock(FirewallPolicy& policy,
                          const std::function<void(std::chrono::milliseconds)>& pause,
                          std::string* log);

// Whether every profile reads back the action; an unreadable profile reads as neither.
bool AllProfilesRead(FirewallPolicy& policy, FirewallAction action);

} // namespace velmo::killswitch
