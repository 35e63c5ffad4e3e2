/*
 * Builds the application's service graph at start and tears it down at exit. The constructor only
 * stores a locator, a lifecycle manager and a set of step functions. initialize runs the steps
 * through runSteps in a fixed order (core services, caches, platform services, VPN service) and
 * then starts the managed services, while dispose shuts them down again. Later steps read earlier
 * registrations out of the locator, so the order matters. A failure after the VPN service has been
 * registered leaves the registry usable in a degraded mode instead of failing start-up.
 */
#include "core/services/app_service_registry.h"

#include "core/error_handling/error_handler.h"
#include "core/events/app_event_bus.h"
#include "core/managers/unified_lock_service.h"
#include "core/services/auth/auth_service.h"
#include "core/services/cache/app_cache_service.h"
#include "core/services/cache/vpn_server_id_migration.h"
#include "core/services/catalog/server_manager.h"
#include "core/services/catalog/standardized_config_cache_service.h"
#include "core/services/catalog/standardized_server_list_cache_service.h"
#include "core/services/desktop/desktop_ports.h"
#include "core/services/desktop/desktop_window_service.h"
#include "core/services/desktop/system_tray_service.h"
#include "core/services/location/location_service.h"
#include "core/services/settings/atomic_state_update_service.h"
#include "core/services/vpn/tap/tap_adapter_service.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/services/vpn/unified_vpn_service_surface.h"
#include "core/services/vpn/vpn_tunnel_session_coordinator.h"
#include "core/state/loading_state_manager.h"
#include "core/utils/application_scope.h"
#include "core/utils/logging/app_logger.h"

namespace velmo {

namespace {

const QString systemCategory = QStringLiteral("system");

} // namespace

AppServiceRegistry::AppServiceRegistry(ServiceLocator& locator, ServiceLifecycleManager& lifecycle,
                                       Steps steps)
    : m_locator(locator), m_lifecycle(lifecycle), m_steps(std::move(steps))
{
}

// Built through the application scope with the default steps, over the process-wide locator and
// lifecycle manager.
AppServiceRegistry& AppServiceRegistry::instance()
{
    return ApplicationScope::single<AppServiceRegistry>([] {
        return std::make_unique<AppServiceRegistry>(ServiceLocator::instance(),
                                                    ServiceLifecycleManager::instance());
    });
}

AppServiceRegistry::Steps AppServiceRegistry::defaultSteps()
{
    Steps steps;
    // Registers existing singletons only and starts nothing, so these are already in the locator
    // when every later step runs.
    steps.registerCoreServices = [](ServiceLocator& locator) {
        locator.registerSingleton<ErrorHandler>(unowned(ErrorHandler::instance()));
        locator.registerSingleton<AppEventBus>(unowned(AppEventBus::instance()));
        locator.registerSingleton<AuthService>(unowned(AuthService::instance()));
        locator.registerSingleton<UnifiedLockService>(unowned(UnifiedLockService::instance()));
        locator.registerSingleton<LoadingStateManager>(unowned(LoadingStateManager::instance()));
        locator.registerSingleton<AtomicStateUpdateService>(
            unowned(AtomicStateUpdateService::instance()));
    };
    // Each cache is awaited before the next one starts, and the migration runs only after all
    // three have loaded. Registration comes last, so no lookup finds a cache in the locator before
    // it has loaded.
    steps.startCacheServices = [](ServiceLocator& locator) -> QCoro::Task<void> {
        const QString registry = QStringLiteral("registry");
        co_await AppCacheService::initializeService();
        AppLogger::info(QStringLiteral("Initializing StandardizedConfigCacheService"), registry);
        co_await StandardizedConfigCacheService::initializeService();
        AppLogger::info(QStringLiteral("Initializing StandardizedServerListCacheService"),
                        registry);
        co_await StandardizedServerListCacheService::initializeService();
        co_await VpnServerIdMigration::migrateIfNeeded();
        AppLogger::info(QStringLiteral("Registering AppCacheService in service locator"), registry);
        locator.registerSingleton<AppCacheService>(unowned(AppCacheService::instance()));
        AppLogger::info(QStringLiteral("Registering StandardizedConfigCacheService"), registry);
        locator.registerSingleton<StandardizedConfigCacheService>(
            unowned(StandardizedConfigCacheService::instance()));
        AppLogger::info(QStringLiteral("Registering StandardizedServerListCacheService"), registry);
        locator.registerSingleton<StandardizedServerListCacheService>(
            unowned(StandardizedServerListCacheService::instance()));
        AppLogger::info(QStringLiteral("StandardizedServerListCacheService registered"), registry);
        locator.registerSingleton<ServerManager>(unowned(ServerManager::instance()));
    };
    steps.registerPlatformServices = [](ServiceLocator& locator,
                                        ServiceLifecycleManager& lifecycle) {
        // The tap adapter service is made here and given to both the locator and the lifecycle
        // manager, so it is started with the other managed services.
        auto tapAdapters = std::make_shared<TapAdapterService>();
        locator.registerSingleton<TapAdapterService>(tapAdapters);
        lifecycle.registerService<TapAdapterService>(tapAdapters);
        // The window and the tray exist only when the application has a window.
        if (DesktopPorts::windowManager()) {
            auto window = unowned(DesktopWindowService::instance());
            locator.registerSingleton<DesktopWindowService>(window);
            lifecycle.registerService<DesktopWindowService>(window);
        }
        // The tray needs both ports; with a window manager but no tray port, only the window
        // service is registered.
        if (DesktopPorts::windowManager() && DesktopPorts::systemTray()) {
            auto tray = unowned(SystemTrayService::instance());
            locator.registerSingleton<SystemTrayService>(tray);
            lifecycle.registerService<SystemTrayService>(tray);
        }
    };
    steps.registerVpnService = [](ServiceLocator& locator, ServiceLifecycleManager& lifecycle) {
        // Reads what the core and cache steps registered. If one of those steps was left empty, a
        // lookup can come back null; a null lock service is replaced below by
        // UnifiedLockService::instance().
        auto* locks = locator.tryGet<UnifiedLockService>();
        auto vpn =
            unowned(UnifiedVpnService::bootstrap(locator.tryGet<StandardizedConfigCacheService>(),
                                                 locks, locator.tryGet<AppEventBus>()));
        locator.registerSingleton<UnifiedVpnService>(vpn);
        lifecycle.registerService<UnifiedVpnService>(vpn);
        // The catalog side reads the VPN service through its own small view of it.
        auto& surface = ApplicationScope::single<UnifiedVpnServiceSurface>([&] {
            return std::make_unique<UnifiedVpnServiceSurface>(
                *vpn, locks ? *locks : UnifiedLockService::instance());
        });
        // The server manager and the location service are given the surface before LocationService
        // is registered.
        ServerManager::instance().configure(surface);
        LocationService::instance().configure(surface);
        locator.registerSingleton<LocationService>(unowned(LocationService::instance()));
        // The tunnel session's expiry is watched against the VPN service.
        VpnTunnelSessionCoordinator::configure(*vpn);
        TunnelSessionMonitorHooks& monitor = AuthService::instance().monitorHooks();
        // Each hook looks the coordinator up when it fires, after the configure call above has
        // bound the coordinator to this VPN service.
        monitor.scheduleMonitoring = [] {
            VpnTunnelSessionCoordinator::instance().scheduleMonitoring();
        };
        monitor.cancelMonitoring = [] {
            VpnTunnelSessionCoordinator::instance().cancelMonitoring();
        };
        // Passes the source and whether the session was already cleared to the coordinator, and
        // hands its answer back to AuthService.
        monitor.onTunnelSessionExpired = [](QString source, bool sessionAlreadyCleared) {
            return VpnTunnelSessionCoordinator::instance().onTunnelSessionExpired(
                std::move(source), sessionAlreadyCleared);
        };
    };
    return steps;
}

// Runs once; a call after a success returns at once. On failure the logged text joins the
// exception's description with the AppException stack trace when one is present.
QCoro::Task<void> AppServiceRegistry::initialize()
{
    if (m_initialized)
        co_return;
    try {
        co_await runSteps();
    } catch (...) {
        const auto failure = std::current_exception();
        QString text = QStringLiteral("AppServiceRegistry initialization failed: ") +
                       describeException(failure);
        // Rethrowing inside a nested try is how the stored exception's type is tested; an
        // exception of any other type adds nothing to the text.
        try {
            std::rethrow_exception(failure);
        } catch (const AppException& e) {
            if (e.stackTrace())
                text += "\n" + *e.stackTrace();
        } catch (...) {
        }
        AppLogger::error(text, systemCategory);

        // If the VPN service was registered before the failure, for example when a managed service
        // throws in initializeAll, the registry is marked initialized and lookups work. Otherwise
        // the original exception reaches the caller and the flag stays false, so a later call runs
        // the steps again.
        if (m_locatorSet && m_locator.isRegistered(TypeKey::of<UnifiedVpnService>())) {
            m_initialized = true;
            AppLogger::warning(
                QStringLiteral(
                    "AppServiceRegistry continuing in degraded mode (core VPN available)"),
                systemCategory);
            co_return;
        }
        std::rethrow_exception(failure);
    }
    m_initialized = true;
    AppLogger::info(QStringLiteral("App services registered and initialized"), systemCategory);
}

QCoro::Task<void> AppServiceRegistry::runSteps()
{
    AppLogger::info(QStringLiteral("Initializing service lifecycle manager"), systemCategory);
    AppLogger::info(QStringLiteral("Service lifecycle manager set"), systemCategory);
    AppLogger::info(QStringLiteral("Initializing service locator"), systemCategory);
    // Set before any step runs, so the degraded-mode check in initialize can consult the locator
    // after any failure. From here on, hasService answers even though initialize has not finished.
    m_locatorSet = true;
    AppLogger::info(QStringLiteral("Service locator set"), systemCategory);

    // An empty step is skipped and the next one still runs.
    if (m_steps.registerCoreServices)
        m_steps.registerCoreServices(m_locator);
    if (m_steps.startCacheServices)
        co_await m_steps.startCacheServices(m_locator);
    if (m_steps.registerPlatformServices)
        m_steps.registerPlatformServices(m_locator, m_lifecycle);
    if (m_steps.registerVpnService)
        m_steps.registerVpnService(m_locator, m_lifecycle);

    // Managed services start only after all four steps have registered theirs.
    co_await m_lifecycle.initializeAll();
}

// Does nothing before a successful initialize. The flag is cleared only after disposeAll finishes,
// so if disposal throws, the registry still counts as initialized.
QCoro::Task<void> AppServiceRegistry::dispose()
{
    if (!m_initialized)
        co_return;
    co_await m_lifecycle.disposeAll();
    m_initialized = false;
}

} // namespace velmo
