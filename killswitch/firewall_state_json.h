#pragma once

#include "firewall_types.h"

#include "platform/json.h"

#include <string>

namespace velmo::killswitch {

// The JSON form of a firewall's configuration, shared by the back ends that keep it: an object
// with "profiles" (by profile key: "enabled" and "defaultOutboundAction") and "rules".

const char* FirewallProfileKey(FirewallProfile profile);
// Throws std::runtime_error for an unknown key.
FirewallProfile FirewallProfileFromKey(const std::string& key);

nlohmann::json FirewallStateToJson(const FirewallState& state);
// Throws (std::runtime_error or a nlohmann::json exception) when the value has another form.
FirewallState FirewallStateFromJson(const nlohmann::json& value);

} // namespace velmo::killswitch
