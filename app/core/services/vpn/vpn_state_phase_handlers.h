#pragma once

#include "core/services/vpn/vpn_runtime_connection_duration.h"
#include "core/services/vpn/vpn_state_callbacks.h"
#include "core/utils/clock.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class AppEventBus;
class SwitchEventPublisher;
class TapAdapterService;
class UnifiedLockService;
struct VpnRuntimeState;

// The outcome of a connect attempt as the stage handlers report it.
struct VpnConnectOutcome {
    QString source;
    std::optional<QString> serverId;
    bool success = false;
    std::optional<std::chrono::microseconds> duration;
    std::optional<QString> error;
    std::optional<QString> serverName;
    std::optional<QString> country;
    std::optional<QString> city;
};

// Operations of the connect facade, the server switch and the kill switch that the stage
// handlers start. An unset one is skipped until its owner wires it.
struct VpnPhaseHooks {
    std::function<QCoro::Task<void>()> onVpnConnected;
    std::function<void(const VpnConnectOutcome&)> publishConnectCompleted;
    // Reports the switch's completion when a reconnect reached "connected" during a switch;
    // the process's switch event publisher when unset.
    SwitchEventPublisher* switchPublisher = nullptr;
    // The registered TAP adapter service, or none; the application registry's when unset.
    std::function<TapAdapterService*()> tapAdapterService;
};

// The side effects of entering a stage, run by the state controller right after it applied
// the stage.
class VpnStatePhaseHandlers {
public:
    VpnStatePhaseHandlers(VpnRuntimeState& runtime, UnifiedLockService& locks, AppEventBus& bus,
                          VpnStateCallbacks callbacks,
                          std::function<void()> cancelDeferredDisconnect, VpnPhaseHooks hooks = {},
                          const Clock& clock = Clock::system());
    ~VpnStatePhaseHandlers();
    VpnStatePhaseHandlers(const VpnStatePhaseHandlers&) = delete;
    VpnStatePhaseHandlers& operator=(const VpnStatePhaseHandlers&) = delete;

    void handleConnected();
    void handleConnecting();
    void handleDisconnecting();
    void handlePaused();
    void handleDisconnected();
    void handleError();
    QCoro::Task<void> checkAndHandleTapAdapterFailure();

private:
    void call(const std::function<void()>& callback) const;
    void releaseOperationLocks();
    void publishZeroMetrics();
    void publishConnectOutcome(bool success, std::optional<QString> error);

    VpnRuntimeState& m_runtime;
    UnifiedLockService& m_locks;
    AppEventBus& m_bus;
    VpnStateCallbacks m_callbacks;
    std::function<void()> m_cancelDeferredDisconnect;
    VpnPhaseHooks m_hooks;
    const Clock& m_clock;
    VpnRuntimeConnectionDuration m_duration;
    // The TAP repair outlives a call; it ends without effect once the handlers are gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velmo
