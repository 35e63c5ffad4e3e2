/*
 * A VpnServiceSurface whose every answer is a public field the test sets directly; connectTo and
 * disconnect set the related fields together as a tunnel coming up or going down would, and
 * clearSelectedServerIfId logs each id it is asked to clear.
 */
#pragma once

#include "core/services/vpn/vpn_service_surface.h"

#include <QStringList>

namespace velmo::test {

// The VPN service as the catalog side reads it, with every field set by the test.
class FakeVpnServiceSurface : public VpnServiceSurface {
public:
    VpnConnectionState state = VpnConnectionState::disconnected;
    QString stage = QStringLiteral("disconnected");
    QString previousStage = QStringLiteral("disconnected");
    bool connecting = false;
    std::optional<QDateTime> connectedSince;
    std::optional<QString> connectedId;
    bool everConnected = false;
    bool switching = false;
    QStringList clearedIds;

    // A tunnel up on this server.
    void connectTo(const QString& serverId)
    {
        state = VpnConnectionState::connected;
        // The stage and the previous stage are set alike, so the surface reports no change of
        // stage under way.
        stage = previousStage = QStringLiteral("connected");
        connectedId = serverId;
        everConnected = true;
    }
    void disconnect()
    {
        // `everConnected` stays true after a disconnect.
        state = VpnConnectionState::disconnected;
        stage = previousStage = QStringLiteral("disconnected");
        connectedId.reset();
    }

    VpnConnectionState connectionState() const override { return state; }
    QString vpnState() const override { return stage; }
    QString previousVpnState() const override { return previousStage; }
    bool isConnecting() const override { return connecting; }
    std::optional<QDateTime> connectedAt() const override { return connectedSince; }
    std::optional<QString> connectedServerId() const override { return connectedId; }
    bool hasEverConnectedVpn() const override { return everConnected; }
    bool isServerSwitchInProgress() const override { return switching; }
    void clearSelectedServerIfId(const QString& serverId) override
    {
        // The id is trimmed first: " s1 " is logged as "s1" and drops a connection to "s1"; a
        // blank id is neither logged nor acted on, and a connection to another server is left
        // alone.
        const QString id = serverId.trimmed();
        if (id.isEmpty())
            return;
        clearedIds << id;
        if (connectedId == id)
            connectedId.reset();
    }
};

} // namespace velmo::test
