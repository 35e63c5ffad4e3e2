#pragma once

#include <array>
#include <string>
#include <vector>

namespace velmo::killswitch {

// The values of our firewall layer. They keep the numbers that the kill switch's rule sets are
// written in, so a rule reads the same in every back end.
enum class FirewallDirection { Inbound = 1, Outbound = 2 };
enum class FirewallAction { Block = 0, Allow = 1 };
enum class FirewallProfile { Domain = 1, Private = 2, Public = 4 };

// Wherever the three profiles are touched, it is in this order.
inline constexpr std::array<FirewallProfile, 3> kFirewallProfiles = {
    FirewallProfile::Domain, FirewallProfile::Private, FirewallProfile::Public};

inline constexpr int kAllProfiles = 0x7FFFFFFF;
inline constexpr int kProtocolTcp = 6;
inline constexpr int kProtocolUdp = 17;
inline constexpr int kProtocolAny = 256;

// "*" in remote ports or addresses, and "All" in interface types, match everything.
inline constexpr char kAnyValue[] = "*";
inline constexpr char kAllInterfaceTypes[] = "All";

// The rule properties, for refusals and their log lines.
enum class RuleProperty {
    Name,
    Direction,
    Action,
    Enabled,
    Profiles,
    Program,
    Service,
    Protocol,
    RemotePorts,
    RemoteAddresses,
    Interfaces,
    InterfaceTypes,
    Description,
};

// How a property is written in the store and named in log lines.
const char* RulePropertyName(RuleProperty property);

// One rule as the firewall holds it. A new rule starts as the firewall's defaults.
struct FirewallRuleRecord {
    std::string name;
    FirewallDirection direction = FirewallDirection::Inbound;
    FirewallAction action = FirewallAction::Allow;
    bool enabled = false;
    int profiles = kAllProfiles;
    std::string program;
    std::string service;
    int protocol = kProtocolAny;
    std::string remotePorts = kAnyValue;
    std::string remoteAddresses = kAnyValue;
    std::vector<std::string> interfaces;
    std::string interfaceTypes = kAllInterfaceTypes;
    std::string description;

    bool operator==(const FirewallRuleRecord&) const = default;
};

struct FirewallProfileState {
    bool enabled = true;
    FirewallAction defaultOutboundAction = FirewallAction::Allow;

    bool operator==(const FirewallProfileState&) const = default;
};

// The whole of a firewall's configuration: per-profile settings in the order of
// kFirewallProfiles, and the rules in the order they were added.
struct FirewallState {
    std::array<FirewallProfileState, 3> profiles;
    std::vector<FirewallRuleRecord> rules;

    FirewallProfileState& profile(FirewallProfile which);
    const FirewallProfileState& profile(FirewallProfile which) const;

    std::vector<std::string> ruleNames() const;
    bool hasRule(const std::string& name) const;
    // Removes the first rule of that name; false when there is none.
    bool removeRule(const std::string& name);

    bool operator==(const FirewallState&) const = default;
};

} // namespace velmo::killswitch
