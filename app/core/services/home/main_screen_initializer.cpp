#include "core/services/home/main_screen_initializer.h"

#include "core/exceptions/platform_errors.h"
#include "core/services/auth_service.h"
#include "core/services/cache/app_cache_service.h"
#include "core/services/home/main_screen_server_coordinator.h"
#include "core/services/home/main_screen_state_provider.h"
#include "core/services/home_screen_warmup.h"
#include "core/services/location_service.h"
#include "core/services/onboarding/onboarding_favorites_hydrator.h"
#include "core/services/server_list_store.h"
#include "core/services/server_manager.h"
#include "core/services/standardized_config_cache_service.h"
#include "core/services/vpn/vpn_tunnel_session_coordinator.h"
#include "core/utils/async_utils.h"
#include "core/utils/uncaught_errors.h"
#include "core/utils/logging/app_logger.h"
#include "platform/preferences_store.h"

#include <exception>

namespace velmo {

namespace {

QCoro::Task<QStringList> processFavoriteIds()
{
    auto result = co_await AppCacheService::instance().getFavoriteServerIds();
    co_return result.isSuccess&& result.data ? *result.data : QStringList();
}

QCoro::Task<void> processPreload(QList<VpnServer> servers)
{
    co_await StandardizedConfigCacheService::instance().preloadConfigs(std::move(servers));
}

QCoro::Task<void> processOnboardingLocations(QStringList countryCodes)
{
    co_await ServerManager::instance().applyOnboardingFavoriteLocations(std::move(countryCodes));
}

} // namespace

void MainScreenInitializer::bindAuthService(Dependencies& deps, AuthService& auth)
{
    deps.initializeAuth = [&auth] { return auth.initialize(); };
    deps.scheduleTunnelSessionMonitoring = [] {
        VpnTunnelSessionCoordinator::instance().scheduleMonitoring();
    };
    deps.hasUsableTunnelSession = [&auth]() -> QCoro::Task<bool> {
        if (!auth.tunnelSessionExpiresAt())
            co_return false;
        const bool valid = co_await auth.hasValidTunnelSessionForOps();
        co_return valid;
    };
    deps.canFetchServerConfig = [&auth] { return auth.canFetchServerConfig(); };
}

MainScreenInitializer::MainScreenInitializer(Dependencies deps) : m_deps(std::move(deps))
{
    if (!m_deps.applyCachedServerList)
        m_deps.applyCachedServerList = [] { HomeScreenWarmup::applyCachedServerList(); };
    if (!m_deps.restoreSelectedServerFromPrefs)
        m_deps.restoreSelectedServerFromPrefs = [] {
            return HomeScreenWarmup::restoreSelectedServerFromPrefs();
        };
    if (!m_deps.hasAnySelection)
        m_deps.hasAnySelection = [] {
            return ServerListStore::instance().selected().has_value() ||
                   ServerManager::instance().selectedServer().has_value();
        };
    if (!m_deps.requestLaunchLocationRefresh)
        m_deps.requestLaunchLocationRefresh = [] {
            startDetached(LocationService::instance().refreshOnAppLaunch(),
                          QStringLiteral("launch location refresh"));
        };
    if (!m_deps.peekIntent)
        m_deps.peekIntent = [] { return AuthIntentStore::peek(); };
    if (!m_deps.takeIntent)
        m_deps.takeIntent = [] { return AuthIntentStore::take(); };
    if (!m_deps.preferences)
        m_deps.preferences = [] { return PreferencesStore::shared(); };
    if (!m_deps.preloadConfigs)
        m_deps.preloadConfigs = processPreload;
    if (!m_deps.favoriteServerIds)
        m_deps.favoriteServerIds = processFavoriteIds;
    if (!m_deps.applyOnboardingFavoriteLocations)
        m_deps.applyOnboardingFavoriteLocations = processOnboardingLocations;
}

MainScreenInitializer::~MainScreenInitializer()
{
    *m_alive = false;
}

bool MainScreenInitializer::mounted() const
{
    return !m_deps.isMounted || m_deps.isMounted();
}

void MainScreenInitializer::openPicker() const
{
    if (mounted())
        m_deps.openServerPicker(false, false);
}

QCoro::Task<void> MainScreenInitializer::performInitialSetup()
{
    std::weak_ptr<bool> alive = m_alive;
    std::exception_ptr failure;
    try {
        co_await setupSteps();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && alive.lock() && m_deps.handleError)
        m_deps.handleError(QStringLiteral("Initial setup"), describeException(failure));
}

QCoro::Task<void> MainScreenInitializer::setupSteps()
{
    std::weak_ptr<bool> alive = m_alive;
    m_deps.applyCachedServerList();
    co_await m_deps.restoreSelectedServerFromPrefs();
    if (!alive.lock())
        co_return;
    startDetached(precachePriorityFlags(), QStringLiteral("home flag warm-up"));
    if (mounted())
        m_deps.stateProvider().notifyListeners();

    if (m_deps.initializeAuth)
        co_await m_deps.initializeAuth();
    if (!alive.lock())
        co_return;
    if (m_deps.scheduleTunnelSessionMonitoring)
        m_deps.scheduleTunnelSessionMonitoring();
    bool sessionUsable = false;
    if (m_deps.hasUsableTunnelSession)
        sessionUsable = co_await m_deps.hasUsableTunnelSession();
    if (!alive.lock())
        co_return;
    // The picker lock follows every loading change already; the screen only redraws.
    if (mounted())
        m_deps.stateProvider().notifyListeners();

    if (m_deps.checkTapAdapterOnResume) {
        try {
            co_await m_deps.checkTapAdapterOnResume();
        } catch (...) {
        }
        if (!alive.lock())
            co_return;
    }

    waitForVpnInitializationAndRefreshLocation();

    try {
        co_await loadServerList();
        if (!alive.lock())
            co_return;
        try {
            co_await applyOnboardingCountryCodes();
        } catch (...) {
        }
        if (!alive.lock())
            co_return;
        startDetached(precachePriorityFlags(), QStringLiteral("home flag warm-up"));
        if (!m_deps.hasAnySelection())
            co_await m_deps.serverCoordinator.ensureInitialSelection();
        if (!alive.lock())
            co_return;
        const QList<VpnServer> fleet = m_deps.serverCoordinator.serverList();
        if (sessionUsable && !fleet.isEmpty())
            triggerBackgroundPreloading(fleet);
    } catch (...) {
    }
    if (!alive.lock())
        co_return;

    const auto saved = co_await m_deps.peekIntent();
    if (!alive.lock())
        co_return;
    if (saved)
        co_await resumePendingIntentIfAny();
    if (!alive.lock())
        co_return;
    if (mounted())
        m_deps.stateProvider().notifyListeners();
}

QCoro::Task<void> MainScreenInitializer::applyOnboardingCountryCodes()
{
    const QStringList codes =
        OnboardingFavoritesHydrator::loadOnboardingCountryCodes(*m_deps.preferences());
    if (!codes.isEmpty())
        co_await m_deps.applyOnboardingFavoriteLocations(codes);
}

void MainScreenInitializer::waitForVpnInitializationAndRefreshLocation()
{
    bool connected = false;
    try {
        connected = m_deps.vpnConnectionState &&
                    m_deps.vpnConnectionState() == VpnConnectionState::connected;
    } catch (...) {
        connected = false;
    }
    if (!connected)
        m_deps.requestLaunchLocationRefresh();
}

QCoro::Task<void> MainScreenInitializer::loadServerList()
{
    if (!m_deps.serverCoordinator.serverList().isEmpty())
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    m_deps.setLoadingServers(true);
    try {
        co_await m_deps.serverCoordinator.refreshIfStale(QStringLiteral("launch"));
    } catch (...) {
    }
    if (alive.lock())
        m_deps.setLoadingServers(false);
}

QCoro::Task<void> MainScreenInitializer::resumePendingIntentIfAny()
{
    std::weak_ptr<bool> alive = m_alive;
    try {
        const auto intent = co_await m_deps.takeIntent();
        if (!alive.lock() || !intent || intent->type != QStringLiteral("connect"))
            co_return;
        const auto found = intent->payload.find("serverId");
        QString serverId;
        if (found != intent->payload.end() && found->is_string())
            serverId = QString::fromStdString(found->get<std::string>()).trimmed();
        if (serverId.isEmpty()) {
            openPicker();
            co_return;
        }
        bool failed = false;
        try {
            if (m_deps.serverCoordinator.serverList().isEmpty())
                co_await m_deps.serverCoordinator.loadServerList(false);
            std::optional<VpnServer> server;
            const QList<VpnServer> fleet = m_deps.serverCoordinator.serverList();
            for (const VpnServer& candidate : fleet) {
                if (candidate.id == serverId) {
                    server = candidate;
                    break;
                }
            }
            if (!server)
                throw StateError(QStringLiteral("Server not found"));
            co_await m_deps.serverCoordinator.switchToServer(*server);
            if (!alive.lock())
                co_return;
            co_await m_deps.connectToVpn(std::nullopt);
        } catch (...) {
            failed = true;
        }
        if (failed && alive.lock())
            openPicker();
    } catch (...) {
    }
}

void MainScreenInitializer::triggerBackgroundPreloading(const QList<VpnServer>& fleet)
{
    if (fleet.isEmpty())
        return;
    startDetached(ignoringErrors(performBackgroundPreloading(fleet)),
                  QStringLiteral("home background preloading"));
}

QCoro::Task<void> MainScreenInitializer::performBackgroundPreloading(QList<VpnServer> fleet)
{
    std::weak_ptr<bool> alive = m_alive;
    if (!m_deps.canFetchServerConfig)
        co_return;
    const bool canFetch = co_await m_deps.canFetchServerConfig();
    if (!canFetch || !alive.lock())
        co_return;
    std::optional<bool> enabled;
    try {
        if (const auto preferences = m_deps.preferences())
            enabled = preferences->getBool(QStringLiteral("background_optimization_enabled"));
    } catch (...) {
    }
    if (enabled == false)
        co_return;
    bool failed = false;
    try {
        co_await m_deps.serverCoordinator.startIntelligentPreloading();
    } catch (...) {
        failed = true;
    }
    if (!failed || !alive.lock())
        co_return;
    try {
        co_await m_deps.preloadConfigs(fleet.mid(0, kFallbackPreloadCount));
    } catch (...) {
    }
}

QCoro::Task<void> MainScreenInitializer::precachePriorityFlags()
{
    std::weak_ptr<bool> alive = m_alive;
    if (!mounted() || !m_deps.precachePriorityFlags)
        co_return;
    QStringList favorites;
    try {
        favorites = co_await m_deps.favoriteServerIds();
    } catch (...) {
    }
    if (!alive.lock() || !mounted())
        co_return;
    const QString flagUrl = m_deps.stateProvider().flagUrl();
    try {
        co_await m_deps.precachePriorityFlags(favorites, flagUrl,
                                              m_deps.serverCoordinator.selectedServer(),
                                              m_deps.serverCoordinator.serverList());
    } catch (...) {
    }
}

MainScreenInitializer& MainScreenInitializerHolder::get() const
{
    if (!m_initializer)
        throw StateError(QStringLiteral("The home initializer is not ready yet"));
    return *m_initializer;
}

QCoro::Task<void> MainScreenInitializerHolder::loadServerList()
{
    return get().loadServerList();
}

void MainScreenInitializerHolder::triggerBackgroundPreloading(const QList<VpnServer>& fleet)
{
    get().triggerBackgroundPreloading(fleet);
}

} // namespace velmo
