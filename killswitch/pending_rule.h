#pragma once

#include "firewall_rule.h"
#include "firewall_types.h"

#include <memory>
#include <optional>
#include <string>

namespace velmo::killswitch {

// A kill-switch rule being made. The firewall may refuse a value; a refused property that
// narrows the rule (program, service, protocol, ports, addresses, interface types) is
// remembered, because the rule without it would let through more than it should, and such a
// rule is never added.
class PendingRule {
public:
    explicit PendingRule(std::unique_ptr<FirewallRule> rule);

    const std::string& name() const { return m_rule->record().name; }
    const FirewallRule& rule() const { return *m_rule; }
    std::optional<RuleProperty> refusedProperty() const { return m_refused; }

    void setProgram(const std::string& path);
    void setService(const std::string& service);
    void setProtocol(int protocol);
    void setRemotePorts(const std::string& ports);
    void setRemoteAddresses(const std::string& addresses);
    void setInterfaceTypes(const std::string& types);
    // Only describes the rule, so a refusal changes nothing.
    void setDescription(const std::string& description);
    // Binds the rule to one interface; the caller decides what a refusal means.
    bool setInterface(const std::string& name);

private:
    void narrow(RuleProperty property, bool accepted);

    std::unique_ptr<FirewallRule> m_rule;
    std::optional<RuleProperty> m_refused;
};

} // namespace velmo::killswitch
