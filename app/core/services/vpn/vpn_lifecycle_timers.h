#pragma once

#include "core/services/vpn/vpn_runtime_connection_duration.h"
#include "core/utils/clock.h"

#include <QCoroTask>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class PlatformVpnService;
class UnifiedLockService;
class VpnMetricsStore;
struct VpnRuntimeState;

struct VpnLifecycleTimings {
    std::chrono::milliseconds syncInterval = std::chrono::seconds(2);
    std::chrono::milliseconds steadySyncInterval = std::chrono::seconds(10);
    // A state query without an answer by then counts as "disconnected".
    std::chrono::milliseconds stateQueryLimit = std::chrono::seconds(2);
    std::chrono::milliseconds usageRefreshLimit = std::chrono::milliseconds(500);
    std::chrono::milliseconds connectWatchdog = std::chrono::seconds(45);
    std::chrono::milliseconds handshakeWatchdog = std::chrono::seconds(18);
    // The length of one configured minute of the health and metrics periods.
    std::chrono::milliseconds minute = std::chrono::minutes(1);
};

// How the timers reach the VPN service and its state progression without holding them.
struct VpnLifecycleCallbacks {
    std::function<QCoro::Task<bool>()> isActuallyConnected;
    std::function<bool()> isUserConnectInProgress;
    std::function<bool()> shouldAllowProgressionDuringTeardown;
    std::function<void(const QString& stage, const QString& origin)> handleVpnStateChange;
    // By value: the error text must outlive the caller's statement while the handling waits.
    std::function<QCoro::Task<void>(QString error)> handleConnectionError;
    std::function<void(const QString& type, const QString& message)> addRecentError;
    std::function<void()> saveMetrics;
    std::function<void()> saveConnectionHistory;
    std::function<void()> ensureConnectionDurationTicker;
};

// The long-lived timers of the VPN service: the platform sync that keeps the application's
// stage in line with the engine, the connect and handshake watchdogs, the health check and
// the metrics save.
class VpnLifecycleTimers {
public:
    using Timings = VpnLifecycleTimings;

    VpnLifecycleTimers(VpnRuntimeState& runtime, UnifiedLockService& locks,
                       PlatformVpnService& platform, VpnMetricsStore& metrics,
                       VpnLifecycleCallbacks callbacks, const Clock& clock = Clock::system(),
                       Timings timings = {});
    ~VpnLifecycleTimers();
    VpnLifecycleTimers(const VpnLifecycleTimers&) = delete;
    VpnLifecycleTimers& operator=(const VpnLifecycleTimers&) = delete;

    void startSyncTimer();
    std::chrono::milliseconds syncIntervalForCurrentPhase() const;
    void ensureSyncTimerMatchesPhase();
    // None until the sync timer first started.
    std::optional<std::chrono::milliseconds> currentSyncInterval() const { return m_syncInterval; }
    QCoro::Task<void> synchronize();

    void startConnectionTimeout();
    void cancelConnectionTimeout();
    bool isConnectionTimeoutArmed() const;
    void handleConnectionTimeout();

    void startHealthCheckTimer();
    void performHealthCheck();
    void startMetricsTimer();
    bool isSyncTimerActive() const { return m_syncTimer.isActive(); }
    bool isHealthCheckTimerActive() const { return m_healthTimer.isActive(); }
    bool isMetricsTimerActive() const { return m_metricsTimer.isActive(); }
    std::chrono::milliseconds healthCheckPeriod() const;
    std::chrono::milliseconds metricsSavePeriod() const;

    // Stops every timer for good; ticks and passes already under way end without effect.
    void dispose();

private:
    struct Life {
        bool alive = true;
    };

    bool isSteadyConnectedForSync() const;
    bool isSwitchInProgress() const;
    bool isSwitchLockHeld() const;
    void restartSyncTimer(std::chrono::milliseconds interval);
    void countSyncPass();
    QCoro::Task<void> syncTick();
    QCoro::Task<QString> queryPlatformState();
    QCoro::Task<void> refreshSteadyConnection();
    QCoro::Task<void> onConnectWatchdog();
    QCoro::Task<void> onHandshakeWatchdog();
    void ensureConnectedTicking();

    VpnRuntimeState& m_runtime;
    UnifiedLockService& m_locks;
    PlatformVpnService& m_platform;
    VpnMetricsStore& m_metrics;
    VpnLifecycleCallbacks m_callbacks;
    const Clock& m_clock;
    Timings m_timings;
    VpnRuntimeConnectionDuration m_duration;
    QTimer m_syncTimer;
    QTimer m_connectWatchdog;
    QTimer m_handshakeWatchdog;
    QTimer m_healthTimer;
    QTimer m_metricsTimer;
    std::optional<std::chrono::milliseconds> m_syncInterval;
    std::shared_ptr<Life> m_life = std::make_shared<Life>();
};

} // namespace velmo
