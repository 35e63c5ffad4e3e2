#pragma once

#include "core/models/auth_models.h"
#include "core/models/server.h"
#include "core/models/vpn_state_data.h"
#include "core/services/managed_service.h"
#include "core/services/vpn/connect_event_publisher.h"
#include "core/services/vpn/optimized_connection_flow_service.h"
#include "core/services/vpn/vpn_connect_coordinator.h"
#include "core/services/vpn/vpn_lifecycle_timers.h"
#include "core/services/vpn/vpn_metrics_store.h"
#include "core/services/vpn/vpn_persistence_adapter.h"
#include "core/services/vpn/vpn_runtime_state.h"
#include "core/services/vpn/vpn_session_lease_hooks.h"
#include "core/services/vpn/vpn_state_controller.h"
#include "core/state/safe_notify_change_notifier.h"
#include "core/utils/broadcast_stream.h"
#include "core/utils/clock.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace velmo {

class AppEventBus;
class PlatformVpnService;
class StandardizedConfigCacheService;
class UnifiedLockService;
class UnifiedVpnConnectAttemptController;
class UnifiedVpnStateProgression;
class UnifiedVpnUiBridge;
class VpnConnectionDurationTicker;
class VpnConnectionStateStore;
class VpnDisconnectCoordinator;

// What a test or the start-up may put in place of the process-wide parts.
struct UnifiedVpnServiceSetup {
    // The factory's platform service when unset.
    PlatformVpnService* platform = nullptr;
    const Clock* clock = &Clock::system();
    // The app-wide snapshot store when unset.
    VpnConnectionStateStore* store = nullptr;
    // The config cache's profiles when unset.
    std::optional<VpnConnectProfileSource> profiles;
    VpnSessionLeaseHooks* lease = nullptr;
    OptimizedConnectionFlowService::AdapterProbe adapterProbe;
    VpnConnectTimings connectTimings;
    VpnLifecycleTimings lifecycleTimings;
    VpnStateControllerSetup controllerSetup;
    // The longest the first platform sync holds up the start.
    std::chrono::milliseconds initialSyncLimit = std::chrono::seconds(5);
};

// The one application-side VPN service: owns the tunnel's runtime record, builds and wires
// the collaborators of the connection lifecycle and forwards each operation to the one that
// owns it.
// A managed service's dispose is a task and a notifier's is not, so the service hands out
// its notifier instead of being one.
class UnifiedVpnService : public ManagedService {
public:
    using Setup = UnifiedVpnServiceSetup;

    class Changes : public SafeNotifyChangeNotifier {
    public:
        Changes()
            : SafeNotifyChangeNotifier(FrameScheduler::instance(),
                                       QStringLiteral("UnifiedVpnService"))
        {
        }
    };

    // Missing collaborators default to the process-wide ones.
    UnifiedVpnService(StandardizedConfigCacheService* configCache, UnifiedLockService& locks,
                      AppEventBus& bus, Setup setup = {});
    ~UnifiedVpnService() override;

    // The process's one service: the first call makes it, later calls ignore their arguments.
    static UnifiedVpnService& bootstrap(StandardizedConfigCacheService* configCache = nullptr,
                                        UnifiedLockService* actionLockingService = nullptr,
                                        AppEventBus* eventBus = nullptr);

    std::shared_ptr<ServiceMetadata> metadata() override;
    QCoro::Task<void> initialize() override;
    QCoro::Task<void> dispose() override;
    QCoro::Task<ServiceHealth> checkHealth() override;

    QCoro::Task<void> connectVpn(AuthData session, Server server);
    QCoro::Task<void> disconnectVpn(bool force = false, std::optional<QString> origin = {});
    QCoro::Task<void> forceDisconnect();
    VpnStateData currentState() const;
    bool canConnect() const;
    QCoro::Task<bool> isActuallyConnected();
    QCoro::Task<void> synchronizeWithActualState();
    QCoro::Task<void> reconcileWithPlatformAfterForeground();
    QCoro::Task<void> refreshConnectionMetrics();
    BroadcastStream<std::chrono::milliseconds>& connectionDurationStream();
    std::chrono::milliseconds getConnectionDurationAsDuration();
    void clearSelectedServerIfId(const QString& serverId);
    void clearConnectCancelFlag() { m_runtime.connectCancelRequested = false; }

    static bool shouldSuppressReconnectAfterDisconnect(const std::optional<QString>& origin);
    static bool isUserDisconnectOrigin(const std::optional<QString>& origin);

    // The runtime record, read-only; the service stays its only owner.
    const VpnRuntimeState& runtime() const { return m_runtime; }
    VpnConnectionState connectionState() const { return m_runtime.connectionState; }
    const QString& vpnState() const { return m_runtime.vpnState; }
    const std::optional<Server>& connectedServer() const { return m_runtime.connectedServer; }
    bool isConnecting() const { return m_runtime.isConnecting; }
    bool isDisconnecting() const { return m_runtime.isDisconnecting; }
    bool isInitialized() const { return m_runtime.isInitialized; }
    bool initialSyncComplete() const { return m_runtime.initialSyncComplete; }
    const std::optional<QString>& lastError() const { return m_runtime.lastError; }
    bool hasEverConnectedVpn() const { return m_hasEverConnectedVpn; }
    const VpnMetricsStore& metrics() const { return m_metrics; }
    VpnLifecycleTimers& lifecycleTimers() { return *m_lifecycleTimers; }
    PlatformVpnService& platform() { return m_platform; }
    // Listeners hear every change of the state (deferred while a frame is built).
    ChangeNotifier& changes() { return m_changes; }
    void notifyListeners() { m_changes.notifyListeners(); }

private:
    void handleVpnStateChange(const QString& stage, const QString& origin = QStringLiteral("core"));
    QCoro::Task<void> handleConnectionError(std::exception_ptr error);
    void updateConnectionState(VpnConnectionState state);
    void persistState();
    void markHasEverConnectedVpn();
    void restartConnectionDurationTicker();
    void ensureConnectionDurationTicker();
    void addRecentError(const QString& type, const QString& message);
    QCoro::Task<void> runInitialSync();
    void initializeOnce();
    VpnConnectionStateStore& store() const;

    VpnRuntimeState m_runtime;
    Changes m_changes;
    Setup m_setup;
    const Clock& m_clock;
    VpnPersistenceAdapter m_persistence;
    bool m_hasEverConnectedVpn = false;
    VpnMetricsStore m_metrics;
    PlatformVpnService& m_platform;
    StandardizedConfigCacheService* m_configCache;
    UnifiedLockService& m_locks;
    AppEventBus& m_bus;
    // Tells a connect's success on a bus other than the process's.
    std::unique_ptr<ConnectEventPublisher> m_ownConnectPublisher;
    std::unique_ptr<UnifiedVpnUiBridge> m_uiBridge;
    std::unique_ptr<UnifiedVpnStateProgression> m_stateProgression;
    std::unique_ptr<VpnLifecycleTimers> m_lifecycleTimers;
    std::unique_ptr<UnifiedVpnConnectAttemptController> m_connectAttempt;
    std::unique_ptr<VpnConnectionDurationTicker> m_durationTicker;
    std::unique_ptr<VpnStateController> m_stateController;
    std::unique_ptr<OptimizedConnectionFlowService> m_flow;
    std::unique_ptr<VpnConnectCoordinator> m_connectCoordinator;
    std::unique_ptr<VpnDisconnectCoordinator> m_disconnectCoordinator;
    // Wakes the connect's wait for its outcome at each committed state.
    Subscription m_stateCommits;
};

} // namespace velmo
