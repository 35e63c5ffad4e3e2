/*
 * Puts each value through the wrapped rule and keeps the first narrowing property that the rule
 * refused.
 */
#include "pending_rule.h"

namespace velmo::killswitch {

PendingRule::PendingRule(std::unique_ptr<FirewallRule> rule) : m_rule(std::move(rule))
{
}

void PendingRule::setProgram(const std::string& path)
{
    // Every narrowing setter passes the rule's answer through `narrow`, so one refusal is enough
    // to mark the whole rule.
    narrow(RuleProperty::Program, m_rule->setProgram(path));
}

void PendingRule::setService(const std::string& service)
{
    narrow(RuleProperty::Service, m_rule->setService(service));
}

void PendingRule::setProtocol(int protocol)
{
    narrow(RuleProperty::Protocol, m_rule->setProtocol(protocol));
}

void PendingRule::setRemotePorts(const std::string& ports)
{
    narrow(RuleProperty::RemotePorts, m_rule->setRemotePorts(ports));
}

void PendingRule::setRemoteAddresses(const std::string& addresses)
{
    narrow(RuleProperty::RemoteAddresses, m_rule->setRemoteAddresses(addresses));
}

void PendingRule::setInterfaceTypes(const std::string& types)
{
    narrow(RuleProperty::InterfaceTypes, m_rule->setInterfaceTypes(types));
}

void PendingRule::setDescription(const std::string& description)
{
    // The rule's answer is dropped on purpose, because a description does not change what the rule
    // matches.
    m_rule->setDescription(description);
}

bool PendingRule::setInterface(const std::string& name)
{
    // This call does not go through `narrow`, so a refused interface never sets `refusedProperty`.
    return m_rule->setInterfaces({name});
}

void PendingRule::narrow(RuleProperty property, bool accepted)
{
    // Only the first refusal is kept; later ones leave it unchanged, and a later accepted value
    // does not clear it.
    if (!accepted && !m_refused)
        m_refused = property;
}

} // namespace velmo::killswitch
