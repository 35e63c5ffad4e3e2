/*
 * Serialises VpnStateData to JSON. Absent texts and times become null, times become local ISO
 * texts, and the configuration is written in its redacted form.
 */
#include "core/models/vpn_state_data.h"

#include "core/models/local_iso_time.h"

#include "platform/json.h"

namespace velmo {

namespace {

// Absent gives JSON null.
nlohmann::ordered_json timeOrNull(const std::optional<QDateTime>& time)
{
    return time ? nlohmann::ordered_json(localIsoText(*time).toStdString())
                : nlohmann::ordered_json();
}

} // namespace

nlohmann::ordered_json VpnStateData::toJson() const
{
    nlohmann::ordered_json json;
    json["state"] = vpnConnectionStateIndex(state);
    json["serverName"] = jsonTextOrNull(serverName);
    json["serverId"] = jsonTextOrNull(serverId);
    json["connectedAt"] = timeOrNull(connectedAt);
    json["lastError"] = jsonTextOrNull(lastError);
    json["lastConfig"] = lastConfig ? lastConfig->toRedactedJson() : nlohmann::ordered_json();
    // Written as a plain count of milliseconds.
    json["accumulatedConnectionTime"] = accumulatedConnectionTime.count();
    json["sessionStartTime"] = timeOrNull(sessionStartTime);
    return json;
}

} // namespace velmo
