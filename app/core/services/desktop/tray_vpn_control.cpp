/*
 * Forwards each of the tray's VPN questions and its disconnect straight to the wrapped
 * UnifiedVpnService. The force flag and origin pass through unchanged.
 */
#include "core/services/desktop/tray_vpn_control.h"

#include "core/services/vpn/unified_vpn_service.h"

namespace velmo {

QCoro::Task<bool> UnifiedTrayVpnControl::isActuallyConnected()
{
    return m_vpn.isActuallyConnected();
}

VpnConnectionState UnifiedTrayVpnControl::connectionState() const
{
    return m_vpn.connectionState();
}

bool UnifiedTrayVpnControl::isConnecting() const
{
    return m_vpn.isConnecting();
}

QCoro::Task<void> UnifiedTrayVpnControl::disconnectVpn(bool force, QString origin)
{
    return m_vpn.disconnectVpn(force, std::move(origin));
}

} // namespace velmo
