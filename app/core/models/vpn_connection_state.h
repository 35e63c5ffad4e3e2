#pragma once

#include <QString>

#include <optional>

namespace velmo {

// The connection states shown to the user. The order is fixed: screens and the persisted
// state use the index.
enum class VpnConnectionState {
    disconnected,
    preparing,
    waitingConnection,
    connecting,
    authenticating,
    connected,
    disconnecting,
    paused,
    error,
    unknown,
};

int vpnConnectionStateIndex(VpnConnectionState state);
// None for an index outside the enumeration.
std::optional<VpnConnectionState> vpnConnectionStateFromIndex(qint64 index);
// The value name, e.g. "connected".
QString vpnConnectionStateName(VpnConnectionState state);
// The form of log texts and event metadata, e.g. "VpnConnectionState.connected".
QString vpnConnectionStateText(VpnConnectionState state);
// Preparing, waiting for the server, connecting or authenticating: a connect under way.
bool isConnectingConnectionState(VpnConnectionState state);

} // namespace velmo
