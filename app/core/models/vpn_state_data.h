#pragma once

#include "core/models/vpn_config.h"
#include "core/models/vpn_connection_state.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <optional>

namespace velmo {

// The read-only view of the VPN state that screens read, built afresh on every read.
struct VpnStateData {
    VpnConnectionState state = VpnConnectionState::disconnected;
    std::optional<QString> serverName;
    std::optional<QString> serverId;
    std::optional<QDateTime> connectedAt;
    std::optional<QString> lastError;
    std::optional<VpnConfig> lastConfig;
    std::chrono::milliseconds accumulatedConnectionTime{0};
    std::optional<QDateTime> sessionStartTime;

    // The state as its index, times as local ISO-8601 texts, the configuration without its
    // password.
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const VpnStateData&, const VpnStateData&) = default;
};

} // namespace velmo
