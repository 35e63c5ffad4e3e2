/*
 * Declares the catalog side's view of the VPN service. It holds plain references to the service
 * and the lock service, so both must outlive it. Its only write passes a server id straight
 * through to the service.
 */
#pragma once

#include "core/services/vpn/vpn_service_surface.h"

namespace velmo {

class UnifiedLockService;
class UnifiedVpnService;

// The catalog side's view of the one VPN service.
class UnifiedVpnServiceSurface final : public VpnServiceSurface {
public:
    UnifiedVpnServiceSurface(UnifiedVpnService& vpn, const UnifiedLockService& locks);

    VpnConnectionState connectionState() const override;
    QString vpnState() const override;
    QString previousVpnState() const override;
    bool isConnecting() const override;
    std::optional<QDateTime> connectedAt() const override;
    std::optional<QString> connectedServerId() const override;
    bool hasEverConnectedVpn() const override;
    bool isServerSwitchInProgress() const override;
    void clearSelectedServerIfId(const QString& serverId) override;

private:
    UnifiedVpnService& m_vpn;
    const UnifiedLockService& m_locks;
};

} // namespace velmo
