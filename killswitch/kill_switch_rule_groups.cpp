/*
 * Builds the named groups of firewall rules that the modes combine: loopback and DNS allows, app
 * and service-host allows, handshake and VPN route allows, OpenVPN program allows, per-adapter
 * allow and block rules, the global block and the marker. Each group makes its rules with
 * MakeAllowRule or MakeBlockRule, sets their properties and adds them with AddFirewallRule,
 * skipping any rule whose creation fails and logging only some add failures. Program paths go
 * through the platform's pathExists, so an empty or missing path yields no program rule rather
 * than an error.
 */
#include "kill_switch_rule_groups.h"

#include "adapter_discovery.h"
#include "address_resolution.h"
#include "firewall_rule_primitives.h"
#include "firewall_values.h"
#include "kill_switch_log.h"
#include "kill_switch_names.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace velmo::killswitch {

namespace {

// Used when the given handshake port is below 1.
constexpr int kDefaultHandshakePort = 1194;
constexpr int kHighestPort = 65535;
// In the documentation block 192.0.2.0/24: the marker lets no real traffic through.
constexpr char kMarkerAddress[] = "192.0.2.254";

// NotMade covers both a missing path and a rule that could not be created; only AddFailed is
// logged by AddGivenOpenVpnRule.
enum class OpenVpnRuleOutcome { NotMade, Added, AddFailed };

OpenVpnRuleOutcome addOpenVpnRule(const KillSwitchPlatform& platform, FirewallPolicy& rules,
                                  const std::string& path, std::string* log)
{
    if (!platform.pathExists(path))
        return OpenVpnRuleOutcome::NotMade;
    auto rule = MakeAllowRule(rules, kAllowOpenVpn);
    if (!rule)
        return OpenVpnRuleOutcome::NotMade;
    rule->setProgram(path);
    rule->setProtocol(kProtocolAny);
    return AddFirewallRule(rules, rule.get(), log) ? OpenVpnRuleOutcome::Added
                                                   : OpenVpnRuleOutcome::AddFailed;
}

// The size check rejects a text with an embedded NUL that c_str would cut down to the word.
bool equalsNoCase(const std::string& text, const char* word)
{
    return text.size() == std::strlen(word) && strcasecmp(text.c_str(), word) == 0;
}

// One numbered rule per adapter, bound to it; the number counts every adapter of the list.
void addAdapterRules(FirewallPolicy& rules, const std::vector<AdapterLabel>& adapters,
                     FirewallAction action, const std::string& family,
                     const std::string& remoteAddresses, std::string* log)
{
    const std::string word = action == FirewallAction::Allow ? "allow" : "block";
    // The number advances even for a skipped adapter, so names follow list position: with adapters
    // A, B, C and no rule made for B, A gets the bare family and C gets family 3.
    int number = 0;
    for (const auto& adapter : adapters) {
        ++number;
        const auto name = NumberedRuleName(family, number);
        auto rule = action == FirewallAction::Allow ? MakeAllowRule(rules, name)
                                                    : MakeBlockRule(rules, name);
        if (!rule)
            continue;
        rule->setProtocol(kProtocolAny);
        // An empty address text sets nothing, so the rule keeps the remote addresses a new rule
        // starts with.
        if (!remoteAddresses.empty())
            rule->setRemoteAddresses(remoteAddresses);
        // Binding comes first and a rule whose binding fails is never added, so no adapter rule
        // goes in unbound.
        if (SetRuleInterface(rule.get(), adapter.friendlyName) &&
            AddFirewallRule(rules, rule.get(), log))
            AppendLog(log, "KS: " + word + " outbound on interface '" + adapter.friendlyName +
                               "' (" + adapter.description + ")");
        else
            AppendLog(log,
                      "KS: interface " + word + " rule skipped for '" + adapter.friendlyName + "'");
    }
}

} // namespace

// A failed IPv4 loopback add is not logged, unlike IPv6; the DNS allows are tied to the Dnscache
// service on remote port 53.
void AddLoopbackAndDnsRules(FirewallPolicy& rules, std::string* log)
{
    if (auto rule = MakeAllowRule(rules, kAllowLoopbackIpv4)) {
        rule->setRemoteAddresses("127.0.0.1");
        rule->setProtocol(kProtocolAny);
        AddFirewallRule(rules, rule.get(), log);
    }
    if (auto rule = MakeAllowRule(rules, kAllowLoopbackIpv6)) {
        rule->setRemoteAddresses("::1");
        rule->setProtocol(kProtocolAny);
        if (!AddFirewallRule(rules, rule.get(), log))
            AppendLog(log, "KS: IPv6 loopback allow rule skipped");
    }
    // A failed TCP DNS add is not logged; a failed UDP add logs one line for both.
    for (const auto& [name, protocol] :
         {std::pair{kAllowDnsUdp, kProtocolUdp}, std::pair{kAllowDnsTcp, kProtocolTcp}}) {
        auto rule = MakeAllowRule(rules, name);
        if (!rule)
            continue;
        rule->setService("Dnscache");
        rule->setProtocol(protocol);
        rule->setRemotePorts("53");
        if (!AddFirewallRule(rules, rule.get(), log) && protocol == kProtocolUdp)
            AppendLog(log, "KS: DNS service allow rules skipped");
    }
}

void AddAppAllowRules(const KillSwitchPlatform& platform, FirewallPolicy& rules,
                      const std::string& appPath, std::string* log)
{
    // A missing app path adds nothing, service-host rule included.
    if (!platform.pathExists(appPath))
        return;
    // When the app rule cannot be created the host rule is still tried; only a failed add stops
    // here.
    if (auto rule = MakeAllowRule(rules, kAllowApp)) {
        rule->setProgram(appPath);
        rule->setProtocol(kProtocolAny);
        if (!AddFirewallRule(rules, rule.get(), log)) {
            AppendLog(log, "KS: app allow rule skipped");
            return;
        }
    }
    std::vector<std::string> addresses;
    // Addresses of all service hosts merge in first-seen order without repeats: hosts resolving to
    // A,B and B,C give A,B,C.
    for (const auto& host : platform.serviceHostNames) {
        for (const auto& address : platform.resolveHostIpv4(host)) {
            if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
                addresses.push_back(address);
        }
    }
    // With no resolvable host no host rule is made and the app rule stands alone.
    if (addresses.empty())
        return;
    // Only TCP to port 443 on those addresses, and only from the app program.
    if (auto rule = MakeAllowRule(rules, kAllowAppHosts)) {
        rule->setProgram(appPath);
        rule->setRemoteAddresses(JoinCommaList(addresses));
        rule->setProtocol(kProtocolTcp);
        rule->setRemotePorts("443");
        AddFirewallRule(rules, rule.get(), log);
    }
}

void AddEndpointAllowRule(FirewallPolicy& rules, const std::string& name, int protocol,
                          const std::string& program, const std::string& remote,
                          const std::string& port, std::string* log)
{
    auto rule = MakeAllowRule(rules, name);
    if (!rule)
        return;
    // An empty program sets none; AddHandshakeRules relies on this for its any-program rules.
    if (!program.empty())
        rule->setProgram(program);
    rule->setRemoteAddresses(remote);
    // Ports are taken only on a TCP or UDP rule, so the protocol comes first.
    rule->setProtocol(protocol);
    rule->setRemotePorts(port);
    AddFirewallRule(rules, rule.get(), log);
}

void AddHandshakeRules(const KillSwitchPlatform& platform, FirewallPolicy& rules,
                       const std::vector<std::string>& addresses, int port,
                       const std::string& protocol, const std::string& openVpnPath,
                       std::string* log)
{
    if (addresses.empty())
        return;
    // Ports above 65535 skip every handshake rule, ports below 1 become 1194: 0 gives "1194", 443
    // gives "443", 70000 gives nothing.
    if (port > kHighestPort) {
        AppendLog(log, "KS: handshake port " + std::to_string(port) +
                           " out of range; handshake rules skipped");
        return;
    }
    const auto remote = JoinCommaList(addresses);
    const auto portText = std::to_string(port < 1 ? kDefaultHandshakePort : port);
    // Only the OpenVPN-bound rules need an existing path; the any-program rules are added
    // regardless.
    const bool withOpenVpn = platform.pathExists(openVpnPath);
    const std::string openVpnRule = kAllowOpenVpnHandshake;
    const std::string anyProgramRule = kAllowVpnHandshake;
    auto addPair = [&](const std::string& suffix, int number) {
        if (withOpenVpn)
            AddEndpointAllowRule(rules, openVpnRule + suffix, number, openVpnPath, remote, portText,
                                 log);
    };
    // "TCP" or "udp" in any case gives unsuffixed rules for that one protocol; any other text,
    // empty included, gives both protocols with " (UDP)" and " (TCP)" suffixes, up to four rules.
    const bool tcp = equalsNoCase(protocol, "tcp");
    if (tcp || equalsNoCase(protocol, "udp")) {
        const int number = tcp ? kProtocolTcp : kProtocolUdp;
        addPair("", number);
        AddEndpointAllowRule(rules, anyProgramRule, number, {}, remote, portText, log);
        return;
    }
    addPair(" (UDP)", kProtocolUdp);
    addPair(" (TCP)", kProtocolTcp);
    AddEndpointAllowRule(rules, anyProgramRule + " (UDP)", kProtocolUdp, {}, remote, portText, log);
    AddEndpointAllowRule(rules, anyProgramRule + " (TCP)", kProtocolTcp, {}, remote, portText, log);
}

void AddVpnRouteRules(const KillSwitchPlatform& platform, FirewallPolicy& rules,
                      const std::vector<std::string>& addresses, const std::string& openVpnPath,
                      std::string* log)
{
    // All protocols are allowed to the server addresses, once for OpenVPN when its path exists and
    // once for any program; the log line lists the addresses even when adds fail.
    const auto remote = JoinCommaList(addresses);
    if (platform.pathExists(openVpnPath)) {
        if (auto rule = MakeAllowRule(rules, kAllowVpnRouteOpenVpn)) {
            rule->setProgram(openVpnPath);
            rule->setRemoteAddresses(remote);
            rule->setProtocol(kProtocolAny);
            AddFirewallRule(rules, rule.get(), log);
        }
    }
    if (auto rule = MakeAllowRule(rules, kAllowVpnRoute)) {
        rule->setRemoteAddresses(remote);
        rule->setProtocol(kProtocolAny);
        AddFirewallRule(rules, rule.get(), log);
    }
    AppendLog(log, "KS: VPN route exclusions added for " + remote);
}

bool AddOpenVpnProgramRule(const KillSwitchPlatform& platform, FirewallPolicy& rules,
                           const std::string& path, std::string* log)
{
    // True only when the rule was actually added, which lets AddVpnInterfaceAllowRules stop at the
    // first path that works.
    return addOpenVpnRule(platform, rules, path, log) == OpenVpnRuleOutcome::Added;
}

void AddGivenOpenVpnRule(const KillSwitchPlatform& platform, FirewallPolicy& rules,
                         const std::string& path, std::string* log)
{
    if (addOpenVpnRule(platform, rules, path, log) == OpenVpnRuleOutcome::AddFailed)
        AppendLog(log, "KS: OpenVPN program allow rule skipped");
}

void AddVpnInterfaceAllowRules(const KillSwitchPlatform& platform, FirewallPolicy& rules,
                               const std::string& openVpnPath, std::string* log)
{
    // Allows the RemoteAccess interface type, then each listed VPN adapter by name, then one
    // OpenVPN program rule.
    if (auto rule = MakeAllowRule(rules, kAllowVpnRemoteAccess)) {
        rule->setInterfaceTypes("RemoteAccess");
        rule->setProtocol(kProtocolAny);
        if (!AddFirewallRule(rules, rule.get(), log))
            AppendLog(log, "KS: RemoteAccess allow rule skipped");
    }
    const auto adapters = ListVpnAdapters(platform.listAdapters());
    addAdapterRules(rules, adapters, FirewallAction::Allow, kAllowVpnInterface, {}, log);
    if (adapters.empty())
        AppendLog(log, "KS: WARNING no TAP/VPN interface found for allow rules");
    // The given path is tried before the fallbacks, in platform order; the first successful add
    // ends the search, so at most one OpenVPN rule comes from here, and a path that exists but
    // fails to add moves on to the next.
    if (AddOpenVpnProgramRule(platform, rules, openVpnPath, log))
        return;
    for (const auto& fallback : platform.openVpnFallbackPaths) {
        if (AddOpenVpnProgramRule(platform, rules, fallback, log))
            return;
    }
}

void AddInterfaceBlockRules(const KillSwitchPlatform& platform, FirewallPolicy& rules,
                            const std::vector<std::string>& serverAddresses, std::string* log)
{
    const auto adapters = ListBlockableAdapters(platform.listAdapters());
    // With server addresses the block covers every address except them, so the handshake can still
    // leave over these adapters; with none, the block rules set no remote address.
    const auto remote =
        serverAddresses.empty() ? std::string() : AddressListExcept(serverAddresses);
    addAdapterRules(rules, adapters, FirewallAction::Block, kBlockInterface, remote, log);
    if (adapters.empty())
        AppendLog(log, "KS: WARNING no interfaces found for block rules");
}

bool AddBlockAllOutboundRule(FirewallPolicy& rules, std::string* log)
{
    auto rule = MakeBlockRule(rules, kBlockAllOutbound);
    // Returns false without a log line when the rule cannot be made; ApplyImmediateBlock uses the
    // result to judge success.
    if (!rule)
        return false;
    rule->setProtocol(kProtocolAny);
    const bool added = AddFirewallRule(rules, rule.get(), log);
    AppendLog(log, added ? "KS: global outbound block rule added"
                         : "KS: global outbound block rule skipped");
    return added;
}

void AddMarkerRule(FirewallPolicy& rules, const std::string& mode, std::string* log)
{
    // The marker is an allow rule toward a documentation address with the mode in its description;
    // QueryKillSwitchActive checks only that it exists.
    auto rule = MakeAllowRule(rules, kMarker);
    if (!rule)
        return;
    rule->setDescription("Velmo KS mode=" + mode);
    rule->setRemoteAddresses(kMarkerAddress);
    if (!AddFirewallRule(rules, rule.get(), log))
        AppendLog(log, "KS: marker rule skipped (mode=" + mode + ")");
}

} // namespace velmo::killswitch
