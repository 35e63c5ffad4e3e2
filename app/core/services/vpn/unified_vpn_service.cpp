/*
 * Builds and wires the VPN service's collaborators, then drives initialization, connecting,
 * disconnecting and state publishing. The constructor creates the UI bridge, the state
 * progression, the lifecycle timers, the connect-attempt controller, the duration ticker and,
 * last, the state controller. Callbacks created before the state controller reach it through
 * lambdas that capture this and dereference it only when called. initialize first runs
 * initializeOnce, which restores persisted state and builds the connection flow and the connect
 * and disconnect coordinators. It then runs a bounded first sync and starts the periodic timers. A
 * later initialize call only reattaches listeners and resyncs. Connection state changes go through
 * updateConnectionState, which commits them to the state store and notifies listeners.
 */
#include "core/services/vpn/unified_vpn_service.h"

#include "core/events/app_event_bus.h"
#include "core/managers/unified_lock_service.h"
#include "core/models/disconnect_origin.h"
#include "core/models/vpn_exceptions.h"
#include "core/models/vpn_server_mapper.h"
#include "core/services/auth/auth_service.h"
#include "core/services/catalog/server_manager.h"
#include "core/services/catalog/standardized_config_cache_service.h"
#include "core/services/vpn/linux_vpn_service.h"
#include "core/services/vpn/unified_vpn_connect_attempt_controller.h"
#include "core/services/vpn/unified_vpn_state_progression.h"
#include "core/services/vpn/unified_vpn_ui_bridge.h"
#include "core/services/vpn/vpn_connection_context.h"
#include "core/services/vpn/vpn_connection_duration_ticker.h"
#include "core/services/vpn/vpn_disconnect_coordinator.h"
#include "core/services/vpn/vpn_runtime_connection_duration.h"
#include "core/state/vpn_connection_state_store.h"
#include "core/utils/application_scope.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"

namespace velmo {

namespace {

const QString vpnCategory = QStringLiteral("vpn");

// The first sync's limit passed; the pass itself goes on.
struct InitialSyncLimitReached {};

// Factory given to waitAtMost. The distinct exception type lets runInitialSync and
// reconcileWithPlatformAfterForeground tell the time limit apart from a real sync failure.
std::exception_ptr initialSyncLimitReached()
{
    return std::make_exception_ptr(InitialSyncLimitReached{});
}

} // namespace

// m_setup.clock is dereferenced unchecked, so it must be non-null. The platform comes from setup
// when given, otherwise from the factory.
UnifiedVpnService::UnifiedVpnService(StandardizedConfigCacheService* configCache,
                                     UnifiedLockService& locks, AppEventBus& bus, Setup setup)
    : m_setup(std::move(setup)), m_clock(*m_setup.clock), m_persistence(m_clock),
      m_metrics(m_clock),
      m_platform(m_setup.platform ? *m_setup.platform : VpnServiceFactory::createVpnService()),
      m_configCache(configCache), m_locks(locks), m_bus(bus)
{
    // The resolver is cleared again in the destructor.
    VpnConnectionContext::setSelectedServerResolver([this] { return m_runtime.connectedServer; });

    // The error handler reaches m_stateController, which is created last in this constructor. The
    // bridge must not report an error before construction ends.
    m_uiBridge = std::make_unique<UnifiedVpnUiBridge>(
        m_runtime,
        [this](QString error) { return m_stateController->handleConnectionError(error); },
        [this] { return m_runtime.connectionState; });
    m_stateProgression = std::make_unique<UnifiedVpnStateProgression>(
        m_runtime, m_locks, m_platform,
        [this](const QString& stage, const QString& origin) {
            handleVpnStateChange(stage, origin);
        },
        [this](VpnConnectionState state) { updateConnectionState(state); },
        [this] { notifyListeners(); }, [this] { return isActuallyConnected(); });

    VpnLifecycleCallbacks lifecycle;
    lifecycle.isActuallyConnected = [this] { return isActuallyConnected(); };
    lifecycle.isUserConnectInProgress = [this] {
        return m_stateProgression->isUserConnectInProgress();
    };
    lifecycle.shouldAllowProgressionDuringTeardown = [this] {
        return m_stateProgression->shouldAllowProgressionDuringTeardown();
    };
    lifecycle.handleVpnStateChange = [this](const QString& stage, const QString& origin) {
        handleVpnStateChange(stage, origin);
    };
    lifecycle.handleConnectionError = [this](QString error) {
        return m_stateController->handleConnectionError(std::move(error));
    };
    lifecycle.addRecentError = [this](const QString& type, const QString& message) {
        addRecentError(type, message);
    };
    lifecycle.saveMetrics = [this] { m_metrics.persistMetrics(m_persistence); };
    lifecycle.saveConnectionHistory = [this] { m_metrics.persistHistory(m_persistence); };
    lifecycle.ensureConnectionDurationTicker = [this] { ensureConnectionDurationTicker(); };
    // The lifecycle callbacks give the timers their only way back into the service, its state
    // progression and its state controller.
    m_lifecycleTimers = std::make_unique<VpnLifecycleTimers>(m_runtime, m_locks, m_platform,
                                                             m_metrics, std::move(lifecycle),
                                                             m_clock, m_setup.lifecycleTimings);

    // Needs *m_uiBridge and *m_lifecycleTimers, so it must come after both.
    m_connectAttempt = std::make_unique<UnifiedVpnConnectAttemptController>(
        m_runtime, *m_uiBridge, *m_lifecycleTimers,
        [this](VpnConnectionState state) { updateConnectionState(state); },
        [this] { notifyListeners(); });

    // The ticker is given a function that recomputes the duration from the runtime and the clock
    // each time it is called.
    m_durationTicker = std::make_unique<VpnConnectionDurationTicker>([this] {
        return VpnRuntimeConnectionDuration(m_runtime, m_clock).connectionDurationAsDuration();
    });

    VpnStateCallbacks callbacks;
    callbacks.updateConnectionState = [this](VpnConnectionState state) {
        updateConnectionState(state);
    };
    callbacks.updateAnimationState = [this](bool animating) {
        m_uiBridge->updateAnimationState(animating);
    };
    callbacks.updateErrorState = [this](const std::optional<QString>& error) {
        m_uiBridge->updateErrorState(error);
    };
    callbacks.notifyListeners = [this] { notifyListeners(); };
    callbacks.persistState = [this] { persistState(); };
    callbacks.cancelConnectionTimeout = [this] { m_lifecycleTimers->cancelConnectionTimeout(); };
    callbacks.markHasEverConnectedVpn = [this] { markHasEverConnectedVpn(); };
    callbacks.restartConnectionDurationTicker = [this] { restartConnectionDurationTicker(); };
    // Works on a copy of the setup, and the clock is always replaced with the service's own.
    VpnStateControllerSetup controllerSetup = m_setup.controllerSetup;
    controllerSetup.clock = &m_clock;
    // A publisher hook given in setup is kept as is; only a missing one is filled in here.
    if (!controllerSetup.hooks.publishConnectCompleted) {
        // One publisher per bus, so that a completion told twice is dropped whoever tells it.
        if (&m_bus != &AppEventBus::instance())
            m_ownConnectPublisher = std::make_unique<ConnectEventPublisher>(&m_bus, m_clock);
        // The lambda captures this publisher by reference. It is either the shared instance or the
        // one owned by this service, so it must not outlive the service.
        ConnectEventPublisher& publisher =
            m_ownConnectPublisher ? *m_ownConnectPublisher : ConnectEventPublisher::instance();
        controllerSetup.hooks.publishConnectCompleted =
            [&publisher](const VpnConnectOutcome& outcome) {
                // A failure is told by the connect that failed, with the error that ended it.
                if (!outcome.success)
                    return;
                publisher.publishCompleted(outcome.source, outcome.serverId, true,
                                           {.duration = outcome.duration,
                                            .serverCity = outcome.city,
                                            .serverCountry = outcome.country,
                                            .serverName = outcome.serverName});
            };
    }
    if (!controllerSetup.store)
        controllerSetup.store = m_setup.store;
    // Created last, after every lambda above that dereferences m_stateController.
    m_stateController = std::make_unique<VpnStateController>(
        std::move(callbacks), m_bus, m_locks, m_platform, m_runtime, std::move(controllerSetup));
}

UnifiedVpnService::~UnifiedVpnService()
{
    // Clearing the resolver keeps it from calling into a destroyed service.
    VpnConnectionContext::setSelectedServerResolver({});
}

UnifiedVpnService& UnifiedVpnService::bootstrap(StandardizedConfigCacheService* configCache,
                                                UnifiedLockService* actionLockingService,
                                                AppEventBus* eventBus)
{
    // A null lock service or event bus falls back to the shared instance.
    return ApplicationScope::single<UnifiedVpnService>([&] {
        Setup setup;
        // A server named by a selection event is looked up in the catalog.
        setup.controllerSetup.findServer = [](const QString& id) -> std::optional<Server> {
            const auto server = ServerManager::instance().getServerById(id);
            return server ? std::optional(VpnServerMapper::toServer(*server)) : std::nullopt;
        };
        return std::make_unique<UnifiedVpnService>(
            configCache,
            actionLockingService ? *actionLockingService : UnifiedLockService::instance(),
            eventBus ? *eventBus : AppEventBus::instance(), std::move(setup));
    });
}

VpnConnectionStateStore& UnifiedVpnService::store() const
{
    // Falls back to the shared store when setup gives none.
    return m_setup.store ? *m_setup.store : VpnConnectionStateStore::instance();
}

std::shared_ptr<ServiceMetadata> UnifiedVpnService::metadata()
{
    // Declares high priority and dependencies on the platform VPN service, the config cache and
    // the lock service.
    return std::make_shared<ServiceMetadata>(
        QStringLiteral("UnifiedVpnService"), TypeKey::of<UnifiedVpnService>(),
        ServicePriority::high,
        std::vector<TypeKey>{TypeKey::of<PlatformVpnService>(),
                             TypeKey::of<StandardizedConfigCacheService>(),
                             TypeKey::of<UnifiedLockService>()});
}

QCoro::Task<ServiceHealth> UnifiedVpnService::checkHealth()
{
    // Stays critical until initialize has finished, whether it succeeded or failed.
    if (!m_runtime.isInitialized)
        co_return ServiceHealth::critical;
    // More than five recent errors give a warning: six warn, five stay healthy.
    if (m_metrics.recentErrors().size() > 5)
        co_return ServiceHealth::warning;
    co_return ServiceHealth::healthy;
}

void UnifiedVpnService::initializeOnce()
{
    const ClockReading start = m_clock.read();
    m_metrics.initializeDefaults();
    m_metrics.loadFromPersistence(m_persistence);

    // A restored snapshot is committed to the store at once, so store listeners start from the
    // persisted state.
    if (const auto snapshot = m_persistence.loadConnectionState()) {
        VpnPersistenceAdapter::applyConnectionState(m_runtime, *snapshot);
        store().commit(m_runtime.connectionState, m_runtime.previousVpnState, m_runtime.vpnState);
    }
    m_hasEverConnectedVpn = m_persistence.loadHasEverConnectedVpn();
    // Both disconnect flags start cleared, whatever the snapshot restored.
    m_runtime.isDisconnecting = false;
    m_runtime.isForceDisconnecting = false;

    m_flow = std::make_unique<OptimizedConnectionFlowService>(m_setup.adapterProbe);
    VpnConnectProfileSource profiles;
    // Profiles from setup win; otherwise they come from the given cache, or the shared cache when
    // none was given.
    if (m_setup.profiles) {
        profiles = *m_setup.profiles;
    } else {
        StandardizedConfigCacheService& cache =
            m_configCache ? *m_configCache : StandardizedConfigCacheService::instance();
        profiles = VpnConnectProfileSource::fromCache(cache, AuthService::instance());
    }
    VpnConnectCallbacks connect;
    connect.canConnect = [this] { return canConnect(); };
    connect.isActuallyConnected = [this] { return isActuallyConnected(); };
    connect.synchronizeWithActualState = [this] { return synchronizeWithActualState(); };
    connect.updateConnectionState = [this](VpnConnectionState state) {
        updateConnectionState(state);
    };
    connect.handleVpnStateChange = [this](const QString& stage, const QString& origin) {
        handleVpnStateChange(stage, origin);
    };
    connect.handleConnectionError = [this](std::exception_ptr error) {
        return handleConnectionError(std::move(error));
    };
    connect.disconnectVpn = [this](bool force, std::optional<QString> origin) {
        return disconnectVpn(force, std::move(origin));
    };
    connect.abortConnectAttempt = [this](const QString& reason) {
        m_connectAttempt->abortConnectAttempt(reason);
    };
    connect.resetConnectAttemptFlags = [this](const QString& reason) {
        m_connectAttempt->resetConnectAttemptFlags(reason);
    };
    connect.startConnectionTimeout = [this] { m_lifecycleTimers->startConnectionTimeout(); };
    m_connectCoordinator = std::make_unique<VpnConnectCoordinator>(
        m_locks, *m_flow, m_platform, m_runtime, std::move(connect), std::move(profiles), m_clock,
        m_setup.connectTimings);
    // Each store commit is passed to the connect coordinator. The subscription is kept in
    // m_stateCommits.
    m_stateCommits = store().stream().listen([this](const VpnConnectionSnapshot&) {
        if (m_connectCoordinator)
            m_connectCoordinator->noteStateChange();
    });

    VpnDisconnectCallbacks disconnect;
    disconnect.isActuallyConnected = [this] { return isActuallyConnected(); };
    disconnect.handleVpnStateChange = [this](const QString& stage, const QString& origin) {
        handleVpnStateChange(stage, origin);
    };
    m_disconnectCoordinator = std::make_unique<VpnDisconnectCoordinator>(
        m_runtime, m_locks, m_platform, *m_flow, std::move(disconnect),
        m_setup.lease ? *m_setup.lease : VpnSessionLeaseHooks::shared(), m_clock);

    // The flow reports early connection, stage strings and adapter readiness to the state
    // progression.
    m_flow->initialize(
        [this] { return m_stateProgression->handleEarlyConnectionDetected(); },
        [this](const QString& stage) { m_stateProgression->updateVpnStateOptimizedString(stage); },
        [this] { return m_stateProgression->handleTapAdapterReady(); });

    m_stateController->setupListeners();
    // Set only after listeners are in place. The elapsed time is a monotonic difference: a start
    // at 1000 ms and a reading of 1250 ms record 250 ms.
    m_runtime.isInitialized = true;
    m_metrics.recordInitialization(
        std::chrono::milliseconds(m_clock.monotonicMs() - start.monotonicMs));
}

QCoro::Task<void> UnifiedVpnService::runInitialSync()
{
    std::exception_ptr failure;
    try {
        // The sync is bounded by initialSyncLimit. Hitting the limit doesn't cancel it; it only
        // raises InitialSyncLimitReached.
        co_await waitAtMost(synchronizeWithActualState(), m_setup.initialSyncLimit,
                            initialSyncLimitReached, QStringLiteral("initial VPN sync"));
    } catch (const InitialSyncLimitReached&) {
        // On the limit path listeners are notified here and again below, once the flag is set.
        m_runtime.initialSyncComplete = true;
        notifyListeners();
    } catch (...) {
        failure = std::current_exception();
    }
    // A sync failure is logged and recorded but not rethrown, so initialization carries on to
    // start the timers.
    if (failure) {
        const QString text = describeException(failure);
        AppLogger::error(QStringLiteral("State synchronization failed: ") + text, vpnCategory);
        addRecentError(QStringLiteral("State synchronization failed"), text);
    }
    m_runtime.initialSyncComplete = true;
    notifyListeners();
}

QCoro::Task<void> UnifiedVpnService::initialize()
{
    // A second call doesn't rebuild anything; it reconciles with the platform instead.
    if (m_runtime.isInitialized) {
        co_await reconcileWithPlatformAfterForeground();
        co_return;
    }
    std::exception_ptr failure;
    try {
        initializeOnce();
    } catch (...) {
        failure = std::current_exception();
    }
    // If initializeOnce threw, the sync and the timers are skipped.
    if (!failure) {
        co_await runInitialSync();
        try {
            m_lifecycleTimers->startSyncTimer();
            m_lifecycleTimers->startHealthCheckTimer();
            m_lifecycleTimers->startMetricsTimer();
            // A state restored as connected gets its duration ticker without waiting for a state
            // change.
            if (m_runtime.connectionState == VpnConnectionState::connected)
                ensureConnectionDurationTicker();
            AppLogger::info(QStringLiteral("UnifiedVpnService initialized"), vpnCategory);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!failure)
        co_return;
    const QString text = describeException(failure);
    AppLogger::error(QStringLiteral("UnifiedVpnService initialization failed: ") + text,
                     vpnCategory);
    addRecentError(QStringLiteral("Initialization failed"), text);
    // Even after a failure the service is marked initialized and synced. checkHealth then stops
    // reporting critical, and a later initialize takes the reconcile path.
    m_runtime.isInitialized = true;
    m_runtime.initialSyncComplete = true;
    notifyListeners();
}

QCoro::Task<void> UnifiedVpnService::reconcileWithPlatformAfterForeground()
{
    try {
        // Listeners are detached before being attached again, so they aren't registered twice. A
        // failure here only warns and the sync still runs.
        m_stateController->disposeListeners();
        m_stateController->setupListeners();
    } catch (...) {
        AppLogger::warning(QStringLiteral("Failed to reattach VPN listeners on foreground: ") +
                               describeException(std::current_exception()),
                           vpnCategory);
    }
    std::exception_ptr failure;
    try {
        co_await waitAtMost(synchronizeWithActualState(), m_setup.initialSyncLimit,
                            initialSyncLimitReached, QStringLiteral("foreground VPN sync"));
    } catch (const InitialSyncLimitReached&) {
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        AppLogger::warning(QStringLiteral("Foreground VPN sync failed: ") +
                               describeException(failure),
                           vpnCategory);
    notifyListeners();
}

QCoro::Task<void> UnifiedVpnService::dispose()
{
    // Listeners are removed first, then the timers are stopped.
    m_stateController->disposeListeners();
    m_lifecycleTimers->cancelConnectionTimeout();
    // The periodic timers would otherwise go on ticking into a service that is gone.
    m_lifecycleTimers->dispose();
    m_durationTicker->dispose();
    // m_flow is null if initializeOnce never got that far.
    if (m_flow)
        m_flow->dispose();
    m_platform.dispose();
    m_changes.dispose();
    co_return;
}

QCoro::Task<void> UnifiedVpnService::connectVpn(AuthData session, Server server)
{
    // The coordinator exists only after initializeOnce has built it; before that, connecting
    // throws.
    if (!m_connectCoordinator)
        throw vpn::VpnException(QStringLiteral("VPN service is not initialized"));
    co_await m_connectCoordinator->connect(std::move(session), std::move(server));
}

QCoro::Task<void> UnifiedVpnService::disconnectVpn(bool force, std::optional<QString> origin)
{
    if (!m_disconnectCoordinator)
        throw vpn::VpnException(QStringLiteral("VPN service is not initialized"));
    co_await m_disconnectCoordinator->disconnect(force, std::move(origin));
}

QCoro::Task<void> UnifiedVpnService::forceDisconnect()
{
    // A force disconnect already running makes this call return at once.
    if (m_runtime.isForceDisconnecting)
        co_return;
    m_runtime.isForceDisconnecting = true;
    // Origin and time are recorded before any platform call, so they hold even if the calls below
    // fail.
    m_runtime.lastDisconnectOrigin = DisconnectOrigin::force;
    m_runtime.lastDisconnectAt = m_clock.now();
    try {
        // A failed kill is swallowed, and the regular forced disconnect still runs.
        co_await m_platform.forceKillVpn();
    } catch (...) {
    }
    std::exception_ptr failure;
    try {
        co_await disconnectVpn(true, DisconnectOrigin::force);
    } catch (...) {
        failure = std::current_exception();
    }
    // The guard flag is cleared on success and on failure. A failure is recorded, not rethrown.
    m_runtime.isForceDisconnecting = false;
    if (failure)
        addRecentError(QStringLiteral("Force disconnect failed"), describeException(failure));
}

VpnStateData UnifiedVpnService::currentState() const
{
    VpnStateData data;
    data.state = m_runtime.connectionState;
    if (m_runtime.connectedServer) {
        data.serverName = m_runtime.connectedServer->name;
        data.serverId = m_runtime.connectedServer->id;
    }
    data.connectedAt = m_runtime.connectedAt;
    data.lastError = m_runtime.lastError;
    data.lastConfig = m_runtime.lastConfig;
    data.accumulatedConnectionTime = m_runtime.accumulatedConnectionTime;
    // The session start is the same moment as connectedAt.
    data.sessionStartTime = m_runtime.connectedAt;
    return data;
}

bool UnifiedVpnService::canConnect() const
{
    const VpnConnectionState state = m_runtime.connectionState;
    // Paused and error count as idle; for example, paused with no attempt running gives true. A
    // running attempt blocks connecting in every state.
    return (state == VpnConnectionState::disconnected || state == VpnConnectionState::error ||
            state == VpnConnectionState::paused) &&
           !m_runtime.isConnecting;
}

QCoro::Task<bool> UnifiedVpnService::isActuallyConnected()
{
    // Any platform failure is logged and reported as not connected.
    try {
        const bool connected = co_await m_platform.isConnected();
        co_return connected;
    } catch (...) {
        AppLogger::vpn(QStringLiteral("Platform isConnected check failed: ") +
                       describeException(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<void> UnifiedVpnService::synchronizeWithActualState()
{
    return m_lifecycleTimers->synchronize();
}

QCoro::Task<void> UnifiedVpnService::refreshConnectionMetrics()
{
    return m_platform.refreshConnectionMetrics();
}

BroadcastStream<std::chrono::milliseconds>& UnifiedVpnService::connectionDurationStream()
{
    return m_durationTicker->stream();
}

std::chrono::milliseconds UnifiedVpnService::getConnectionDurationAsDuration()
{
    return VpnRuntimeConnectionDuration(m_runtime, m_clock).connectionDurationAsDuration();
}

void UnifiedVpnService::clearSelectedServerIfId(const QString& serverId)
{
    // The id is trimmed first. An empty id, or one that differs from the connected server's,
    // leaves the selection untouched.
    const QString id = serverId.trimmed();
    if (id.isEmpty() || !m_runtime.connectedServer || m_runtime.connectedServer->id != id)
        return;
    m_runtime.connectedServer.reset();
    notifyListeners();
}

bool UnifiedVpnService::isUserDisconnectOrigin(const std::optional<QString>& origin)
{
    return origin && (*origin == DisconnectOrigin::user || *origin == DisconnectOrigin::userCancel);
}

bool UnifiedVpnService::shouldSuppressReconnectAfterDisconnect(const std::optional<QString>& origin)
{
    // An absent or empty origin never suppresses reconnecting.
    if (!origin || origin->isEmpty())
        return false;
    // User disconnects, user cancels, "fcm_session_expired", an expired session lease and a
    // service order all suppress reconnecting.
    return isUserDisconnectOrigin(origin) || *origin == QStringLiteral("fcm_session_expired") ||
           *origin == DisconnectOrigin::sessionLeaseExpired ||
           *origin == DisconnectOrigin::serviceOrder;
}

void UnifiedVpnService::handleVpnStateChange(const QString& stage, const QString& origin)
{
    m_stateController->handleVpnStateChange(stage, origin);
}

QCoro::Task<void> UnifiedVpnService::handleConnectionError(std::exception_ptr error)
{
    co_await m_stateController->handleConnectionError(error);
}

void UnifiedVpnService::updateConnectionState(VpnConnectionState state)
{
    // An unchanged state gives no store commit and no notification.
    if (state == m_runtime.connectionState)
        return;
    m_runtime.connectionState = state;
    store().commit(m_runtime.connectionState, m_runtime.previousVpnState, m_runtime.vpnState);
    // Leaving the connected state stops the ticker. Entering it doesn't start one here.
    if (state != VpnConnectionState::connected)
        m_durationTicker->stop();
    m_lifecycleTimers->ensureSyncTimerMatchesPhase();
    notifyListeners();
}

void UnifiedVpnService::persistState()
{
    m_persistence.saveConnectionState(m_runtime);
}

void UnifiedVpnService::markHasEverConnectedVpn()
{
    // The flag is persisted and announced only on the first call.
    if (m_hasEverConnectedVpn)
        return;
    m_hasEverConnectedVpn = true;
    m_persistence.saveHasEverConnectedVpn();
    notifyListeners();
}

void UnifiedVpnService::restartConnectionDurationTicker()
{
    m_durationTicker->restart();
}

void UnifiedVpnService::ensureConnectionDurationTicker()
{
    // Does nothing unless the state is connected.
    if (m_runtime.connectionState == VpnConnectionState::connected)
        m_durationTicker->ensureRunning();
}

void UnifiedVpnService::addRecentError(const QString& type, const QString& message)
{
    m_metrics.addRecentError(type, message);
}

} // namespace velmo
