/*
 * Each call asks the platform factory for its VPN service and returns that service's task
 * unchanged.
 */
#include "core/services/vpn/velmo_vpn_engine.h"

#include "core/services/vpn/linux_vpn_service.h"

namespace velmo {

QCoro::Task<bool> VelmoVpn::isConnected()
{
    return VpnServiceFactory::createVpnService().isConnected();
}

QCoro::Task<void> VelmoVpn::stopVpn()
{
    return VpnServiceFactory::createVpnService().stopVpn();
}

QCoro::Task<void> VelmoVpn::requestBatteryOptimizationExemption()
{
    return VpnServiceFactory::createVpnService().requestBatteryOptimizationExemption();
}

} // namespace velmo
