#pragma once

#include <QString>

#include <chrono>

namespace velmo {

class UnifiedLockService;
struct VpnRuntimeState;

// What to do with an incoming stage, "disconnected" in particular: apply it now, look again
// shortly, ignore it, or treat it as a failed sign-in of the tunnel.
enum class VpnDisconnectHysteresisOutcome { proceed, deferTimer, suppress, authFailure };

struct VpnDisconnectHysteresisTimings {
    // How long after its start a switch still masks transient failures, inclusive.
    std::chrono::milliseconds switchTransientMask = std::chrono::seconds(30);
    // When a deferred "disconnected" is looked at again.
    std::chrono::milliseconds deferredRecheck = std::chrono::milliseconds(250);
};

// Decides whether a "disconnected" that arrives while a connect or a switch is in flight is
// a real end of the tunnel or a passing blip. Reads the operation locks and the runtime
// record, never writes them.
class VpnStateDisconnectHysteresis {
public:
    using Timings = VpnDisconnectHysteresisTimings;

    static VpnDisconnectHysteresisOutcome evaluateDisconnected(const UnifiedLockService& locks,
                                                               const QString& stage,
                                                               const QString& origin,
                                                               const VpnRuntimeState& runtime,
                                                               const Timings& timings = {});
    static bool hasConnectingIntent(const UnifiedLockService& locks,
                                    const VpnRuntimeState& runtime);
    static bool isConnectingStage(const QString& stage);
    static bool shouldSuppressSwitchTransientState(const UnifiedLockService& locks,
                                                   const Timings& timings = {});
};

} // namespace velmo
