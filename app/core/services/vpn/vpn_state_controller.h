#pragma once

#include "core/models/server.h"
#include "core/models/vpn_status.h"
#include "core/services/vpn/vpn_runtime_connection_duration.h"
#include "core/services/vpn/vpn_state_callbacks.h"
#include "core/services/vpn/vpn_state_disconnect_hysteresis.h"
#include "core/services/vpn/vpn_state_phase_handlers.h"
#include "core/utils/broadcast_stream.h"
#include "core/utils/clock.h"

#include <QCoroTask>
#include <QString>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class AppEvent;
class AppEventBus;
class PlatformVpnService;
class ServerSelectionEvent;
class UnifiedLockService;
class VpnConnectionStateStore;
struct VpnRuntimeState;

struct VpnStateControllerTimings {
    // From "error" to "disconnected" after a connection error outside a switch.
    std::chrono::milliseconds errorFollowUp = std::chrono::milliseconds(100);
    // The switch's masking window and when a deferred "disconnected" is looked at again.
    VpnDisconnectHysteresisTimings hysteresis;
};

struct VpnStateControllerSetup {
    const Clock* clock = &Clock::system();
    VpnStateControllerTimings timings;
    VpnPhaseHooks hooks;
    // The app-wide snapshot store when unset.
    VpnConnectionStateStore* store = nullptr;
    // The catalog's server for an identifier; none when it has no such server.
    std::function<std::optional<Server>(const QString& id)> findServer;
};

// The one place where the VPN stage of the runtime record changes. Every stage report goes
// through handleVpnStateChange with its origin; the controller caps reconnect storms, masks
// transient failures during a server switch, applies the disconnect hysteresis, guards
// against late stages during connect and teardown, runs the stage's handler, publishes the
// change and commits and persists the state.
class VpnStateController {
public:
    using Timings = VpnStateControllerTimings;
    using Setup = VpnStateControllerSetup;

    VpnStateController(VpnStateCallbacks callbacks, AppEventBus& bus, UnifiedLockService& locks,
                       PlatformVpnService& platform, VpnRuntimeState& runtime, Setup setup = {});
    ~VpnStateController();
    VpnStateController(const VpnStateController&) = delete;
    VpnStateController& operator=(const VpnStateController&) = delete;

    void handleVpnStateChange(const QString& stage, const QString& origin = QStringLiteral("core"));
    QCoro::Task<void> handleConnectionError(QString error);
    QCoro::Task<void> handleConnectionError(const std::exception_ptr& error);
    void handleStatusUpdate(const VpnStatus& status);
    void setupListeners();
    void disposeListeners();

    VpnStatePhaseHandlers& phaseHandlers() { return m_phaseHandlers; }
    bool isDeferredDisconnectPending() const { return m_deferredDisconnectTimer.isActive(); }
    bool isErrorFollowUpPending() const { return m_errorFollowUpTimer.isActive(); }

private:
    bool isUserConnectInProgress() const;
    bool isServerSwitchReconnectInProgress() const;
    bool shouldAllowProgressionDuringTeardown() const;
    bool shouldSuppressSwitchTransientState() const;
    bool isAttemptInFlight() const;
    qint64 switchLockAgeSeconds() const;
    QString connectionStateText() const;
    QVariant selectedServerName() const;
    void cancelDeferredDisconnect();
    void onDeferredDisconnect();
    void onErrorFollowUp();
    void runPhaseHandler(const QString& stage);
    void onPlatformStage(const QString& raw);
    void onPlatformStageError(const QString& error);
    void onEvent(const AppEvent& event);
    void onServerSelection(const ServerSelectionEvent& event);
    void resetAfterError();

    VpnRuntimeState& m_runtime;
    UnifiedLockService& m_locks;
    AppEventBus& m_bus;
    PlatformVpnService& m_platform;
    VpnStateCallbacks m_callbacks;
    Setup m_setup;
    VpnConnectionStateStore& m_store;
    VpnRuntimeConnectionDuration m_duration;
    QTimer m_deferredDisconnectTimer;
    QTimer m_errorFollowUpTimer;
    Subscription m_stageSubscription;
    Subscription m_statusSubscription;
    Subscription m_eventSubscription;
    std::optional<QString> m_lastStageLogKey;
    bool m_isHandlingError = false;
    VpnStatePhaseHandlers m_phaseHandlers;
    // A connection error outlives its call while the platform's force kill runs.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velmo
