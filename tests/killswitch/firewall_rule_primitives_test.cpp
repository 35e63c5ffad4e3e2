/*
 * Tests the rule primitives the kill switch is built on: the log joiner, making and adding rules,
 * removing rules by name, binding rules to an interface, forcing the default outbound action to
 * Block, and opening the policy. The fixture opens a policy in its constructor. setFaults then
 * makes the store refuse chosen properties, adds, listings, default changes or opening, and each
 * test checks both the result and the exact log text.
 */
#include "firewall_rule_primitives.h"
#include "kill_switch_fixture.h"
#include "kill_switch_log.h"

namespace velmo::killswitch {
namespace {

class RulePrimitivesTest : public KillSwitchFixture {
protected:
    RulePrimitivesTest() : policy(openPolicy()) {}

    std::unique_ptr<FirewallPolicy> policy;
    std::string log;
};

// The separator goes only between lines, so there is no trailing newline, and a null log is
// accepted.
TEST(KillSwitchLogTest, LinesAreSeparatedBySingleLineFeeds)
{
    std::string log;
    AppendLog(&log, "KS: one");
    AppendLog(&log, "KS: two");
    EXPECT_EQ(log, "KS: one\nKS: two");
    AppendLog(nullptr, "KS: nowhere");
}

TEST_F(RulePrimitivesTest, MadeRulesAreEnabledOutboundForAllProfiles)
{
    // Allow and block rules share the same shape and differ only in their action.
    for (const auto action : {FirewallAction::Allow, FirewallAction::Block}) {
        auto rule = action == FirewallAction::Allow ? MakeAllowRule(*policy, "n")
                                                    : MakeBlockRule(*policy, "n");
        ASSERT_TRUE(rule);
        const auto& record = rule->rule().record();
        EXPECT_EQ(record.name, "n");
        EXPECT_EQ(record.direction, FirewallDirection::Outbound);
        EXPECT_EQ(record.action, action);
        EXPECT_TRUE(record.enabled);
        EXPECT_EQ(record.profiles, kAllProfiles);
        EXPECT_EQ(record.protocol, kProtocolAny);
    }
}

// A rule whose action or name the store refuses is not handed back at all, so a refused block can
// never act as an allow. Adding a null rule fails without writing to the log.
TEST_F(RulePrimitivesTest, ARuleTheFirewallCannotMakeAsAskedIsNone)
{
    FirewallStoreFaults faults;
    faults.refuseProperty = {{"n", RuleProperty::Action}};
    setFaults(faults);
    EXPECT_EQ(MakeBlockRule(*policy, "n"), nullptr) << "it would be an allow rule";
    faults.refuseProperty = {{"n", RuleProperty::Name}};
    setFaults(faults);
    EXPECT_EQ(MakeAllowRule(*policy, "n"), nullptr);
    faults = {};
    faults.createRule = true;
    setFaults(faults);
    EXPECT_EQ(MakeAllowRule(*policy, "n"), nullptr);
    EXPECT_FALSE(AddFirewallRule(*policy, nullptr, &log));
    EXPECT_EQ(log, "");
}

TEST_F(RulePrimitivesTest, ARefusedNarrowingPropertyKeepsTheRuleOutAndSaysWhich)
{
    // For each narrowing property in turn, a refusal would leave the rule broader than asked. The
    // add is refused and the log names that property.
    const RuleProperty narrowing[] = {RuleProperty::Program,         RuleProperty::Service,
                                      RuleProperty::Protocol,        RuleProperty::RemotePorts,
                                      RuleProperty::RemoteAddresses, RuleProperty::InterfaceTypes};
    for (const auto property : narrowing) {
        FirewallStoreFaults faults;
        faults.refuseProperty = {{"n", property}};
        setFaults(faults);
        auto rule = MakeAllowRule(*policy, "n");
        rule->setProgram("/p");
        rule->setService("s");
        rule->setProtocol(kProtocolTcp);
        rule->setRemotePorts("443");
        rule->setRemoteAddresses("10.0.0.1");
        rule->setInterfaceTypes("Lan");
        log.clear();
        EXPECT_FALSE(AddFirewallRule(*policy, rule.get(), &log));
        EXPECT_EQ(log, std::string("KS: firewall refused the ") + RulePropertyName(property) +
                           " of 'n'; rule not added");
    }
    EXPECT_TRUE(state().rules.empty());

    // A refused description still lets the rule be added.
    FirewallStoreFaults faults;
    faults.refuseProperty = {{"n", RuleProperty::Description}};
    setFaults(faults);
    auto described = MakeAllowRule(*policy, "n");
    described->setDescription("d");
    EXPECT_TRUE(AddFirewallRule(*policy, described.get(), &log)) << "a description narrows nothing";
}

// The failure line is added after the log's earlier content, with a newline between them.
TEST_F(RulePrimitivesTest, ARejectedAddIsToldInTheLog)
{
    FirewallStoreFaults faults;
    faults.refuseAdd = {"n"};
    setFaults(faults);
    auto rule = MakeAllowRule(*policy, "n");
    log = "KS: before";
    EXPECT_FALSE(AddFirewallRule(*policy, rule.get(), &log));
    EXPECT_EQ(log, "KS: before\nKS: failed to add firewall rule");
    EXPECT_FALSE(AddFirewallRule(*policy, rule.get(), nullptr)) << "no log, same answer";
}

TEST_F(RulePrimitivesTest, RemovalFindsRulesByExactPrefixAndOptionallyTheHandshakeWord)
{
    // With the handshake flag set, only prefixed names holding "Handshake" in that exact case are
    // removed, including both duplicate copies. The lower-case "handshake" and the unprefixed
    // "Other Handshake" stay. The second call, without the flag, removes every remaining prefixed
    // name.
    const std::vector<std::string> names = {
        full("Allow VPN Handshake (UDP)"),  full("Allow OpenVPN"),
        "VelmoVPN Kill Switch Legacy",      "velmovpn kill switch - Allow OpenVPN",
        full("Allow handshake lower case"), full("Allow OpenVPN Handshake"),
        full("Allow OpenVPN Handshake"),    "Other Handshake",
    };
    for (const auto& name : names)
        addForeignRule(name);

    RemoveKillSwitchRules(*policy, kRulePrefix, true);
    EXPECT_EQ(ruleNames(),
              (std::vector<std::string>{"Allow OpenVPN", "VelmoVPN Kill Switch Legacy",
                                        "velmovpn kill switch - Allow OpenVPN",
                                        "Allow handshake lower case", "Other Handshake"}));
    RemoveKillSwitchRules(*policy, kRulePrefix, false);
    EXPECT_EQ(ruleNames(), (std::vector<std::string>{"velmovpn kill switch - Allow OpenVPN",
                                                     "Other Handshake"}));
}

TEST_F(RulePrimitivesTest, WithoutARuleListingNothingIsRemovedOrFound)
{
    // Once listing fails, the block rule cannot be found and removal deletes nothing, so the one
    // rule is still there.
    addForeignRule(full("Block Interface 2"));
    EXPECT_TRUE(HasInterfaceBlockRule(*policy));
    FirewallStoreFaults faults;
    faults.listRules = true;
    setFaults(faults);
    RemoveKillSwitchRules(*policy, kRulePrefix, false);
    EXPECT_FALSE(HasInterfaceBlockRule(*policy));
    EXPECT_EQ(ruleNames().size(), 1u);
}

TEST_F(RulePrimitivesTest, BindingNeedsANameTheFirewallTakes)
{
    // An empty name and a null rule are refused, and a failed binding leaves the interfaces empty.
    auto rule = MakeAllowRule(*policy, "n");
    EXPECT_FALSE(SetRuleInterface(rule.get(), ""));
    EXPECT_TRUE(rule->rule().record().interfaces.empty());
    EXPECT_FALSE(SetRuleInterface(nullptr, "eth0"));
    EXPECT_TRUE(SetRuleInterface(rule.get(), "eth0"));
    EXPECT_EQ(rule->rule().record().interfaces, std::vector<std::string>{"eth0"});

    FirewallStoreFaults faults;
    faults.refuseProperty = {{"m", RuleProperty::Interfaces}};
    setFaults(faults);
    auto refused = MakeAllowRule(*policy, "m");
    EXPECT_FALSE(SetRuleInterface(refused.get(), "eth0"));
}

TEST_F(RulePrimitivesTest, TheBlockIsEnforcedOnAllProfilesOrGivenUpAfterThreeTries)
{
    // When the block holds on the first try, there is no pause and no log line.
    EXPECT_TRUE(EnforceOutboundBlock(*policy, platform().pause, &log));
    EXPECT_EQ(commonDefaultAction(), FirewallAction::Block);
    EXPECT_EQ(pauses, 0);
    EXPECT_EQ(log, "");

    // In one run Private refuses the change, in the other its read fails. Either way the function
    // pauses three times, gives up and logs one line, while the other profiles still end at Block.
    for (const bool readFails : {false, true}) {
        FirewallStoreFaults faults;
        (readFails ? faults.failDefaultOutboundRead
                   : faults.refuseDefaultOutboundAction) = {FirewallProfile::Private};
        // Faults are cleared first so every profile can be set to Allow, leaving the block
        // something to change.
        setFaults({});
        SetDefaultOutboundAction(*policy, FirewallAction::Allow);
        setFaults(faults);
        pauses = 0;
        log.clear();
        EXPECT_FALSE(EnforceOutboundBlock(*policy, platform().pause, &log));
        EXPECT_EQ(pauses, 3);
        EXPECT_EQ(log, "KS: DefaultOutboundAction is not Block on all profiles");
        EXPECT_EQ(defaultAction(FirewallProfile::Domain), FirewallAction::Block);
        EXPECT_EQ(defaultAction(FirewallProfile::Public), FirewallAction::Block);
    }
}

// A failure to start the store is logged as the COM line, and a failure to open it as the policy
// line. A null store is told the same way as a failure to start.
TEST_F(RulePrimitivesTest, OpeningFailuresAreToldAsTheBackEndsStartOrItsConfiguration)
{
    FirewallStoreFaults faults;
    faults.start = true;
    setFaults(faults);
    EXPECT_EQ(OpenFirewallPolicy(store.get(), &log), nullptr);
    EXPECT_EQ(log, "KS: COM init failed");
    faults = {};
    faults.open = true;
    setFaults(faults);
    log.clear();
    EXPECT_EQ(OpenFirewallPolicy(store.get(), &log), nullptr);
    EXPECT_EQ(log, "KS: failed to open Windows Firewall policy");
    log.clear();
    EXPECT_EQ(OpenFirewallPolicy(nullptr, &log), nullptr);
    EXPECT_EQ(log, "KS: COM init failed");
}

} // namespace
} // namespace velmo::killswitch
