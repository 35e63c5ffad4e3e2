/*
 * Converts a FirewallState to and from the JSON object that the header describes, and maps actions
 * and profiles to and from their string keys. Writing emits every profile and every rule field.
 * Reading requires those same keys through at(), so a missing key or a wrong type throws a
 * nlohmann::json exception, and an unrecognised action, direction or profile key throws
 * std::runtime_error. Keys that are never read are ignored, which lets the store keep its faults
 * beside the state in the same object.
 */
#include "firewall_state_json.h"

#include <stdexcept>

namespace velmo::killswitch {

namespace {

using nlohmann::json;

const char* actionKey(FirewallAction action)
{
    // Any value other than Block is written as "allow".
    return action == FirewallAction::Block ? "block" : "allow";
}

FirewallAction actionFromKey(const std::string& key)
{
    // Only the two exact spellings are accepted, so a misspelt action in the file makes the whole
    // state unreadable instead of quietly becoming Allow.
    if (key != "block" && key != "allow")
        throw std::runtime_error("unknown firewall action " + key);
    return key == "block" ? FirewallAction::Block : FirewallAction::Allow;
}

json ruleToJson(const FirewallRuleRecord& rule)
{
    // Direction is written as "out" for Outbound and "in" for anything else, which ruleFromJson
    // reads back.
    return {{"name", rule.name},
            {"direction", rule.direction == FirewallDirection::Outbound ? "out" : "in"},
            {"action", actionKey(rule.action)},
            {"enabled", rule.enabled},
            {"profiles", rule.profiles},
            {"program", rule.program},
            {"service", rule.service},
            {"protocol", rule.protocol},
            {"remotePorts", rule.remotePorts},
            {"remoteAddresses", rule.remoteAddresses},
            {"interfaces", rule.interfaces},
            {"interfaceTypes", rule.interfaceTypes},
            {"description", rule.description}};
}

FirewallRuleRecord ruleFromJson(const json& value)
{
    FirewallRuleRecord rule;
    rule.name = value.at("name").get<std::string>();
    const auto direction = value.at("direction").get<std::string>();
    if (direction != "out" && direction != "in")
        throw std::runtime_error("unknown rule direction " + direction);
    rule.direction = direction == "out" ? FirewallDirection::Outbound : FirewallDirection::Inbound;
    rule.action = actionFromKey(value.at("action").get<std::string>());
    rule.enabled = value.at("enabled").get<bool>();
    // profiles stays the raw bit value (kAllProfiles by default) and is not split into
    // FirewallProfile keys.
    rule.profiles = value.at("profiles").get<int>();
    rule.program = value.at("program").get<std::string>();
    rule.service = value.at("service").get<std::string>();
    rule.protocol = value.at("protocol").get<int>();
    rule.remotePorts = value.at("remotePorts").get<std::string>();
    rule.remoteAddresses = value.at("remoteAddresses").get<std::string>();
    rule.interfaces = value.at("interfaces").get<std::vector<std::string>>();
    rule.interfaceTypes = value.at("interfaceTypes").get<std::string>();
    rule.description = value.at("description").get<std::string>();
    return rule;
}

} // namespace

// Public, and any value outside the three enumerators, fall through to "public", so the function
// always returns one of three keys.
const char* FirewallProfileKey(FirewallProfile profile)
{
    switch (profile) {
    case FirewallProfile::Domain:
        return "domain";
    case FirewallProfile::Private:
        return "private";
    case FirewallProfile::Public:
        break;
    }
    return "public";
}

FirewallProfile FirewallProfileFromKey(const std::string& key)
{
    // Scanning kFirewallProfiles through FirewallProfileKey keeps this the exact inverse of that
    // function; for example, "private" yields Private.
    for (const auto profile : kFirewallProfiles) {
        if (key == FirewallProfileKey(profile))
            return profile;
    }
    throw std::runtime_error("unknown firewall profile " + key);
}

json FirewallStateToJson(const FirewallState& state)
{
    json profiles = json::object();
    for (const auto profile : kFirewallProfiles) {
        // All three profiles are always written, keyed by name, and the rules keep their order in
        // the array.
        const auto& settings = state.profile(profile);
        profiles[FirewallProfileKey(profile)] = {
            {"enabled", settings.enabled},
            {"defaultOutboundAction", actionKey(settings.defaultOutboundAction)}};
    }
    json rules = json::array();
    for (const auto& rule : state.rules)
        rules.push_back(ruleToJson(rule));
    return {{"profiles", profiles}, {"rules", rules}};
}

FirewallState FirewallStateFromJson(const json& value)
{
    FirewallState state;
    for (const auto profile : kFirewallProfiles) {
        // Each of the three profile keys must be present; an extra key under "profiles" is never
        // looked at.
        const auto& settings = value.at("profiles").at(FirewallProfileKey(profile));
        state.profile(profile).enabled = settings.at("enabled").get<bool>();
        state.profile(profile).defaultOutboundAction =
            actionFromKey(settings.at("defaultOutboundAction").get<std::string>());
    }
    for (const auto& rule : value.at("rules"))
        state.rules.push_back(ruleFromJson(rule));
    return state;
}

} // namespace velmo::killswitch
