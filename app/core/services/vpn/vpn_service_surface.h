#pragma once

#include "core/models/vpn_connection_state.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmo {

// What the catalog side reads of the VPN service: the tunnel's runtime state, whether a
// connect has ever completed on this client and whether a server switch is under way. It
// writes nothing but the one clearing of a connected server that was demoted.
class VpnServiceSurface {
public:
    virtual ~VpnServiceSurface() = default;

    virtual VpnConnectionState connectionState() const = 0;
    virtual QString vpnState() const = 0;
    virtual QString previousVpnState() const = 0;
    virtual bool isConnecting() const = 0;
    virtual std::optional<QDateTime> connectedAt() const = 0;
    // The identifier of the current tunnel's server, or none.
    virtual std::optional<QString> connectedServerId() const = 0;
    virtual bool hasEverConnectedVpn() const = 0;
    virtual bool isServerSwitchInProgress() const = 0;
    // Forgets the connected server when it has exactly this (trimmed) identifier.
    virtual void clearSelectedServerIfId(const QString& serverId) = 0;
};

} // namespace velmo
