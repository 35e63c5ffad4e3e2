#pragma once

#include "firewall_rule.h"

namespace velmo::killswitch {

// A rule being made that judges each value as a firewall does: a non-empty name, profiles among
// the three or all of them, an absolute program path, a protocol from 0 to 256, ports only on a
// TCP or UDP rule, readable address, port and interface-type lists and non-empty interface
// names. A back end refuses more through accepts().
class CheckedFirewallRule : public FirewallRule {
public:
    bool setName(const std::string& name) final;
    bool setDirection(FirewallDirection direction) final;
    bool setAction(FirewallAction action) final;
    bool setEnabled(bool enabled) final;
    bool setProfiles(int profiles) final;
    bool setProgram(const std::string& path) final;
    bool setService(const std::string& service) final;
    bool setProtocol(int protocol) final;
    bool setRemotePorts(const std::string& ports) final;
    bool setRemoteAddresses(const std::string& addresses) final;
    bool setInterfaces(const std::vector<std::string>& interfaces) final;
    bool setInterfaceTypes(const std::string& types) final;
    bool setDescription(const std::string& description) final;

    const FirewallRuleRecord& record() const final { return m_record; }

protected:
    // Whether the back end takes the property's new value, given the rule as it would be with
    // it; the general checks have passed.
    virtual bool accepts(RuleProperty, const FirewallRuleRecord&) const { return true; }

private:
    template <typename Apply>
    bool assign(RuleProperty property, bool valid, Apply apply);

    FirewallRuleRecord m_record;
};

} // namespace velmo::killswitch
