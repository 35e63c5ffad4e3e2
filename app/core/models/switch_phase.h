#pragma once

namespace velmo {

// The phases of a server switch as the home screen shows them, in order.
enum class SwitchPhase { initiated, disconnecting, reconnecting, finalizing };

} // namespace velmo
