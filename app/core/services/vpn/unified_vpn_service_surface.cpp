/*
 * Adapts the one VPN service to the VpnServiceSurface interface. Each getter reads the service's
 * accessors or runtime record at the time of the call, so nothing is cached and every answer
 * reflects the current state. Only the server-switch check also asks the lock service.
 */
#include "core/services/vpn/unified_vpn_service_surface.h"

#include "core/managers/unified_lock_service.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/services/vpn/vpn_lock_operations.h"

namespace velmo {

UnifiedVpnServiceSurface::UnifiedVpnServiceSurface(UnifiedVpnService& vpn,
                                                   const UnifiedLockService& locks)
    : m_vpn(vpn), m_locks(locks)
{
}

VpnConnectionState UnifiedVpnServiceSurface::connectionState() const
{
    return m_vpn.connectionState();
}

QString UnifiedVpnServiceSurface::vpnState() const
{
    return m_vpn.vpnState();
}

QString UnifiedVpnServiceSurface::previousVpnState() const
{
    return m_vpn.runtime().previousVpnState;
}

bool UnifiedVpnServiceSurface::isConnecting() const
{
    return m_vpn.isConnecting();
}

std::optional<QDateTime> UnifiedVpnServiceSurface::connectedAt() const
{
    return m_vpn.runtime().connectedAt;
}

std::optional<QString> UnifiedVpnServiceSurface::connectedServerId() const
{
    const auto& server = m_vpn.connectedServer();
    // Passes on only the server's id, and no value while no server is connected.
    return server ? std::optional<QString>(server->id) : std::nullopt;
}

bool UnifiedVpnServiceSurface::hasEverConnectedVpn() const
{
    return m_vpn.hasEverConnectedVpn();
}

bool UnifiedVpnServiceSurface::isServerSwitchInProgress() const
{
    // Either source is enough on its own, so a switch counts as running while only the lock is
    // held or while only the runtime flag is set.
    return m_locks.isOperationActive(VpnLockOperations::switchServer) ||
           m_vpn.runtime().isSwitchingServer;
}

void UnifiedVpnServiceSurface::clearSelectedServerIfId(const QString& serverId)
{
    m_vpn.clearSelectedServerIfId(serverId);
}

} // namespace velmo
