#pragma once

#include "embedding/encodable_value.h"
#include "kill_switch_options.h"

#include <optional>
#include <string>

namespace velmo {

// The options of apply and prepareReconnect from the call's argument map: each known key of
// the expected kind fills its field; anything else leaves the field at its default.
killswitch::KillSwitchOptions readKillSwitchOptions(const EncodableMap& arguments);

// The key of the first option the host does not pass to the firewall, or nothing. Host names
// have a host name's shape, addresses are IP addresses, the port lies in 1 to 65535, the
// protocol is one the firewall knows, and each program path is empty or the absolute path of an
// existing regular file.
std::optional<std::string> refusedKillSwitchOption(const killswitch::KillSwitchOptions& options);

// The reply of the operations that report an exit code: {"exitCode": code, "output": log}.
EncodableValue makeKillSwitchResult(int exitCode, const std::string& log);

} // namespace velmo
