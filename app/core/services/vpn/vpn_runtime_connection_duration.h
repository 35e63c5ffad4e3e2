#pragma once

#include "core/utils/clock.h"

#include <chrono>

namespace velmo {

class UnifiedLockService;
struct VpnRuntimeState;

// The connected time of the runtime record: committed slices plus one running slice, so the
// count survives an engine reconnect, a pause or a server switch and restarts from zero only
// for a new connection.
class VpnRuntimeConnectionDuration {
public:
    explicit VpnRuntimeConnectionDuration(VpnRuntimeState& runtime,
                                          const Clock& clock = Clock::system());

    // Zero unless connected or paused; while paused only the committed time.
    std::chrono::milliseconds connectionDurationAsDuration() const;
    // Without preserving: a new connection from zero. Preserving: the running slice goes on,
    // or a new one opens on top of the committed time.
    void beginConnectionSession(bool preserve);
    // Preserving commits the running slice; otherwise everything resets.
    void endConnectionSession(bool preserve);
    void resetConnectionSessionTimer();
    void commitActiveConnectionSlice();
    // A connected state without a running slice gets one from now.
    void ensureConnectedClock();

    bool shouldPreserveConnectionSessionTimer(const UnifiedLockService& locks) const;
    bool isServerSwitchInProgress(const UnifiedLockService& locks) const;

private:
    void startSlice();
    std::chrono::milliseconds runningSlice() const;

    VpnRuntimeState& m_runtime;
    const Clock& m_clock;
};

} // namespace velmo
