/*
 * Builds the nftables transaction that replaces our table with one enforcing a FirewallState, and
 * decides which rule records the table can enforce. NftablesTransaction deletes the old table by
 * handle. Unless the state is the fresh one, it then adds the table and the filter chain on the
 * output hook. Each model rule in force gets one nft rule per pairing of address family and
 * interface. Last comes the model chain, whose rules carry the encoded state as comments.
 * NftablesTakesRule is checked both when a rule is added and again when it is turned into
 * statements.
 */
#include "nftables_ruleset.h"

#include "firewall_values.h"
#include "nftables_model.h"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

namespace velmo::killswitch {

namespace {

using nlohmann::json;
using Statements = std::vector<json>;

// The low three bits hold the profiles; a rule's profile bits are cut to these.
constexpr int kEveryProfile = 7;
// Kernel device types: ARPHRD_PPP, and ARPHRD_NONE of tun and WireGuard devices.
constexpr int kDeviceTypePpp = 512;
constexpr int kDeviceTypeNone = 65534;
// IFNAMSIZ less the terminating zero.
constexpr std::size_t kMaxInterfaceName = 15;
// An nft rule's comment is kept only up to this length; the model's chunks have the same size, so
// each chunk fits.
constexpr std::size_t kMaxComment = 128;
// A program rule is enforced only for a path whose file name is this, matched through the socket's
// group rather than the path.
constexpr char kOpenVpnProgram[] = "openvpn";
constexpr char kRemoteAccess[] = "RemoteAccess";

json match(const json& left, const json& right)
{
    return {{"match", {{"op", "=="}, {"left", left}, {"right", right}}}};
}

json meta(const char* key)
{
    return {{"meta", {{"key", key}}}};
}

json payload(const char* protocol, const char* field)
{
    return {{"payload", {{"protocol", protocol}, {"field", field}}}};
}

// A single value stays bare; two or more become an anonymous set.
json oneOrSet(const std::vector<json>& items)
{
    return items.size() == 1 ? items.front() : json{{"set", items}};
}

// nlohmann's dump throws type_error on invalid UTF-8, which serves as the test here.
bool isUtf8(const std::string& text)
{
    try {
        static_cast<void>(json(text).dump());
        return true;
    } catch (const json::type_error&) {
        return false;
    }
}

// Example: "eth0" passes; an empty name or a 16-byte one does not.
bool takesInterfaceName(const std::string& name)
{
    return !name.empty() && name.size() <= kMaxInterfaceName && isUtf8(name);
}

// nft reads a trailing "*" of an interface name as a wildcard; a real one is escaped.
std::string exactInterfaceName(const std::string& name)
{
    // Example: "ppp*" becomes "ppp\*" and so matches only that exact name.
    return name.ends_with('*') ? name.substr(0, name.size() - 1) + "\\*" : name;
}

// Sorted, with overlapping and adjacent ranges joined: nft refuses overlaps in a set.
template <typename Value>
std::vector<std::pair<Value, Value>> merged(std::vector<std::pair<Value, Value>> ranges)
{
    // Example: [1,3], [4,6] and [5,9] sort as given; [4,6] joins [1,3] as adjacent, giving [1,6],
    // and [5,9] joins as overlapping, giving [1,9].
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<Value, Value>> result;
    for (const auto& range : ranges) {
        if (!result.empty() &&
            (result.back().second >= range.first || result.back().second + 1 == range.first))
            result.back().second = std::max(result.back().second, range.second);
        else
            result.push_back(range);
    }
    return result;
}

template <typename Value, typename Format>
std::vector<json> rangeItems(const std::vector<std::pair<Value, Value>>& ranges, Format format)
{
    std::vector<json> items;
    for (const auto& [low, high] : merged(ranges)) {
        // A one-value range becomes a plain value, any other a range expression.
        if (low == high)
            items.push_back(format(low));
        else
            items.push_back({{"range", {format(low), format(high)}}});
    }
    return items;
}

// One list of statements per address family the rule names; nothing when unreadable.
std::optional<std::vector<Statements>> addressVariants(const std::string& addresses)
{
    // Any address gives one empty statement list, so the rule still makes exactly one variant,
    // without an address match.
    if (addresses == kAnyValue)
        return std::vector<Statements>(1);
    const auto ranges = ParseAddressList(addresses);
    if (!ranges)
        return std::nullopt;
    std::vector<Statements> variants;
    // IPv4 comes first, then IPv6; a family with no range gets no variant, so a rule naming only
    // IPv6 addresses makes only ip6 rules.
    for (const bool v6 : {false, true}) {
        std::vector<std::pair<IpValue, IpValue>> family;
        for (const auto& range : *ranges) {
            if (range.v6 == v6)
                family.emplace_back(range.low, range.high);
        }
        if (family.empty())
            continue;
        const auto items =
            rangeItems(family, [v6](IpValue value) { return FormatIpAddress(v6, value); });
        variants.push_back({match(payload(v6 ? "ip6" : "ip", "daddr"), oneOrSet(items))});
    }
    return variants;
}

std::vector<Statements> interfaceVariants(const std::vector<std::string>& interfaces)
{
    // No interfaces means one empty variant; otherwise each name gets its own variant, since one
    // nft rule matches one output interface name.
    if (interfaces.empty())
        return std::vector<Statements>(1);
    std::vector<Statements> variants;
    for (const auto& name : interfaces)
        variants.push_back({match(meta("oifname"), exactInterfaceName(name))});
    return variants;
}

std::optional<Statements> protocolStatements(const FirewallRuleRecord& rule)
{
    // With any port, the protocol number is matched as given, or not at all when it is "any". With
    // ports, only TCP and UDP are taken, since a dport match needs one of those headers.
    if (rule.remotePorts == kAnyValue) {
        if (rule.protocol == kProtocolAny)
            return Statements{};
        return Statements{match(meta("l4proto"), rule.protocol)};
    }
    const auto ports = ParsePortList(rule.remotePorts);
    if (!ports || (rule.protocol != kProtocolTcp && rule.protocol != kProtocolUdp))
        return std::nullopt;
    std::vector<std::pair<int, int>> ranges;
    for (const auto& port : *ports)
        ranges.emplace_back(port.low, port.high);
    // Example: ranges 443-443 and 80-81 become the set {80-81 as a range, 443}.
    const auto items = rangeItems(ranges, [](int port) { return json(port); });
    const char* protocol = rule.protocol == kProtocolTcp ? "tcp" : "udp";
    return Statements{match(payload(protocol, "dport"), oneOrSet(items))};
}

// The statements that every nft rule of the model rule shares; nothing when the table cannot
// enforce the rule.
std::optional<Statements> commonStatements(const FirewallRuleRecord& rule,
                                           const NftablesSettings& settings)
{
    if (!NftablesTakesRule(rule, settings))
        return std::nullopt;
    auto statements = protocolStatements(rule);
    if (!statements)
        return std::nullopt;
    // The group is present here: NftablesTakesRule above refuses a program that has none.
    if (!rule.program.empty())
        statements->push_back(match(meta("skgid"), *NftablesSocketGroup(rule.program, settings)));
    // RemoteAccess matches the output device types of PPP and of tun and WireGuard devices; the
    // only other accepted value, all types, adds no match.
    if (rule.interfaceTypes == kRemoteAccess)
        statements->push_back(
            match(meta("oiftype"), json{{"set", {kDeviceTypePpp, kDeviceTypeNone}}}));
    return statements;
}

json ruleCommand(const NftablesSettings& settings, const char* chain, Statements statements,
                 const std::string& comment)
{
    json rule = {{"family", "inet"},
                 {"table", settings.table},
                 {"chain", chain},
                 {"expr", std::move(statements)}};
    // An empty or over-long comment leaves the rule without one; the rule itself is still added.
    if (!comment.empty() && comment.size() <= kMaxComment)
        rule["comment"] = comment;
    return {{"add", {{"rule", rule}}}};
}

// All profiles hold at once, so a block rule of any of them blocks and an allow rule allows
// only when it holds for every one.
bool inForce(const FirewallRuleRecord& rule, FirewallAction action)
{
    // Example: an enabled allow rule with profiles 3 is not in force, since the third profile
    // would not allow it; a block rule with profiles 1 is.
    if (!rule.enabled || rule.action != action)
        return false;
    const int profiles = rule.profiles & kEveryProfile;
    return action == FirewallAction::Block ? profiles != 0 : profiles == kEveryProfile;
}

void appendFilterRules(const FirewallState& state, const NftablesSettings& settings, json& commands)
{
    // Loopback is accepted first, ahead of every block rule.
    commands.push_back(ruleCommand(settings, kNftablesFilterChain,
                                   {match(meta("oifname"), "lo"), json{{"accept", nullptr}}},
                                   "loopback"));
    // All block rules come before all allow rules, so a block wins whatever the order in the
    // model.
    for (const auto action : {FirewallAction::Block, FirewallAction::Allow}) {
        const json verdict = {{action == FirewallAction::Block ? "drop" : "accept", nullptr}};
        for (const auto& rule : state.rules) {
            // A rule not in force for this pass, one the table cannot enforce, or one with an
            // unreadable address list adds nothing.
            const auto common =
                inForce(rule, action) ? commonStatements(rule, settings) : std::nullopt;
            const auto addresses = addressVariants(rule.remoteAddresses);
            if (!common || !addresses)
                continue;
            // Example: a rule with IPv4 and IPv6 addresses and two interfaces becomes four nft
            // rules, each commented with the rule's name.
            for (const auto& address : *addresses) {
                for (const auto& interface : interfaceVariants(rule.interfaces)) {
                    Statements statements = *common;
                    statements.insert(statements.end(), address.begin(), address.end());
                    statements.insert(statements.end(), interface.begin(), interface.end());
                    statements.push_back(verdict);
                    commands.push_back(
                        ruleCommand(settings, kNftablesFilterChain, statements, rule.name));
                }
            }
        }
    }
}

} // namespace

// Only the file name counts, so every path ending in "openvpn" maps to the configured group,
// returned as it is set.
std::optional<unsigned> NftablesSocketGroup(const std::string& program,
                                            const NftablesSettings& settings)
{
    if (std::filesystem::path(program).filename() != kOpenVpnProgram)
        return std::nullopt;
    return settings.openVpnGroup;
}

bool NftablesTakes(RuleProperty property, const FirewallRuleRecord& rule,
                   const NftablesSettings& settings)
{
    // Any property not named below is taken here; addresses and ports are checked only when
    // statements are built.
    switch (property) {
    case RuleProperty::Direction:
        return rule.direction == FirewallDirection::Outbound;
    case RuleProperty::Program:
        return rule.program.empty() || NftablesSocketGroup(rule.program, settings).has_value();
    case RuleProperty::Service:
        return rule.service.empty() || rule.service == kDnsService;
    case RuleProperty::Interfaces:
        return std::all_of(rule.interfaces.begin(), rule.interfaces.end(), takesInterfaceName);
    case RuleProperty::InterfaceTypes:
        return rule.interfaceTypes == kAllInterfaceTypes || rule.interfaceTypes == kRemoteAccess;
    default:
        return true;
    }
}

bool NftablesTakesRule(const FirewallRuleRecord& rule, const NftablesSettings& settings)
{
    // Walks every property from the first up to Description, relying on the enum's values running
    // from zero.
    for (int i = 0; i <= static_cast<int>(RuleProperty::Description); ++i) {
        if (!NftablesTakes(static_cast<RuleProperty>(i), rule, settings))
            return false;
    }
    return true;
}

json NftablesTransaction(const FirewallState& state, const NftablesSettings& settings,
                         std::optional<std::uint64_t> replacedHandle)
{
    // Deleting the old table inside the same transaction makes the replacement whole: both steps
    // happen or neither.
    json commands = json::array();
    if (replacedHandle)
        commands.push_back(
            {{"delete", {{"table", {{"family", "inet"}, {"handle", *replacedHandle}}}}}});
    // The fresh state leaves no table at all.
    if (state == FirewallState{})
        return commands;
    // create fails when a table of that name exists, so a table that another process made since
    // the read fails the transaction rather than being merged into it.
    commands.push_back({{replacedHandle ? "add" : "create",
                         {{"table", {{"family", "inet"}, {"name", settings.table}}}}}});

    bool filtering = false;
    bool blocking = false;
    // Example: one profile enabled with allow and another disabled with block give filtering with
    // an accept policy; the disabled profile's block counts for nothing.
    for (const auto& profile : state.profiles) {
        filtering = filtering || profile.enabled;
        blocking =
            blocking || (profile.enabled && profile.defaultOutboundAction == FirewallAction::Block);
    }
    commands.push_back({{"add",
                         {{"chain",
                           {{"family", "inet"},
                            {"table", settings.table},
                            {"name", kNftablesFilterChain},
                            {"type", "filter"},
                            {"hook", "output"},
                            {"prio", 0},
                            {"policy", blocking ? "drop" : "accept"}}}}}});
    // With no profile enabled, blocking is false too, so only an accepting chain with no rules
    // remains.
    if (filtering)
        appendFilterRules(state, settings, commands);
    // The block is also the chain's last rule. The kernel gives a chain that a transaction adds
    // its drop policy only as it commits, after the new rules are already in force and, when the
    // transaction replaces the table, after the old chain is gone: a datagram passing in that
    // moment would meet the new chain's accept policy.
    if (blocking)
        commands.push_back(ruleCommand(settings, kNftablesFilterChain, {json{{"drop", nullptr}}},
                                       "default outbound action"));

    // The model chain has no hook, so its rules never see a packet; "continue" only gives each
    // rule a statement to carry its chunk as the comment.
    commands.push_back(
        {{"add",
          {{"chain",
            {{"family", "inet"}, {"table", settings.table}, {"name", kNftablesModelChain}}}}}});
    for (const auto& chunk : EncodeNftablesModel(state))
        commands.push_back(
            ruleCommand(settings, kNftablesModelChain, {json{{"continue", nullptr}}}, chunk));
    return commands;
}

} // namespace velmo::killswitch
