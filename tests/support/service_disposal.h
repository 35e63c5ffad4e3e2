#pragma once

#include "core/services/vpn/linux_vpn_service.h"
#include "core/services/vpn/unified_vpn_service.h"

namespace velmo::test {

// Disposes the service when it goes, then waits until the work of its engine has ended: the
// service's dispose ends the engine without waiting, and a management connect that a stop
// overtook ends only then. Declared after the service and the engine, and before whatever
// uses the service, it runs however the test ends.
class ServiceDisposal {
public:
    ServiceDisposal(UnifiedVpnService& service, LinuxVpnService& engine)
        : m_service(service), m_engine(engine)
    {
    }
    ~ServiceDisposal();
    ServiceDisposal(const ServiceDisposal&) = delete;
    ServiceDisposal& operator=(const ServiceDisposal&) = delete;

private:
    UnifiedVpnService& m_service;
    LinuxVpnService& m_engine;
};

} // namespace velmo::test
