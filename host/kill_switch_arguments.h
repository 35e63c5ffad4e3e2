#pragma once

#include "embedding/encodable_value.h"
#include "kill_switch_options.h"

#include <string>

namespace velmo {

// The options of apply and prepareReconnect from the call's argument map: each known key of
// the expected kind fills its field; anything else leaves the field at its default.
killswitch::KillSwitchOptions readKillSwitchOptions(const EncodableMap& arguments);

// The reply of the operations that report an exit code: {"exitCode": code, "output": log}.
EncodableValue makeKillSwitchResult(int exitCode, const std::string& log);

} // namespace velmo
