/*
 * Tests each function that adds one group of kill switch firewall rules: loopback and DNS,
 * handshake, VPN route, app, VPN interface, per-adapter block, global block and marker. Each test
 * calls a group adder on a policy opened in the fixture's constructor, optionally injects refusals
 * of whole rules or single properties, and checks the resulting rule names, their fields and the
 * log lines. Between cases in one test, RemoveKillSwitchRules with the rule prefix clears the kill
 * switch rules so each case starts empty. The expected logs show which failures add a
 * group-specific line after the generic "failed to add firewall rule" one.
 */
#include "firewall_rule_primitives.h"
#include "kill_switch_fixture.h"
#include "kill_switch_rule_groups.h"

namespace velmo::killswitch {
namespace {

class RuleGroupsTest : public KillSwitchFixture {
protected:
    // The policy is opened once per test; faults set after construction still affect its calls, as
    // the tests below rely on.
    RuleGroupsTest() : policy(openPolicy()) {}

    // Wraps AddHandshakeRules with the fixture platform and log; an empty openVpn drops the
    // program-bound variant.
    void handshake(const std::vector<std::string>& addresses, int port, const std::string& proto,
                   const std::string& openVpn = kOpenVpn)
    {
        AddHandshakeRules(platform(), *policy, addresses, port, proto, openVpn, &log);
    }

    // Replaces any earlier faults with a set that refuses adds of the named rules; kAnyRule
    // refuses every add.
    void refuseAdd(std::set<std::string> names)
    {
        FirewallStoreFaults faults;
        faults.refuseAdd = std::move(names);
        setFaults(faults);
    }

    std::unique_ptr<FirewallPolicy> policy;
    std::string log;
};

TEST_F(RuleGroupsTest, LoopbackAndDnsRulesCarryTheirAddressesServiceAndPorts)
{
    AddLoopbackAndDnsRules(*policy, &log);
    EXPECT_EQ(ruleNames(),
              (std::vector<std::string>{"Allow Loopback (IPv4)", "Allow Loopback (IPv6)",
                                        "Allow DNS (UDP)", "Allow DNS (TCP)"}));
    EXPECT_EQ(rule("Allow Loopback (IPv4)").remoteAddresses, "127.0.0.1");
    EXPECT_EQ(rule("Allow Loopback (IPv6)").remoteAddresses, "::1");
    const auto dns = rule("Allow DNS (UDP)");
    EXPECT_EQ(dns.service, "Dnscache");
    EXPECT_EQ(dns.protocol, kProtocolUdp);
    EXPECT_EQ(dns.remotePorts, "53");
    EXPECT_EQ(rule("Allow DNS (TCP)").protocol, kProtocolTcp);
    // Successful adds write nothing to the log.
    EXPECT_EQ(log, "");
}

TEST_F(RuleGroupsTest, FailedLoopbackAndDnsAddsAddTheirOwnLinesWhereTheyHaveOne)
{
    refuseAdd({FirewallStoreFaults::kAnyRule});
    AddLoopbackAndDnsRules(*policy, &log);
    // Every refused add writes the generic line; only the IPv6 loopback and DNS UDP failures
    // follow it with their own skipped line.
    EXPECT_EQ(lines(log), (std::vector<std::string>{
                              "KS: failed to add firewall rule",
                              "KS: failed to add firewall rule",
                              "KS: IPv6 loopback allow rule skipped",
                              "KS: failed to add firewall rule",
                              "KS: DNS service allow rules skipped",
                              "KS: failed to add firewall rule",
                          }));
    EXPECT_TRUE(state().rules.empty());
}

TEST_F(RuleGroupsTest, HandshakeRulesFollowTheProtocolText)
{
    struct Case {
        const char* proto;
        std::vector<std::string> names;
        std::vector<int> protocols;
    };
    // Protocol text is matched without regard to case but is not trimmed: "TCP" gives one TCP
    // pair, while "tcp " and "" are not recognised and give a UDP and a TCP rule for each variant,
    // UDP first.
    const Case cases[] = {
        {"TCP", {"Allow OpenVPN Handshake", "Allow VPN Handshake"}, {6, 6}},
        {"udp", {"Allow OpenVPN Handshake", "Allow VPN Handshake"}, {17, 17}},
        {"tcp ",
         {"Allow OpenVPN Handshake (UDP)", "Allow OpenVPN Handshake (TCP)",
          "Allow VPN Handshake (UDP)", "Allow VPN Handshake (TCP)"},
         {17, 6, 17, 6}},
        {"",
         {"Allow OpenVPN Handshake (UDP)", "Allow OpenVPN Handshake (TCP)",
          "Allow VPN Handshake (UDP)", "Allow VPN Handshake (TCP)"},
         {17, 6, 17, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proto);
        // Clears the previous case's rules so the names compare from empty.
        RemoveKillSwitchRules(*policy, kRulePrefix, false);
        handshake({kServer, "2001:db8::5"}, 443, c.proto);
        EXPECT_EQ(ruleNames(), c.names);
        const auto rules = state().rules;
        // Bounding by both sizes keeps indexing in range if the rule count is wrong; the name
        // check above already reports that case.
        for (std::size_t i = 0; i < rules.size() && i < c.protocols.size(); ++i) {
            // 6 and 17 are the IP protocol numbers for TCP and UDP.
            EXPECT_EQ(rules[i].protocol, c.protocols[i]);
            EXPECT_EQ(rules[i].remotePorts, "443");
            // The IPv4 and IPv6 addresses go into one rule, joined by a comma.
            EXPECT_EQ(rules[i].remoteAddresses, "203.0.113.5,2001:db8::5");
            // Only the OpenVPN variants are bound to a program.
            EXPECT_EQ(rules[i].program,
                      rules[i].name.find("OpenVPN") != std::string::npos ? kOpenVpn : "");
        }
    }
    EXPECT_EQ(log, "");
}

TEST_F(RuleGroupsTest, HandshakePortsBelowOneMean1194AndAboveTheRangeMakeNoRule)
{
    // A port of zero or below becomes 1194; with an empty OpenVPN path only the generic rule is
    // made.
    for (const int port : {0, -5}) {
        RemoveKillSwitchRules(*policy, kRulePrefix, false);
        handshake({kServer}, port, "udp", "");
        EXPECT_EQ(ruleNames(), std::vector<std::string>{"Allow VPN Handshake"})
            << "no OpenVPN variant without its program";
        EXPECT_EQ(rule("Allow VPN Handshake").remotePorts, "1194");
    }
    RemoveKillSwitchRules(*policy, kRulePrefix, false);
    // 65536 is one past the highest port, so nothing is added and the reason is logged.
    handshake({kServer}, 65536, "udp");
    EXPECT_TRUE(state().rules.empty());
    EXPECT_EQ(log, "KS: handshake port 65536 out of range; handshake rules skipped");
    log.clear();
    // An empty address list adds nothing and logs nothing.
    handshake({}, 1194, "udp");
    EXPECT_TRUE(state().rules.empty());
    EXPECT_EQ(log, "");
}

TEST_F(RuleGroupsTest, RouteRulesAllowEveryProtocolToTheServerAndSaySoWhateverTheAdds)
{
    // Two rules: one bound to OpenVPN and one for any program, both to all given addresses.
    AddVpnRouteRules(platform(), *policy, {kServer, "198.51.100.7"}, kOpenVpn, &log);
    EXPECT_EQ(ruleNames(),
              (std::vector<std::string>{"Allow VPN Route (OpenVPN)", "Allow VPN Route"}));
    EXPECT_EQ(rule("Allow VPN Route (OpenVPN)").program, kOpenVpn);
    EXPECT_EQ(rule("Allow VPN Route").remoteAddresses, "203.0.113.5,198.51.100.7");
    EXPECT_EQ(log, "KS: VPN route exclusions added for 203.0.113.5,198.51.100.7");

    RemoveKillSwitchRules(*policy, kRulePrefix, false);
    refuseAdd({FirewallStoreFaults::kAnyRule});
    log.clear();
    // With a missing OpenVPN program only one add is attempted and it fails, yet the exclusion
    // line is still written, so that line does not prove the rules exist.
    AddVpnRouteRules(platform(), *policy, {kServer}, "/missing/openvpn", &log);
    EXPECT_EQ(lines(log), (std::vector<std::string>{
                              "KS: failed to add firewall rule",
                              "KS: VPN route exclusions added for 203.0.113.5",
                          }));
}

TEST_F(RuleGroupsTest, AppRulesAllowTheProgramAndItsServiceHostsOn443)
{
    AddAppAllowRules(platform(), *policy, kApp, &log);
    EXPECT_EQ(ruleNames(), (std::vector<std::string>{"Allow App", "Allow App Velmo Hosts"}));
    const auto hostsRule = rule("Allow App Velmo Hosts");
    EXPECT_EQ(hostsRule.program, kApp);
    // The hosts rule holds the addresses resolved for the service hosts, limited to the app over
    // TCP 443.
    EXPECT_EQ(hostsRule.remoteAddresses, "198.51.100.10,198.51.100.20");
    EXPECT_EQ(hostsRule.protocol, kProtocolTcp);
    EXPECT_EQ(hostsRule.remotePorts, "443");
    // The fixture records each resolved name; every service host must have been looked up.
    EXPECT_EQ(resolved, serviceHosts);
    EXPECT_EQ(log, "") << "a host without addresses writes nothing";

    RemoveKillSwitchRules(*policy, kRulePrefix, false);
    // With no host resolving to an address, only the program rule is made.
    hosts.clear();
    AddAppAllowRules(platform(), *policy, kApp, &log);
    EXPECT_EQ(ruleNames(), std::vector<std::string>{"Allow App"});

    RemoveKillSwitchRules(*policy, kRulePrefix, false);
    // A program path that does not exist adds no rule at all.
    AddAppAllowRules(platform(), *policy, "/missing/app", &log);
    EXPECT_TRUE(state().rules.empty());
}

TEST_F(RuleGroupsTest, AFailedAppRuleStopsBeforeTheHostsRule)
{
    // Refusing the program rule stops the group, so the hosts rule is never tried.
    refuseAdd({full("Allow App")});
    AddAppAllowRules(platform(), *policy, kApp, &log);
    EXPECT_TRUE(state().rules.empty());
    EXPECT_EQ(lines(log), (std::vector<std::string>{"KS: failed to add firewall rule",
                                                    "KS: app allow rule skipped"}));
}

TEST_F(RuleGroupsTest, VpnInterfaceRulesAllowRemoteAccessEachVpnAdapterAndOpenVpn)
{
    // tun1 has a description and wg0 has none; only tun1 gets a numbered interface rule and a log
    // line, wg0 neither.
    adapters.push_back({"tun1", "TUN device", AdapterKind::Other, false, false});
    adapters.push_back({"wg0", "", AdapterKind::Other, false, false});
    AddVpnInterfaceAllowRules(platform(), *policy, kOpenVpn, &log);
    EXPECT_EQ(ruleNames(),
              (std::vector<std::string>{"Allow VPN (RemoteAccess)", "Allow VPN Interface",
                                        "Allow VPN Interface 2", "Allow OpenVPN"}));
    // The first rule matches the RemoteAccess interface type, not a named adapter.
    EXPECT_EQ(rule("Allow VPN (RemoteAccess)").interfaceTypes, "RemoteAccess");
    // The fixture's TAP adapter comes first and takes the unnumbered name.
    EXPECT_EQ(rule("Allow VPN Interface").interfaces, std::vector<std::string>{"VelmoVPN-TAP"});
    EXPECT_EQ(rule("Allow OpenVPN").program, kOpenVpn);
    EXPECT_EQ(lines(log), (std::vector<std::string>{
                              "KS: allow outbound on interface 'VelmoVPN-TAP' (TAP device)",
                              "KS: allow outbound on interface 'tun1' (TUN device)",
                          }));
}

TEST_F(RuleGroupsTest, WithoutVpnAdaptersOrAUsableOpenVpnTheFallbacksAndAWarningRemain)
{
    // Only an Ethernet adapter is present, so no interface rule can be made and the warning is
    // logged.
    adapters = {{"eth0", "e1000e", AdapterKind::Ethernet, true, true}};
    // The given OpenVPN path is not among the existing files, so the rule takes the first fallback
    // that exists, here the second.
    files = {fallbackPaths[1]};
    FirewallStoreFaults faults;
    // The refused RemoteAccess rule logs its own skipped line but does not stop the rest of the
    // group.
    faults.refuseAdd = {full("Allow VPN (RemoteAccess)")};
    setFaults(faults);
    AddVpnInterfaceAllowRules(platform(), *policy, kOpenVpn, &log);
    EXPECT_EQ(ruleNames(), std::vector<std::string>{"Allow OpenVPN"});
    EXPECT_EQ(rule("Allow OpenVPN").program, fallbackPaths[1]);
    EXPECT_EQ(lines(log), (std::vector<std::string>{
                              "KS: failed to add firewall rule",
                              "KS: RemoteAccess allow rule skipped",
                              "KS: WARNING no TAP/VPN interface found for allow rules",
                          }));
}

TEST_F(RuleGroupsTest, AGivenOpenVpnWhoseRuleFailsStillLeadsToTheFirstWorkingFallback)
{
    adapters.clear();
    // The firewall takes programs by absolute path only.
    files = {"openvpn", fallbackPaths[1]};
    // The relative path exists but the store refuses it as a program, so the group logs the
    // refusal and moves on to a fallback.
    AddVpnInterfaceAllowRules(platform(), *policy, "openvpn", &log);
    EXPECT_EQ(ruleNames(), (std::vector<std::string>{"Allow VPN (RemoteAccess)", "Allow OpenVPN"}));
    EXPECT_EQ(rule("Allow OpenVPN").program, fallbackPaths[1]);
    // The warning precedes the refusal line, so the adapter rules are tried before the OpenVPN
    // rule.
    EXPECT_EQ(lines(log), (std::vector<std::string>{
                              "KS: WARNING no TAP/VPN interface found for allow rules",
                              "KS: firewall refused the program of 'VelmoVPN Kill Switch - "
                              "Allow OpenVPN'; rule not added",
                          }));

    RemoveKillSwitchRules(*policy, kRulePrefix, false);
    files = {fallbackPaths[0], fallbackPaths[1]};
    // With no given path the first existing fallback wins, and only one Allow OpenVPN rule is
    // added.
    AddVpnInterfaceAllowRules(platform(), *policy, "", &log);
    EXPECT_EQ(rule("Allow OpenVPN").program, fallbackPaths[0]);
    const auto names = ruleNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Allow OpenVPN"), 1);
}

TEST_F(RuleGroupsTest, BlockRulesAreNumberedByAdapterAndSkippedOnesKeepTheirNumber)
{
    adapters = {{"eth0", "e1000e", AdapterKind::Ethernet, true, true},
                {"eth1", "", AdapterKind::Ethernet, true, true},
                {"wlan0", "iwlwifi", AdapterKind::Wifi, true, true}};
    FirewallStoreFaults faults;
    // Block Interface 2 belongs to eth1; refusing its name leaves eth1 without a rule or log line,
    // while wlan0 keeps number 3.
    faults.refuseProperty = {{full("Block Interface 2"), RuleProperty::Name}};
    setFaults(faults);
    AddInterfaceBlockRules(platform(), *policy, {}, &log);
    EXPECT_EQ(ruleNames(), (std::vector<std::string>{"Block Interface", "Block Interface 3"}));
    EXPECT_EQ(rule("Block Interface 3").interfaces, std::vector<std::string>{"wlan0"});
    EXPECT_EQ(rule("Block Interface").action, FirewallAction::Block);
    // With no server addresses, the block covers every remote address.
    EXPECT_EQ(rule("Block Interface").remoteAddresses, "*");
    EXPECT_EQ(lines(log), (std::vector<std::string>{
                              "KS: block outbound on interface 'eth0' (e1000e)",
                              "KS: block outbound on interface 'wlan0' (iwlwifi)",
                          }));

    // A refused interface list on the only rule is reported by adapter name.
    faults.refuseProperty = {{full("Block Interface"), RuleProperty::Interfaces}};
    setFaults(faults);
    adapters = {{"eth1", "", AdapterKind::Ethernet, true, true}};
    log.clear();
    AddInterfaceBlockRules(platform(), *policy, {}, &log);
    EXPECT_EQ(log, "KS: interface block rule skipped for 'eth1'");
    adapters.clear();
    log.clear();
    // No adapters at all gives a warning and no rule.
    AddInterfaceBlockRules(platform(), *policy, {}, &log);
    EXPECT_EQ(log, "KS: WARNING no interfaces found for block rules");
}

TEST_F(RuleGroupsTest, BlockRulesSpareTheServerSoTheTunnelKeepsItsCarrier)
{
    AddInterfaceBlockRules(platform(), *policy, {kServer}, &log);
    EXPECT_EQ(rule("Block Interface").remoteAddresses,
              "0.0.0.0-203.0.113.4,203.0.113.6-255.255.255.255,"
              "::-ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");

    RemoveKillSwitchRules(*policy, kRulePrefix, false);
    FirewallStoreFaults faults;
    // Refusing the address list on the first rule drops that rule instead of leaving it to block
    // everything; the next adapter still gets Block Interface 2, keeping its number.
    faults.refuseProperty = {{full("Block Interface"), RuleProperty::RemoteAddresses}};
    setFaults(faults);
    log.clear();
    AddInterfaceBlockRules(platform(), *policy, {kServer}, &log);
    EXPECT_EQ(ruleNames(), std::vector<std::string>{"Block Interface 2"});
    EXPECT_EQ(lines(log)[0],
              "KS: firewall refused the remote addresses of 'VelmoVPN Kill Switch - Block "
              "Interface'; rule not added");
    EXPECT_EQ(lines(log)[1], "KS: interface block rule skipped for 'eth0'");
}

TEST_F(RuleGroupsTest, GlobalBlockAndMarkerRulesSayWhenTheyCannotBeAdded)
{
    // The global block reports success both by its return value and by a log line.
    EXPECT_TRUE(AddBlockAllOutboundRule(*policy, &log));
    AddMarkerRule(*policy, "strict", &log);
    // The marker is an allow rule that carries the mode in its description and is limited to one
    // remote address.
    EXPECT_EQ(rule("Marker").description, "Velmo KS mode=strict");
    EXPECT_EQ(rule("Marker").remoteAddresses, "192.0.2.254");
    EXPECT_EQ(rule("Marker").action, FirewallAction::Allow);
    EXPECT_EQ(log, "KS: global outbound block rule added");

    refuseAdd({FirewallStoreFaults::kAnyRule});
    log.clear();
    EXPECT_FALSE(AddBlockAllOutboundRule(*policy, &log));
    // Each refused add gives the generic line and then a group line; the marker's line names the
    // mode.
    AddMarkerRule(*policy, "connected", &log);
    EXPECT_EQ(lines(log), (std::vector<std::string>{
                              "KS: failed to add firewall rule",
                              "KS: global outbound block rule skipped",
                              "KS: failed to add firewall rule",
                              "KS: marker rule skipped (mode=connected)",
                          }));

    FirewallStoreFaults faults;
    // When the rule object itself cannot be created, both calls return without writing anything.
    faults.createRule = true;
    setFaults(faults);
    log.clear();
    EXPECT_FALSE(AddBlockAllOutboundRule(*policy, &log));
    AddMarkerRule(*policy, "strict", &log);
    EXPECT_EQ(log, "") << "a rule that cannot be made is left out silently";
}

TEST_F(RuleGroupsTest, AMarkerWhoseAddressIsRefusedIsNotAddedOpenToEverything)
{
    FirewallStoreFaults faults;
    // Without its address the marker would match every address, so a refused address drops the
    // whole rule.
    faults.refuseProperty = {{full("Marker"), RuleProperty::RemoteAddresses}};
    setFaults(faults);
    AddMarkerRule(*policy, "strict", &log);
    EXPECT_TRUE(state().rules.empty());
    EXPECT_EQ(lines(log), (std::vector<std::string>{
                              "KS: firewall refused the remote addresses of 'VelmoVPN Kill "
                              "Switch - Marker'; rule not added",
                              "KS: marker rule skipped (mode=strict)",
                          }));
}

} // namespace
} // namespace velmo::killswitch
