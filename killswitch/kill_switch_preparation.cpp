/*
 * Runs the host program's steps around a reconnect and a disconnect, plus two standalone checks.
 * PrepareReconnect lifts the global block but keeps the blocking default, opening only the server,
 * VPN adapter, OpenVPN, loopback and DNS paths; PrepareStrictDisconnect wipes every kill-switch
 * rule and leaves only the global block. RemoveGlobalBlockRule counts copies by name before and
 * after, so duplicates all go.
 */
#include "kill_switch_preparation.h"

#include "address_resolution.h"
#include "firewall_rule_primitives.h"
#include "kill_switch_log.h"
#include "kill_switch_names.h"
#include "kill_switch_rule_groups.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace velmo::killswitch {

int PrepareReconnect(const KillSwitchPlatform& platform, const KillSwitchOptions& options,
                     std::string* log)
{
    const auto policy = OpenFirewallPolicy(platform.firewall.get(), log);
    if (!policy)
        return kExitFailure;
    // The block is removed first, but its result is judged only at the end, so the allow rules are
    // still added when removal fails.
    const bool lifted = RemoveGlobalBlockRule(*policy, log);
    const auto addresses = ResolveKillSwitchAddresses(
        platform.resolveHostIpv4, options.handshakeIps, options.handshakeHosts, log);
    AddLoopbackAndDnsRules(*policy, log);
    if (!addresses.empty()) {
        AddVpnRouteRules(platform, *policy, addresses, options.openVpnPath, log);
        AddHandshakeRules(platform, *policy, addresses, options.handshakePort,
                          options.handshakeProto, options.openVpnPath, log);
    }
    AddVpnInterfaceAllowRules(platform, *policy, options.openVpnPath, log);
    AddGivenOpenVpnRule(platform, *policy, options.openVpnPath, log);
    // The default stays block, so the allows just added are the only ways out once the global
    // block is gone; this result does not enter the return value.
    EnforceOutboundBlock(*policy, platform.pause, log);
    if (!lifted) {
        AppendLog(log, "KS: reconnect prep failed (global block still in place)");
        return kExitFailure;
    }
    AppendLog(log, "KS: reconnect prep complete (global block lifted, VPN routes excluded)");
    // A lifted block with no server address still returns failure, although the completion line
    // has already been logged.
    return addresses.empty() ? kExitFailure : kExitSuccess;
}

int PrepareReconnect(const KillSwitchOptions& options, std::string* log)
{
    return PrepareReconnect(SystemKillSwitchPlatform(), options, log);
}

int PrepareStrictDisconnect(const KillSwitchPlatform& platform, std::string* log)
{
    const auto policy = OpenFirewallPolicy(platform.firewall.get(), log);
    if (!policy)
        return kExitFailure;
    // The false argument removes every prefixed rule, allows included, before the lone global
    // block goes in.
    RemoveKillSwitchRules(*policy, kRulePrefix, false);
    AddBlockAllOutboundRule(*policy, log);
    if (EnforceOutboundBlock(*policy, platform.pause, log)) {
        AppendLog(log, "KS: prepareStrictDisconnect complete");
        return kExitSuccess;
    }
    AppendLog(log, "KS: prepareStrictDisconnect block failed");
    return kExitFailure;
}

int PrepareStrictDisconnect(std::string* log)
{
    return PrepareStrictDisconnect(SystemKillSwitchPlatform(), log);
}

bool RemoveGlobalBlockRule(FirewallPolicy& rules, std::string* log)
{
    auto copies = [&]() -> std::optional<long> {
        const auto names = rules.ruleNames();
        if (!names)
            return std::nullopt;
        return std::count(names->begin(), names->end(), std::string(kBlockAllOutbound));
    };
    // Without a listing, one removal is still tried.
    const long before = copies().value_or(1);
    long removed = 0;
    for (long i = 0; i < before; ++i)
        removed += rules.removeRule(kBlockAllOutbound) ? 1 : 0;
    const auto left = copies();
    // A failed listing afterwards also fails the check, since it cannot show the rule is gone.
    // Example: two copies listed, two removals tried, zero left gives true.
    if (left != 0) {
        AppendLog(log, "KS: global outbound block rule could not be removed");
        return false;
    }
    if (removed > 0)
        AppendLog(log, "KS: global outbound block rule removed");
    return true;
}

bool IsRunningAsAdmin()
{
    if (geteuid() == 0)
        return true;
    // Without root, capget with version 3 and pid 0 fills the calling process's capability words;
    // CAP_TO_INDEX and CAP_TO_MASK pick CAP_NET_ADMIN's word and bit.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    // A failed capability query counts as not admin.
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[CAP_TO_INDEX(CAP_NET_ADMIN)].effective & CAP_TO_MASK(CAP_NET_ADMIN)) != 0;
}

} // namespace velmo::killswitch
