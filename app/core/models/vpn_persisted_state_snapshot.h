#pragma once

#include "core/models/vpn_connection_state.h"
#include "core/models/vpn_persisted_connected_server.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <optional>

namespace velmo {

// The VPN state read back from the preferences at start.
struct VpnPersistedStateSnapshot {
    VpnConnectionState connectionState = VpnConnectionState::disconnected;
    QString vpnState;
    QString previousVpnState;
    std::chrono::milliseconds accumulatedConnectionTime{0};
    std::optional<QDateTime> connectedAt;
    std::optional<QString> lastError;
    std::optional<VpnPersistedConnectedServer> connectedServer;

    // Reads a stored state object. A state caught mid-way (connecting, disconnecting) or
    // failed comes back as disconnected without its error: no tunnel outlives the process.
    // Throws FormatError for anything but an object, a member of the wrong kind or a state
    // index outside the enumeration.
    static VpnPersistedStateSnapshot fromJson(const nlohmann::json& object);

    friend bool operator==(const VpnPersistedStateSnapshot&,
                           const VpnPersistedStateSnapshot&) = default;
};

} // namespace velmo
