/*
 * Holds the latest VPN snapshot, which starts with every field disconnected. commit replaces it
 * only when some field differs, then queues the new value for stream listeners and notifies change
 * listeners; the frame-aware base may defer that notification until after the frame.
 */
#include "core/state/vpn_connection_state_store.h"

#include "core/models/vpn_platform_stage.h"
#include "core/utils/application_scope.h"

namespace velmo {

bool VpnConnectionSnapshot::isConnectingIntent() const
{
    // A reconnect stage counts as connecting even when the connection state shown to the user does
    // not.
    return isConnectingConnectionState(connectionState) || vpnState == VpnStage::reconnect;
}

VpnConnectionStateStore::VpnConnectionStateStore(FrameScheduler& scheduler)
    : SafeNotifyChangeNotifier(scheduler, QStringLiteral("VpnConnectionStateStore")),
      m_snapshot{VpnStage::disconnected, VpnStage::disconnected, VpnConnectionState::disconnected}
{
}

VpnConnectionStateStore& VpnConnectionStateStore::instance()
{
    return ApplicationScope::single<VpnConnectionStateStore>(
        [] { return std::make_unique<VpnConnectionStateStore>(); });
}

bool VpnConnectionStateStore::isConnected() const
{
    return m_snapshot.connectionState == VpnConnectionState::connected;
}

void VpnConnectionStateStore::commit(VpnConnectionState connectionState,
                                     const QString& previousVpnState, const QString& vpnState)
{
    VpnConnectionSnapshot next{vpnState, previousVpnState, connectionState};
    if (next == m_snapshot)
        return;
    m_snapshot = std::move(next);
    m_stream.add(m_snapshot);
    notifyListeners();
}

} // namespace velmo
