/*
 * Checks, without a kernel, how a firewall model becomes nftables JSON commands and how that model
 * is stored in and read back from a table listing. `NftablesTransaction` takes a state, settings
 * and the handle of a previously read table, and returns the whole command list. The helpers here
 * pick out the filter chain's rules after the loopback rule and the chain's policy.
 * `EncodeNftablesModel` splits the state into comment-sized chunks, and `DecodeNftablesModel`
 * rebuilds it from a listing shaped like `nft -j` output. `NftablesTakes` and `NftablesTakesRule`
 * decide which rule values the backend accepts at all.
 */
#include "firewall_values.h"
#include "nftables_model.h"
#include "nftables_ruleset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>

namespace velmo::killswitch {
namespace {

using nlohmann::json;

// An OpenVPN program path. With a group set, its rules render as a match on the socket group.
constexpr char kOpenVpnPath[] = "/usr/sbin/openvpn";
constexpr unsigned kOpenVpnGroup = 4242;

// An enabled outbound rule with every other field at its default. Left unchanged, it renders as a
// bare accept, as in the "every protocol to everything" case.
FirewallRuleRecord outbound(const std::string& name, FirewallAction action)
{
    FirewallRuleRecord rule;
    rule.name = name;
    rule.direction = FirewallDirection::Outbound;
    rule.action = action;
    rule.enabled = true;
    return rule;
}

NftablesSettings withGroup()
{
    NftablesSettings settings;
    settings.openVpnGroup = kOpenVpnGroup;
    return settings;
}

// `at` throws when a key is missing, so callers check the command's shape first with `isRuleOf`.
const json& addedRule(const json& command)
{
    return command.at("add").at("rule");
}

// True only for "add rule" commands in the given chain. Creates, deletes and chain adds are
// skipped.
bool isRuleOf(const json& command, const std::string& chain)
{
    return command.contains("add") && command["add"].contains("rule") &&
           addedRule(command).at("chain") == chain;
}

// The statements of the filter chain's rules after the loopback rule, in order.
std::vector<json> filterRules(const json& commands)
{
    // The loopback rule is recognised by its comment, so tests count only the rules that come from
    // the model.
    std::vector<json> rules;
    for (const auto& command : commands) {
        if (isRuleOf(command, kNftablesFilterChain) &&
            addedRule(command).value("comment", "") != "loopback")
            rules.push_back(addedRule(command).at("expr"));
    }
    return rules;
}

// Gives "no chain" when the transaction adds no filter chain, for example when it is empty.
std::string chainPolicy(const json& commands)
{
    for (const auto& command : commands) {
        if (command.contains("add") && command["add"].contains("chain") &&
            command["add"]["chain"].at("name") == kNftablesFilterChain)
            return command["add"]["chain"].at("policy");
    }
    return "no chain";
}

// No handle is passed, so no table was read and no delete command comes first.
std::vector<json> rulesFor(const FirewallRuleRecord& rule, const NftablesSettings& settings)
{
    FirewallState state;
    state.rules = {rule};
    return filterRules(NftablesTransaction(state, settings, std::nullopt));
}

// The last rule of a blocking chain drops what it reaches, as its policy does: the kernel gives a
// chain that a transaction adds its drop policy only as it commits, after the old table is gone.
TEST(NftablesRulesetTest, TableAcceptsLoopbackThenDropsBlockedThenAcceptsAllowedThenDropsTheRest)
{
    // Block rules come before allow rules, whatever their order in the state: "Block all" is at 3
    // and "Allow one" at 4. Disabled rules are left out. Then the closing drop follows, then the
    // model chain, which has no hook and so never filters. The table is made with "create", which
    // nftables refuses when the table already exists.
    FirewallState state;
    for (auto& profile : state.profiles)
        profile.defaultOutboundAction = FirewallAction::Block;
    auto allowed = outbound("Allow one", FirewallAction::Allow);
    allowed.remoteAddresses = "198.51.100.7";
    auto disabled = outbound("Allow disabled", FirewallAction::Allow);
    disabled.enabled = false;
    state.rules = {allowed, outbound("Block all", FirewallAction::Block), disabled};

    const auto commands = NftablesTransaction(state, {}, std::nullopt);

    EXPECT_EQ(commands.at(0),
              json::parse(R"({"create":{"table":{"family":"inet","name":"velmovpn"}}})"));
    EXPECT_EQ(commands.at(1), json::parse(R"({"add":{"chain":{"family":"inet","table":"velmovpn",
        "name":"output","type":"filter","hook":"output","prio":0,"policy":"drop"}}})"));
    EXPECT_EQ(addedRule(commands.at(2)), json::parse(R"({"family":"inet","table":"velmovpn",
        "chain":"output","comment":"loopback","expr":[
        {"match":{"op":"==","left":{"meta":{"key":"oifname"}},"right":"lo"}},{"accept":null}]})"));
    EXPECT_EQ(addedRule(commands.at(3)).at("comment"), "Block all");
    EXPECT_EQ(addedRule(commands.at(3)).at("expr"), json::parse(R"([{"drop":null}])"));
    EXPECT_EQ(addedRule(commands.at(4)).at("comment"), "Allow one");
    EXPECT_EQ(addedRule(commands.at(4)).at("expr"), json::parse(R"([
        {"match":{"op":"==","left":{"payload":{"protocol":"ip","field":"daddr"}},
         "right":"198.51.100.7"}},{"accept":null}])"));
    EXPECT_EQ(addedRule(commands.at(5)), json::parse(R"({"family":"inet","table":"velmovpn",
        "chain":"output","comment":"default outbound action","expr":[{"drop":null}]})"));
    EXPECT_EQ(
        commands.at(6),
        json::parse(R"({"add":{"chain":{"family":"inet","table":"velmovpn","name":"model"}}})"));
    // Everything after the model chain is a model rule, which carries the encoded state.
    for (std::size_t i = 7; i < commands.size(); ++i)
        EXPECT_TRUE(isRuleOf(commands.at(i), kNftablesModelChain)) << commands.at(i);
}

// Each case makes one allow rule and checks the exact list of rules it renders. For example, ports
// "443,80,81-90,85" sort and merge: 80 meets 81-90 and 85 lies inside it, giving {80-90, 443}.
// Addresses of the two families need separate rules, one on the ip payload and one on ip6. Each
// interface also gets its own rule, with a star escaped so it matches only a literal star.
TEST(NftablesRulesetTest, EachValueBecomesItsMatch)
{
    struct Case {
        const char* name;
        std::function<void(FirewallRuleRecord&)> change;
        const char* expected;
    };
    const Case cases[] = {
        {"one port",
         [](auto& rule) {
             rule.protocol = kProtocolUdp;
             rule.remotePorts = "53";
         },
         R"([[{"match":{"op":"==","left":{"payload":{"protocol":"udp","field":"dport"}},
              "right":53}},{"accept":null}]])"},
        {"ports and ranges, joined where they meet",
         [](auto& rule) {
             rule.protocol = kProtocolTcp;
             rule.remotePorts = "443,80,81-90,85";
         },
         R"([[{"match":{"op":"==","left":{"payload":{"protocol":"tcp","field":"dport"}},
              "right":{"set":[{"range":[80,90]},443]}}},{"accept":null}]])"},
        {"a protocol without ports", [](auto& rule) { rule.protocol = 47; },
         R"([[{"match":{"op":"==","left":{"meta":{"key":"l4proto"}},"right":47}},
              {"accept":null}]])"},
        {"addresses of both families, repeats and overlaps joined",
         [](auto& rule) { rule.remoteAddresses = "10.0.0.1,10.0.0.1,::1,10.0.0.2-10.0.0.9"; },
         R"([[{"match":{"op":"==","left":{"payload":{"protocol":"ip","field":"daddr"}},
              "right":{"range":["10.0.0.1","10.0.0.9"]}}},{"accept":null}],
             [{"match":{"op":"==","left":{"payload":{"protocol":"ip6","field":"daddr"}},
              "right":"::1"}},{"accept":null}]])"},
        {"two interfaces, a star taken literally",
         [](auto& rule) {
             rule.interfaces = {"eth0", "wl*"};
         },
         R"([[{"match":{"op":"==","left":{"meta":{"key":"oifname"}},"right":"eth0"}},
              {"accept":null}],
             [{"match":{"op":"==","left":{"meta":{"key":"oifname"}},"right":"wl\\*"}},
              {"accept":null}]])"},
        {"the DNS service by its port",
         [](auto& rule) {
             rule.service = kDnsService;
             rule.protocol = kProtocolUdp;
             rule.remotePorts = "53";
         },
         R"([[{"match":{"op":"==","left":{"payload":{"protocol":"udp","field":"dport"}},
              "right":53}},{"accept":null}]])"},
        {"OpenVPN by its group", [](auto& rule) { rule.program = kOpenVpnPath; },
         R"([[{"match":{"op":"==","left":{"meta":{"key":"skgid"}},"right":4242}},
              {"accept":null}]])"},
        {"remote access devices", [](auto& rule) { rule.interfaceTypes = "RemoteAccess"; },
         R"([[{"match":{"op":"==","left":{"meta":{"key":"oiftype"}},"right":{"set":[512,65534]}}},
              {"accept":null}]])"},
        {"every protocol to everything", [](auto&) {}, R"([[{"accept":null}]])"},
    };
    for (const auto& testCase : cases) {
        auto rule = outbound("rule", FirewallAction::Allow);
        testCase.change(rule);
        EXPECT_EQ(json(rulesFor(rule, withGroup())), json::parse(testCase.expected))
            << testCase.name;
    }
}

// A rule that would match more traffic than asked is not rendered at all. A block rule of a single
// profile is still rendered, because enforcing it for every profile only stops more traffic. An
// allow rule of a single profile is not, because it would let more through. An interface name of
// 16 characters is too long, since Linux interface names hold at most 15 characters.
TEST(NftablesRulesetTest, RulesItCannotEnforceExactlyAreLeftOutNeverWidened)
{
    struct Case {
        const char* name;
        std::function<void(FirewallRuleRecord&)> change;
        FirewallAction action;
        bool rendered;
    };
    const Case cases[] = {
        {"a program without a socket owner",
         [](auto& rule) { rule.program = "/opt/VelmoVPN/velmovpn"; }, FirewallAction::Allow, false},
        {"a service other than DNS", [](auto& rule) { rule.service = "Other"; },
         FirewallAction::Allow, false},
        {"a disabled rule", [](auto& rule) { rule.enabled = false; }, FirewallAction::Block, false},
        {"an inbound rule", [](auto& rule) { rule.direction = FirewallDirection::Inbound; },
         FirewallAction::Block, false},
        {"LAN interfaces only", [](auto& rule) { rule.interfaceTypes = "Lan"; },
         FirewallAction::Allow, false},
        {"an interface name longer than Linux allows",
         [](auto& rule) { rule.interfaces = {"sixteen-letters!"}; }, FirewallAction::Block, false},
        {"unreadable addresses", [](auto& rule) { rule.remoteAddresses = "10.0.0.300"; },
         FirewallAction::Allow, false},
        {"ports on a rule of every protocol", [](auto& rule) { rule.remotePorts = "53"; },
         FirewallAction::Allow, false},
        {"an allow rule of one profile", [](auto& rule) { rule.profiles = 4; },
         FirewallAction::Allow, false},
        {"a block rule of one profile", [](auto& rule) { rule.profiles = 4; },
         FirewallAction::Block, true},
    };
    for (const auto& testCase : cases) {
        auto rule = outbound("rule", testCase.action);
        testCase.change(rule);
        EXPECT_EQ(rulesFor(rule, {}).size(), testCase.rendered ? 1u : 0u) << testCase.name;
    }
}

// Without a group the OpenVPN rule is neither taken nor rendered. The socket group is given for an
// OpenVPN path other than the constant above as well, but not for the VPN client's own program.
TEST(NftablesRulesetTest, OpenVpnRulesNeedTheGroupSetting)
{
    auto rule = outbound("Allow OpenVPN", FirewallAction::Allow);
    rule.program = kOpenVpnPath;
    EXPECT_TRUE(rulesFor(rule, {}).empty());
    EXPECT_FALSE(NftablesTakesRule(rule, {}));
    EXPECT_TRUE(NftablesTakesRule(rule, withGroup()));
    EXPECT_EQ(NftablesSocketGroup("/opt/fallback/openvpn", withGroup()), kOpenVpnGroup);
    EXPECT_EQ(NftablesSocketGroup("/opt/VelmoVPN/velmovpn", withGroup()), std::nullopt);
}

// Each profile pair is {on, default action}. The chain drops when any profile that is on blocks.
// When every profile is off, no filter rules are rendered at all and the policy is accept.
TEST(NftablesRulesetTest, ProfilesCollapseToOneDefault)
{
    struct Case {
        const char* name;
        std::array<FirewallProfileState, 3> profiles;
        const char* policy;
        bool filtering;
    };
    const auto allow = FirewallAction::Allow;
    const auto block = FirewallAction::Block;
    const Case cases[] = {
        {"all allow", {{{true, allow}, {true, allow}, {true, allow}}}, "accept", true},
        {"one blocks", {{{true, allow}, {true, allow}, {true, block}}}, "drop", true},
        {"only an off profile blocks",
         {{{false, block}, {true, allow}, {true, allow}}},
         "accept",
         true},
        {"all off", {{{false, block}, {false, block}, {false, block}}}, "accept", false},
    };
    for (const auto& testCase : cases) {
        FirewallState state;
        state.profiles = testCase.profiles;
        state.rules = {outbound("Block all", FirewallAction::Block)};
        const auto commands = NftablesTransaction(state, {}, std::nullopt);
        EXPECT_EQ(chainPolicy(commands), testCase.policy) << testCase.name;
        const auto rules = filterRules(commands);
        // The "Block all" rule, and when the chain blocks, its closing drop.
        const std::size_t blocking = std::string_view(testCase.policy) == "drop" ? 1 : 0;
        EXPECT_EQ(rules.size(), testCase.filtering ? 1 + blocking : 0u) << testCase.name;
        if (blocking) {
            EXPECT_EQ(rules.back(), json::parse(R"([{"drop":null}])")) << testCase.name;
        }
    }
}

TEST(NftablesRulesetTest, ReplacingDeletesTheTableThatWasReadAndAFreshFirewallLeavesNone)
{
    // With a read handle and an empty state, only that table is deleted. With no handle and an
    // empty state, there is nothing to do.
    const auto deleteRead = json::parse(R"({"delete":{"table":{"family":"inet","handle":7}}})");
    EXPECT_EQ(NftablesTransaction(FirewallState{}, {}, 7), json::array({deleteRead}));
    EXPECT_EQ(NftablesTransaction(FirewallState{}, {}, std::nullopt), json::array());

    FirewallState state;
    state.rules = {outbound("Block all", FirewallAction::Block)};
    // When a table was read, it is deleted by its handle and the new one is made with "add", not
    // "create".
    const auto commands = NftablesTransaction(state, {}, 7);
    EXPECT_EQ(commands.at(0), deleteRead);
    EXPECT_EQ(commands.at(1),
              json::parse(R"({"add":{"table":{"family":"inet","name":"velmovpn"}}})"));
}

// Wraps the items the way an nftables JSON listing does: a metainfo entry first, then tables and
// rules.
json listing(const std::vector<json>& items)
{
    json list = json::array({json::parse(R"({"metainfo":{"version":"1.0.6"}})")});
    for (const auto& item : items)
        list.push_back(item);
    return {{"nftables", list}};
}

// Every model rule gets the same handle and a no-op statement, and the data rides in the comment.
json modelRule(const std::string& table, const std::string& chain, const std::string& comment)
{
    return {{"rule",
             {{"family", "inet"},
              {"table", table},
              {"chain", chain},
              {"handle", 3},
              {"expr", json::array({{{"continue", nullptr}}})},
              {"comment", comment}}}};
}

// The state includes quotes, backslashes and non-ASCII text. Each chunk must be printable ASCII
// and no longer than `kNftablesModelChunk`. The decoder must ignore a model chain in another table
// and rules in the table's output chain. It must also take the handle, 9 here, from the named
// table.
TEST(NftablesModelTest, ModelRoundTripsThroughTheTableListing)
{
    FirewallState state;
    state.profile(FirewallProfile::Private).defaultOutboundAction = FirewallAction::Block;
    auto rule = outbound("VelmoVPN Kill Switch - Block Interface", FirewallAction::Block);
    rule.remoteAddresses = AddressListExcept({"203.0.113.5", "2001:db8::5"});
    rule.interfaces = {"Wi-Fi Zürich"};
    rule.description = "quote \" and backslash \\ and ☂";
    state.rules = {rule, outbound("Second", FirewallAction::Allow)};

    const auto chunks = EncodeNftablesModel(state);
    ASSERT_GT(chunks.size(), 1u);
    std::vector<json> items = {
        json::parse(R"({"table":{"family":"inet","name":"filter","handle":2}})"),
        modelRule("filter", "model", "not ours"),
        json::parse(R"({"table":{"family":"inet","name":"velmovpn","handle":9}})"),
        modelRule("velmovpn", "output", "Second"),
    };
    for (const auto& chunk : chunks) {
        EXPECT_LE(chunk.size(), kNftablesModelChunk);
        EXPECT_TRUE(std::all_of(chunk.begin(), chunk.end(),
                                [](unsigned char c) { return c >= 0x20 && c < 0x7F; }));
        items.push_back(modelRule("velmovpn", "model", chunk));
    }

    const auto snapshot = DecodeNftablesModel(listing(items), "velmovpn");
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->handle, 9u);
    EXPECT_EQ(snapshot->state, state);
}

// An empty state still encodes to at least one chunk. Otherwise `damaged` would hold nothing, and
// `withTable` would equal the table-only listing that must fail. A model missing its last chunk, a
// listing without the table, and a non-array listing all decode to nothing.
TEST(NftablesModelTest, TableWithoutAReadableModelHasNone)
{
    const auto table = json::parse(R"({"table":{"family":"inet","name":"velmovpn","handle":9}})");
    std::vector<json> model;
    for (const auto& chunk : EncodeNftablesModel(FirewallState{}))
        model.push_back(modelRule("velmovpn", "model", chunk));
    auto withTable = model;
    withTable.insert(withTable.begin(), table);
    auto damaged = withTable;
    damaged.pop_back();

    EXPECT_TRUE(DecodeNftablesModel(listing(withTable), "velmovpn"));
    EXPECT_FALSE(DecodeNftablesModel(listing(model), "velmovpn")) << "no table";
    EXPECT_FALSE(DecodeNftablesModel(listing({table}), "velmovpn")) << "no model";
    EXPECT_FALSE(DecodeNftablesModel(listing(damaged), "velmovpn")) << "a model cut short";
    EXPECT_FALSE(DecodeNftablesModel(json::parse(R"({"nftables":"odd"})"), "velmovpn"));
}

// Checks whether the backend accepts a single value for a property. It takes OpenVPN's program
// with the group, DNS, interface names up to 15 characters with a star, RemoteAccess types and
// address prefixes. It refuses an inbound direction, other programs and services, a name of 17
// characters, one with a byte outside ASCII, and other interface types.
TEST(NftablesRulesetTest, TakesOnlyValuesItCanEnforce)
{
    struct Case {
        RuleProperty property;
        std::function<void(FirewallRuleRecord&)> change;
        bool taken;
    };
    const Case cases[] = {
        {RuleProperty::Direction, [](auto& rule) { rule.direction = FirewallDirection::Inbound; },
         false},
        {RuleProperty::Program, [](auto& rule) { rule.program = kOpenVpnPath; }, true},
        {RuleProperty::Program, [](auto& rule) { rule.program = "/usr/bin/browser"; }, false},
        {RuleProperty::Service, [](auto& rule) { rule.service = kDnsService; }, true},
        {RuleProperty::Service, [](auto& rule) { rule.service = "W32Time"; }, false},
        {RuleProperty::Interfaces,
         [](auto& rule) {
             rule.interfaces = {"enp0s31f6", "wg*"};
         },
         true},
        {RuleProperty::Interfaces, [](auto& rule) { rule.interfaces = {"a-very-long-name0"}; },
         false},
        {RuleProperty::Interfaces, [](auto& rule) { rule.interfaces = {"bad\xff"}; }, false},
        {RuleProperty::InterfaceTypes, [](auto& rule) { rule.interfaceTypes = "RemoteAccess"; },
         true},
        {RuleProperty::InterfaceTypes, [](auto& rule) { rule.interfaceTypes = "Wireless"; }, false},
        {RuleProperty::RemoteAddresses, [](auto& rule) { rule.remoteAddresses = "10.0.0.0/8"; },
         true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto rule = outbound("rule", FirewallAction::Allow);
        cases[i].change(rule);
        EXPECT_EQ(NftablesTakes(cases[i].property, rule, withGroup()), cases[i].taken)
            << "case " << i << ": " << RulePropertyName(cases[i].property);
    }
}

} // namespace
} // namespace velmo::killswitch
