/*
 * Measures connected time in the shared runtime record as committed slices in
 * accumulatedConnectionTime plus one running slice from connectedAt. Begin, end, commit and reset
 * open, close or clear slices, and the duration is read from the record's state. Whether a session
 * is preserved is decided from locks and stage history.
 */
#include "core/services/vpn/vpn_runtime_connection_duration.h"

#include "core/managers/unified_lock_service.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/services/vpn/vpn_runtime_state.h"

#include <algorithm>

namespace velmo {

using std::chrono::milliseconds;

VpnRuntimeConnectionDuration::VpnRuntimeConnectionDuration(VpnRuntimeState& runtime,
                                                           const Clock& clock)
    : m_runtime(runtime), m_clock(clock)
{
}

// When the reading matches connectedAt, the monotonic clock is used: a start at monotonic 1000 ms
// and now 61000 ms give 60 s, even if the wall clock moved. A start restored from disk has no
// reading and uses the wall clock.
milliseconds VpnRuntimeConnectionDuration::runningSlice() const
{
    if (!m_runtime.connectedAt)
        return milliseconds(0);
    const auto& reading = m_runtime.connectedAtReading;
    const qint64 elapsedMs = reading && reading->time == *m_runtime.connectedAt
                                 ? m_clock.monotonicMs() - reading->monotonicMs
                                 : m_runtime.connectedAt->msecsTo(m_clock.now());
    // A wall clock set back must not count time backwards.
    return milliseconds(std::max<qint64>(elapsedMs, 0));
}

milliseconds VpnRuntimeConnectionDuration::connectionDurationAsDuration() const
{
    switch (m_runtime.connectionState) {
    case VpnConnectionState::paused:
        return m_runtime.accumulatedConnectionTime;
    case VpnConnectionState::connected:
        return m_runtime.accumulatedConnectionTime + runningSlice();
    default:
        return milliseconds(0);
    }
}

void VpnRuntimeConnectionDuration::startSlice()
{
    const ClockReading reading = m_clock.read();
    m_runtime.connectedAt = reading.time;
    m_runtime.connectedAtReading = reading;
}

// Preserving with a slice already running returns early, so repeated calls keep the original
// start.
void VpnRuntimeConnectionDuration::beginConnectionSession(bool preserve)
{
    if (!preserve)
        resetConnectionSessionTimer();
    else if (m_runtime.connectedAt)
        return;
    startSlice();
}

void VpnRuntimeConnectionDuration::endConnectionSession(bool preserve)
{
    if (preserve)
        commitActiveConnectionSlice();
    else
        resetConnectionSessionTimer();
}

void VpnRuntimeConnectionDuration::resetConnectionSessionTimer()
{
    m_runtime.accumulatedConnectionTime = milliseconds(0);
    m_runtime.connectedAt.reset();
    m_runtime.connectedAtReading.reset();
}

// Without a running slice nothing is added, so a second commit cannot count a slice twice.
void VpnRuntimeConnectionDuration::commitActiveConnectionSlice()
{
    if (!m_runtime.connectedAt)
        return;
    m_runtime.accumulatedConnectionTime += runningSlice();
    m_runtime.connectedAt.reset();
    m_runtime.connectedAtReading.reset();
}

void VpnRuntimeConnectionDuration::ensureConnectedClock()
{
    if (m_runtime.connectionState == VpnConnectionState::connected && !m_runtime.connectedAt)
        startSlice();
}

bool VpnRuntimeConnectionDuration::isServerSwitchInProgress(const UnifiedLockService& locks) const
{
    return locks.isOperationActive(VpnLockOperations::switchServer) || m_runtime.isSwitchingServer;
}

// A switch, any reconnect stage, a drop from connected back into the handshake, or a resume from
// pause all continue the same session rather than starting a new one.
bool VpnRuntimeConnectionDuration::shouldPreserveConnectionSessionTimer(
    const UnifiedLockService& locks) const
{
    if (isServerSwitchInProgress(locks))
        return true;
    const QString& stage = m_runtime.vpnState;
    const QString& previous = m_runtime.previousVpnState;
    if (stage == VpnStage::reconnect || previous == VpnStage::reconnect)
        return true;
    if (previous == VpnStage::connected &&
        (stage == VpnStage::connecting || stage == VpnStage::waitConnection ||
         stage == VpnStage::authenticating))
        return true;
    return previous == VpnStage::paused;
}

} // namespace velmo
