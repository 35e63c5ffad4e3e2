/*
 * Tests WouldAllow, which decides whether an outbound packet passes a FirewallState made of
 * profiles and rules, and the helpers that build and parse address lists. outbound() makes a
 * named, enabled outbound rule with no conditions. packet() makes a TCP packet from a fixed
 * program on eth0 to the given address, on port 443 by default. Each test adds one condition or
 * rule at a time and checks the verdict after each step.
 */
#include "firewall_evaluator.h"
#include "firewall_values.h"

#include <gtest/gtest.h>

namespace velmo::killswitch {
namespace {

FirewallRuleRecord outbound(FirewallAction action)
{
    FirewallRuleRecord rule;
    rule.name = "r";
    rule.direction = FirewallDirection::Outbound;
    rule.action = action;
    rule.enabled = true;
    return rule;
}

FirewallPacket packet(const std::string& address, int port = 443)
{
    FirewallPacket result;
    result.program = "/usr/bin/browser";
    result.protocol = kProtocolTcp;
    result.remoteAddress = address;
    result.remotePort = port;
    result.interfaceName = "eth0";
    return result;
}

TEST(FirewallEvaluatorTest, ABlockRuleBeatsAllowRulesWhichBeatTheDefault)
{
    // With the default outbound action set to Block on every profile and no rules, nothing leaves.
    FirewallState state;
    for (auto& profile : state.profiles)
        profile.defaultOutboundAction = FirewallAction::Block;
    EXPECT_FALSE(WouldAllow(state, packet("198.51.100.1")));

    auto allow = outbound(FirewallAction::Allow);
    allow.remoteAddresses = "198.51.100.0/24";
    state.rules.push_back(allow);
    EXPECT_TRUE(WouldAllow(state, packet("198.51.100.1")));
    EXPECT_FALSE(WouldAllow(state, packet("198.51.101.1")));

    // A block bound to eth0 overrides the allow for the same packet, but the same packet on tun0
    // misses the block and the allow applies.
    auto block = outbound(FirewallAction::Block);
    block.interfaces = {"eth0"};
    state.rules.push_back(block);
    EXPECT_FALSE(WouldAllow(state, packet("198.51.100.1")));
    auto viaTunnel = packet("198.51.100.1");
    viaTunnel.interfaceName = "tun0";
    EXPECT_TRUE(WouldAllow(state, viaTunnel));

    // Turning off the Public profile lets through a packet that no rule allows and the default
    // would block.
    state.profile(FirewallProfile::Public).enabled = false;
    EXPECT_TRUE(WouldAllow(state, packet("198.51.101.1"))) << "a profile without firewall";
}

TEST(FirewallEvaluatorTest, ARuleMatchesOnlyOnEveryConditionItSets)
{
    // Every condition is set, except that an empty service sets none; profiles holds Public alone.
    auto rule = outbound(FirewallAction::Block);
    rule.program = "/usr/sbin/openvpn";
    rule.service = "";
    rule.protocol = kProtocolUdp;
    rule.remotePorts = "1194";
    rule.remoteAddresses = "203.0.113.5";
    rule.interfaceTypes = "Lan";
    rule.profiles = static_cast<int>(FirewallProfile::Public);
    FirewallState state{{}, {rule}};

    FirewallPacket match = packet("203.0.113.5", 1194);
    match.program = "/usr/sbin/openvpn";
    match.protocol = kProtocolUdp;
    // All conditions match, so the rule blocks the packet. Each change below breaks exactly one
    // condition, the rule no longer matches, and the packet is allowed.
    EXPECT_FALSE(WouldAllow(state, match));

    struct Change {
        const char* what;
        void (*apply)(FirewallPacket&);
    };
    const Change changes[] = {
        {"program", [](FirewallPacket& p) { p.program = "/usr/bin/other"; }},
        {"protocol", [](FirewallPacket& p) { p.protocol = kProtocolTcp; }},
        {"port", [](FirewallPacket& p) { p.remotePort = 1195; }},
        {"address", [](FirewallPacket& p) { p.remoteAddress = "203.0.113.6"; }},
        {"interface type", [](FirewallPacket& p) { p.interfaceType = "Wireless"; }},
        {"profile", [](FirewallPacket& p) { p.profile = FirewallProfile::Domain; }},
    };
    for (const auto& change : changes) {
        auto other = match;
        change.apply(other);
        EXPECT_TRUE(WouldAllow(state, other)) << change.what;
    }
    // A disabled rule no longer blocks even a packet that matches it fully.
    state.rules[0].enabled = false;
    EXPECT_TRUE(WouldAllow(state, match)) << "a disabled rule";
}

TEST(FirewallValuesTest, AddressesExceptTheServerCoverEverythingElse)
{
    const auto text = AddressListExcept({"203.0.113.5", "2001:db8::1", "203.0.113.5"});
    EXPECT_EQ(text, "0.0.0.0-203.0.113.4,203.0.113.6-255.255.255.255,"
                    "::-2001:db8::,2001:db8::2-ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
    const auto ranges = ParseAddressList(text);
    ASSERT_TRUE(ranges);
    auto covered = [&](const std::string& address) {
        const auto parsed = ParseIpAddress(address);
        for (const auto& range : *ranges) {
            if (range.contains(*parsed))
                return true;
        }
        return false;
    };
    for (const auto* address : {"0.0.0.0", "203.0.113.4", "203.0.113.6", "255.255.255.255",
                                "::", "2001:db8::", "2001:db8::2", "::ffff:203.0.113.5"})
        EXPECT_TRUE(covered(address)) << address;
    EXPECT_FALSE(covered("203.0.113.5"));
    EXPECT_FALSE(covered("2001:db8::1"));

    EXPECT_EQ(AddressListExcept({"0.0.0.0", "255.255.255.255"}),
              "0.0.0.1-255.255.255.254,::-ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
}

} // namespace
} // namespace velmo::killswitch
