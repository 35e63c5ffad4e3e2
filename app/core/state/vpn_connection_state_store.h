#pragma once

#include "core/models/vpn_connection_state.h"
#include "core/state/safe_notify_change_notifier.h"
#include "core/utils/broadcast_stream.h"

#include <QString>

namespace velmo {

// The VPN state as the rest of the application reads it: the stage, the stage before it and
// the connection state shown to the user.
struct VpnConnectionSnapshot {
    QString vpnState;
    QString previousVpnState;
    VpnConnectionState connectionState = VpnConnectionState::disconnected;

    // Any step on the way to a tunnel, the engine's own reconnect included.
    bool isConnectingIntent() const;

    friend bool operator==(const VpnConnectionSnapshot&, const VpnConnectionSnapshot&) = default;
};

// The one app-wide holder of the latest VPN snapshot. Only the VPN lifecycle commits;
// change listeners hear a commit before it returns, stream listeners later.
class VpnConnectionStateStore : public SafeNotifyChangeNotifier {
public:
    explicit VpnConnectionStateStore(FrameScheduler& scheduler = FrameScheduler::instance());

    static VpnConnectionStateStore& instance();

    const VpnConnectionSnapshot& snapshot() const { return m_snapshot; }
    // Carries the snapshots committed after a listener subscribed, never the current one.
    BroadcastStream<VpnConnectionSnapshot>& stream() { return m_stream; }
    bool isConnected() const;
    bool isConnectingIntent() const { return m_snapshot.isConnectingIntent(); }

    // A commit that changes nothing is dropped: no notification, no stream value.
    void commit(VpnConnectionState connectionState, const QString& previousVpnState,
                const QString& vpnState);

private:
    VpnConnectionSnapshot m_snapshot;
    BroadcastStream<VpnConnectionSnapshot> m_stream{QStringLiteral("VPN connection state")};
};

} // namespace velmo
