/*
 * Reads the tunnel's state and stage from the VPN service, and asks the switch store whether a
 * switch runs under the given locks. It writes the switch flag into the home state provider, while
 * the switch start time stays in this object.
 */
#include "core/services/home/home_event_ports.h"

#include "core/services/home/main_screen_state_provider.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/state/server_switch_state_store.h"

namespace velmo {

ServiceSwitchTracking::ServiceSwitchTracking(UnifiedVpnService& vpn,
                                             ServerSwitchStateStore& switches,
                                             UnifiedLockService& locks,
                                             MainScreenStateProvider& provider)
    : m_vpn(vpn), m_switches(switches), m_locks(locks), m_provider(provider)
{
}

VpnConnectionState ServiceSwitchTracking::vpnRuntimeState() const
{
    return m_vpn.connectionState();
}

QString ServiceSwitchTracking::vpnStage() const
{
    return m_vpn.vpnState();
}

bool ServiceSwitchTracking::isServerSwitchInProgress() const
{
    // Reads the switch store, whereas the setter writes the provider, so a value set there is not
    // read back here.
    return m_switches.isInProgress(m_locks);
}

void ServiceSwitchTracking::setServerSwitchInProgress(bool inProgress)
{
    m_provider.setServerSwitchInProgress(inProgress);
}

} // namespace velmo
