/*
 * Maps the connection-state enumeration to and from its index and its name through one table whose
 * order matches the enumerators. Also tells which states mean a connect is under way.
 */
#include "core/models/vpn_connection_state.h"

#include <array>

namespace velmo {

namespace {

// Holds one name per enumerator in declaration order, and the name lookup indexes it by the
// enumerator's value. Adding or reordering an enumerator needs the same change here.
constexpr std::array<const char*, 10> kNames = {
    "disconnected",   "preparing", "waitingConnection", "connecting",
    "authenticating", "connected", "disconnecting",     "paused",
    "error",          "unknown",
};

} // namespace

int vpnConnectionStateIndex(VpnConnectionState state)
{
    return static_cast<int>(state);
}

std::optional<VpnConnectionState> vpnConnectionStateFromIndex(qint64 index)
{
    // The bounds come from the table size: with ten names, 9 maps to unknown, while 10 or -1 gives
    // none.
    if (index < 0 || index >= static_cast<qint64>(kNames.size()))
        return std::nullopt;
    return static_cast<VpnConnectionState>(index);
}

QString vpnConnectionStateName(VpnConnectionState state)
{
    // at throws instead of reading past the table if a state value has no name.
    return QString::fromLatin1(kNames.at(static_cast<std::size_t>(vpnConnectionStateIndex(state))));
}

QString vpnConnectionStateText(VpnConnectionState state)
{
    return QStringLiteral("VpnConnectionState.") + vpnConnectionStateName(state);
}

bool isConnectingConnectionState(VpnConnectionState state)
{
    switch (state) {
    case VpnConnectionState::preparing:
    case VpnConnectionState::waitingConnection:
    case VpnConnectionState::connecting:
    case VpnConnectionState::authenticating:
        return true;
    default:
        return false;
    }
}

} // namespace velmo
