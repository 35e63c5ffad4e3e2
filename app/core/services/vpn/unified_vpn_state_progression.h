/*
 * Declares the stage-progression helper. It holds references to the runtime record, the locks and
 * the platform, and reaches back into its owner only through the callbacks given at construction.
 * Those references and callbacks must stay valid for as long as it lives.
 */
#pragma once

#include "core/models/vpn_connection_state.h"

#include <QCoroTask>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace velmo {

class PlatformVpnService;
class UnifiedLockService;
struct VpnRuntimeState;

struct UnifiedVpnStateProgressionTimings {
    // When an optimistic "connected" is checked against the platform.
    std::chrono::milliseconds connectedRecheck = std::chrono::milliseconds(1200);
};

// Lets the connect pipeline's adapter monitor move a connect on early, and tells the timers
// whether a user connect runs and whether a stage may progress during a teardown.
class UnifiedVpnStateProgression {
public:
    using Timings = UnifiedVpnStateProgressionTimings;
    using StageHandler = std::function<void(const QString& stage, const QString& origin)>;

    UnifiedVpnStateProgression(VpnRuntimeState& runtime, UnifiedLockService& locks,
                               PlatformVpnService& platform, StageHandler handleVpnStateChange,
                               std::function<void(VpnConnectionState)> updateConnectionState,
                               std::function<void()> notifyListeners,
                               std::function<QCoro::Task<bool>()> isActuallyConnected,
                               Timings timings = {});
    ~UnifiedVpnStateProgression();
    // Not copyable: the timer's slot captures this, and the alive flag must stay tied to one
    // instance.
    UnifiedVpnStateProgression(const UnifiedVpnStateProgression&) = delete;
    UnifiedVpnStateProgression& operator=(const UnifiedVpnStateProgression&) = delete;

    QCoro::Task<void> handleTapAdapterReady();
    QCoro::Task<void> handleEarlyConnectionDetected();
    void updateVpnStateOptimizedString(const QString& stage);
    bool isUserConnectInProgress() const;
    bool shouldAllowProgressionDuringTeardown() const;

private:
    bool hasTeardownIntent() const;
    QCoro::Task<void> recheckOptimisticConnected();

    VpnRuntimeState& m_runtime;
    UnifiedLockService& m_locks;
    PlatformVpnService& m_platform;
    StageHandler m_handleVpnStateChange;
    std::function<void(VpnConnectionState)> m_updateConnectionState;
    std::function<void()> m_notifyListeners;
    std::function<QCoro::Task<bool>()> m_isActuallyConnected;
    Timings m_timings;
    // Owned by this object, so destroying the helper also stops any pending recheck.
    QTimer m_connectedRecheck;
    // Shared with every running coroutine, so each can tell after resuming that the object was
    // destroyed; the destructor sets it to false.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velmo
