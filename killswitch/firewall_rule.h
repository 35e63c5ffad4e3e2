#pragma once

#include "firewall_types.h"

#include <string>
#include <vector>

namespace velmo::killswitch {

// A rule being made, before it is added to a firewall. Each setter answers whether the
// firewall's back end took the value; a refused value leaves the property as it was.
class FirewallRule {
public:
    virtual ~FirewallRule() = default;

    virtual bool setName(const std::string& name) = 0;
    virtual bool setDirection(FirewallDirection direction) = 0;
    virtual bool setAction(FirewallAction action) = 0;
    virtual bool setEnabled(bool enabled) = 0;
    virtual bool setProfiles(int profiles) = 0;
    virtual bool setProgram(const std::string& path) = 0;
    virtual bool setService(const std::string& service) = 0;
    virtual bool setProtocol(int protocol) = 0;
    // Comma-separated ports and ranges; only on a TCP or UDP rule.
    virtual bool setRemotePorts(const std::string& ports) = 0;
    // Comma-separated addresses, ranges (a-b) and prefixes (a/n).
    virtual bool setRemoteAddresses(const std::string& addresses) = 0;
    // Names of the network interfaces the rule is bound to.
    virtual bool setInterfaces(const std::vector<std::string>& interfaces) = 0;
    // "All", or comma-separated among "Lan", "Wireless" and "RemoteAccess".
    virtual bool setInterfaceTypes(const std::string& types) = 0;
    virtual bool setDescription(const std::string& description) = 0;

    virtual const FirewallRuleRecord& record() const = 0;
};

} // namespace velmo::killswitch
