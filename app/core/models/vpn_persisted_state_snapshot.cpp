/*
 * Restores the VPN state saved in the preferences and resets the states that cannot be resumed
 * after a restart. It checks the connection-state index and turns failed or transitional states
 * into disconnected without their error. A stored connected server is kept only when it has an id.
 */
#include "core/models/vpn_persisted_state_snapshot.h"

#include "core/exceptions/platform_errors.h"
#include "core/models/json_fields.h"
#include "core/models/local_iso_time.h"
#include "core/models/vpn_platform_stage.h"

#include "platform/json.h"

namespace velmo {

VpnPersistedStateSnapshot VpnPersistedStateSnapshot::fromJson(const nlohmann::json& object)
{
    JsonFields::requireObject(object, "the persisted VPN state");

    // A missing index counts as 0, which is disconnected. A negative or too large index throws
    // FormatError instead of being clamped.
    const qint64 index = JsonFields::integer(object, "connectionState").value_or(0);
    const auto state = vpnConnectionStateFromIndex(index);
    if (!state)
        throw FormatError(QStringLiteral("connection state %1 is out of range").arg(index));

    VpnPersistedStateSnapshot snapshot;
    // Both members are read before the branch, so a member of the wrong kind fails the read even
    // when the branch then discards it.
    const std::optional<QString> stage = JsonFields::text(object, "vpnState");
    const std::optional<QString> lastError = JsonFields::text(object, "lastError");
    // In these states the stored stage and lastError are dropped together. Other states, such as
    // paused or preparing, keep both.
    if (*state == VpnConnectionState::error || *state == VpnConnectionState::connecting ||
        *state == VpnConnectionState::disconnecting) {
        snapshot.connectionState = VpnConnectionState::disconnected;
        snapshot.vpnState = VpnStage::disconnected;
    } else {
        snapshot.connectionState = *state;
        snapshot.vpnState = stage.value_or(VpnStage::disconnected);
        snapshot.lastError = lastError;
    }

    // connectedAt stays empty when the member is missing.
    if (const auto connectedAt = JsonFields::text(object, "connectedAt"))
        snapshot.connectedAt = parseIsoDateTime(*connectedAt);

    if (const nlohmann::json* server = JsonFields::member(object, "connectedServer");
        server && server->is_object()) {
        auto decoded = VpnPersistedConnectedServer::fromJson(*server);
        // A server block without an id is ignored instead of being restored as an empty server.
        if (!decoded.id.isEmpty())
            snapshot.connectedServer = std::move(decoded);
    }

    snapshot.previousVpnState =
        JsonFields::text(object, "previousVpnState").value_or(VpnStage::disconnected);
    // Stored as whole milliseconds; a missing member means zero.
    snapshot.accumulatedConnectionTime = std::chrono::milliseconds(
        JsonFields::integer(object, "accumulatedConnectionTime").value_or(0));
    return snapshot;
}

} // namespace velmo
