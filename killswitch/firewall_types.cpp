#include "firewall_types.h"

namespace velmo::killswitch {

namespace {

std::size_t profileIndex(FirewallProfile which)
{
    switch (which) {
    case FirewallProfile::Domain:
        return 0;
    case FirewallProfile::Private:
        return 1;
    case FirewallProfile::Public:
        break;
    }
    return 2;
}

} // namespace

const char* RulePropertyName(RuleProperty property)
{
    switch (property) {
    case RuleProperty::Name:
        return "name";
    case RuleProperty::Direction:
        return "direction";
    case RuleProperty::Action:
        return "action";
    case RuleProperty::Enabled:
        return "enabled";
    case RuleProperty::Profiles:
        return "profiles";
    case RuleProperty::Program:
        return "program";
    case RuleProperty::Service:
        return "service";
    case RuleProperty::Protocol:
        return "protocol";
    case RuleProperty::RemotePorts:
        return "remote ports";
    case RuleProperty::RemoteAddresses:
        return "remote addresses";
    case RuleProperty::Interfaces:
        return "interfaces";
    case RuleProperty::InterfaceTypes:
        return "interface types";
    case RuleProperty::Description:
        break;
    }
    return "description";
}

FirewallProfileState& FirewallState::profile(FirewallProfile which)
{
    return profiles[profileIndex(which)];
}

const FirewallProfileState& FirewallState::profile(FirewallProfile which) const
{
    return profiles[profileIndex(which)];
}

} // namespace velmo::killswitch
