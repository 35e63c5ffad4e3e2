/*
 * Carries out the kill switch's public operations, each against one firewall policy that the call
 * opens itself. ApplyKillSwitch clears the prefixed rules, switches every profile's firewall on
 * and adds the loopback and DNS allows, then takes the connected path or the strict path; the
 * handshake-only form skips all of that and rebuilds only the handshake rules. The strict path
 * ends by enforcing the outbound block and falls back to RecoverStrictBlockFailure when that does
 * not take. Disable and the two queries read the policy back instead of trusting the changes they
 * made, and the marker rule is what QueryKillSwitchActive looks for.
 */
#include "kill_switch_modes.h"

#include "address_resolution.h"
#include "firewall_rule_primitives.h"
#include "kill_switch_log.h"
#include "kill_switch_names.h"
#include "kill_switch_rule_groups.h"

#include <algorithm>

namespace velmo::killswitch {

namespace {

int refreshHandshakeRules(const KillSwitchPlatform& platform, FirewallPolicy& policy,
                          const KillSwitchOptions& options, std::string* log)
{
    // A refresh assumes an armed connected rule set; without a connected VPN nothing is changed
    // and failure is returned.
    if (!options.vpnConnected) {
        AppendLog(log, "KS: HandshakeOnly requires vpnConnected");
        return kExitFailure;
    }
    const auto addresses = UsableHandshakeIps(options.handshakeIps, log);
    // The true argument limits removal to the prefixed rules named with the handshake word, so the
    // rest of the armed set stays while the handshake allows are replaced.
    RemoveKillSwitchRules(policy, kRulePrefix, true);
    AddHandshakeRules(platform, policy, addresses, options.handshakePort, options.handshakeProto,
                      options.openVpnPath, log);
    AppendLog(log, "KS: Handshake rules refreshed");
    return kExitSuccess;
}

// Connected mode blocks each blockable adapter except toward the server addresses, leaves the
// default outbound action at allow, and opens the VPN adapters, the handshake and the app.
int armWhileConnected(const KillSwitchPlatform& platform, FirewallPolicy& policy,
                      const KillSwitchOptions& options, std::string* log)
{
    const auto addresses = UsableHandshakeIps(options.handshakeIps, log);
    // Adapter blocks go in before the default becomes allow, so there is no moment with an
    // allowing default and no adapter block.
    AddInterfaceBlockRules(platform, policy, addresses, log);
    SetDefaultOutboundAction(policy, FirewallAction::Allow);
    AddVpnInterfaceAllowRules(platform, policy, options.openVpnPath, log);
    AddHandshakeRules(platform, policy, addresses, options.handshakePort, options.handshakeProto,
                      options.openVpnPath, log);
    if (!options.appExePath.empty())
        AddAppAllowRules(platform, policy, options.appExePath, log);
    AddMarkerRule(policy, "connected", log);
    AppendLog(log, "KS: Armed while connected (strict block deferred until VPN down)");
    return kExitSuccess;
}

// Strict mode for a down VPN: only the app, the server addresses (given or resolved), OpenVPN,
// loopback and DNS are allowed before the global block and a blocking default go on.
int blockStrictly(const KillSwitchPlatform& platform, FirewallPolicy& policy,
                  const KillSwitchOptions& options, std::string* log)
{
    if (!options.appExePath.empty())
        AddAppAllowRules(platform, policy, options.appExePath, log);
    const auto addresses = ResolveKillSwitchAddresses(
        platform.resolveHostIpv4, options.handshakeIps, options.handshakeHosts, log);
    // With no server address the route and handshake allows are skipped; the strict block still
    // goes on, leaving OpenVPN and the app as the only program ways out.
    if (!addresses.empty()) {
        AddVpnRouteRules(platform, policy, addresses, options.openVpnPath, log);
        AddHandshakeRules(platform, policy, addresses, options.handshakePort,
                          options.handshakeProto, options.openVpnPath, log);
    }
    AddGivenOpenVpnRule(platform, policy, options.openVpnPath, log);
    AddBlockAllOutboundRule(policy, log);
    AddMarkerRule(policy, "strict", log);
    // When the block does not take, the allows just added are torn down and only the global block
    // is kept.
    if (EnforceOutboundBlock(policy, platform.pause, log)) {
        AppendLog(log, "KS: Strict block enabled (VPN disconnected)");
        return kExitSuccess;
    }
    RecoverStrictBlockFailure(platform, policy, log);
    return kExitFailure;
}

} // namespace

// Failure to open the policy returns failure before anything is changed.
int ApplyKillSwitch(const KillSwitchPlatform& platform, const KillSwitchOptions& options,
                    std::string* log)
{
    const auto policy = OpenFirewallPolicy(platform.firewall.get(), log);
    if (!policy)
        return kExitFailure;
    if (options.handshakeOnly)
        return refreshHandshakeRules(platform, *policy, options, log);
    // The false argument clears every prefixed rule, so each mode starts from an empty kill-switch
    // rule set.
    RemoveKillSwitchRules(*policy, kRulePrefix, false);
    for (const auto profile : kFirewallProfiles)
        policy->setFirewallEnabled(profile, true);
    AddLoopbackAndDnsRules(*policy, log);
    return options.vpnConnected ? armWhileConnected(platform, *policy, options, log)
                                : blockStrictly(platform, *policy, options, log);
}

int ApplyKillSwitch(const KillSwitchOptions& options, std::string* log)
{
    return ApplyKillSwitch(SystemKillSwitchPlatform(), options, log);
}

// Clearing every prefixed rule drops the allows too, so only the global block remains; the second
// enforce result is not returned.
void RecoverStrictBlockFailure(const KillSwitchPlatform& platform, FirewallPolicy& policy,
                               std::string* log)
{
    RemoveKillSwitchRules(policy, kRulePrefix, false);
    AddBlockAllOutboundRule(policy, log);
    EnforceOutboundBlock(policy, platform.pause, log);
    AppendLog(log, "KS: Strict enable failed - outbound kept blocked; run disable to restore");
}

bool ApplyImmediateBlock(const KillSwitchPlatform& platform, std::string* log)
{
    // The policy opening gets no log here, so an open failure returns false without a line.
    const auto policy = OpenFirewallPolicy(platform.firewall.get(), nullptr);
    if (!policy)
        return false;
    const bool ruleAdded = AddBlockAllOutboundRule(*policy, log);
    const bool enforced = EnforceOutboundBlock(*policy, platform.pause, log);
    // The enforce step runs even when the rule was not added, so the default can still become
    // block; the result needs both.
    const bool applied = ruleAdded && enforced;
    AppendLog(log,
              applied ? "KS: immediate strict block applied" : "KS: immediate strict block failed");
    return applied;
}

bool ApplyImmediateBlock(std::string* log)
{
    return ApplyImmediateBlock(SystemKillSwitchPlatform(), log);
}

int DisableKillSwitch(const KillSwitchPlatform& platform, std::string* log)
{
    const auto policy = OpenFirewallPolicy(platform.firewall.get(), nullptr);
    if (!policy)
        return kExitFailure;
    SetDefaultOutboundAction(*policy, FirewallAction::Allow);
    RemoveKillSwitchRules(*policy, kRulePrefix, false);

    // An unreadable listing counts as rules remaining, so disable reports failure instead of
    // success.
    const auto names = policy->ruleNames();
    const bool rulesGone =
        names && std::none_of(names->begin(), names->end(), [](const std::string& name) {
            return name.starts_with(kRulePrefix);
        });
    const bool allowing = AllProfilesRead(*policy, FirewallAction::Allow);
    if (!rulesGone)
        AppendLog(log, "KS: Disable incomplete - kill-switch rules remain");
    if (!allowing)
        AppendLog(log, "KS: Disable incomplete - DefaultOutboundAction is not Allow on all "
                       "profiles");
    // Both checks are logged before deciding, so the caller sees every reason for the failure.
    if (!rulesGone || !allowing)
        return kExitFailure;
    AppendLog(log, "KS: Disable complete");
    return kExitSuccess;
}

int DisableKillSwitch(std::string* log)
{
    return DisableKillSwitch(SystemKillSwitchPlatform(), log);
}

bool QueryKillSwitchActive(const KillSwitchPlatform& platform)
{
    const auto policy = OpenFirewallPolicy(platform.firewall.get(), nullptr);
    // A firewall that cannot be opened reads as inactive.
    return policy && policy->hasRule(kMarker);
}

bool QueryKillSwitchActive()
{
    return QueryKillSwitchActive(SystemKillSwitchPlatform());
}

bool QueryStrictBlockActive(const KillSwitchPlatform& platform)
{
    const auto policy = OpenFirewallPolicy(platform.firewall.get(), nullptr);
    if (!policy)
        return false;
    // The global block rule proves strict blocking when every profile blocks; without it, an
    // interface block rule of the connected mode must be present.
    const bool allBlock = AllProfilesRead(*policy, FirewallAction::Block);
    if (policy->hasRule(kBlockAllOutbound))
        return allBlock;
    return allBlock && HasInterfaceBlockRule(*policy);
}

bool QueryStrictBlockActive()
{
    return QueryStrictBlockActive(SystemKillSwitchPlatform());
}

} // namespace velmo::killswitch
