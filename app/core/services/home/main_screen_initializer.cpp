/*
 * Runs the home screen's one-time setup as a single coroutine chain. performInitialSetup awaits
 * setupSteps and passes any exception that escapes it to the screen's handleError. setupSteps
 * applies the cached fleet and saved selection, starts auth and tunnel-session monitoring, checks
 * the TAP adapter and requests a location refresh. It then loads the fleet with onboarding
 * favourites and an initial selection, starts background preloading and resumes a saved connect
 * intent. After every suspension, each coroutine locks a weak copy of m_alive and returns if the
 * initializer is gone. MainScreenInitializerHolder lets collaborators built earlier reach the
 * initializer once set() has been called.
 */
#include "core/services/home/main_screen_initializer.h"

#include "core/services/home/main_screen_server_coordinator.h"
#include "core/services/home/main_screen_state_provider.h"
#include "core/services/home/required_port.h"
#include "core/services/onboarding/onboarding_favorites_hydrator.h"
#include "core/utils/async_utils.h"
#include "core/utils/uncaught_errors.h"
#include "core/utils/logging/app_logger.h"
#include "platform/preferences_store.h"

#include <exception>

namespace velmo {

// m_deps is declared first, so it is filled before the references below are bound to its contents.
// It keeps the three shared ports owned for as long as the initializer lives.
MainScreenInitializer::MainScreenInitializer(Dependencies deps)
    : m_deps(std::move(deps)), m_servers(m_deps.serverCoordinator), m_state(m_deps.stateProvider),
      m_screen(requiredPort(m_deps.screen, "The home setup", "screen")),
      m_account(requiredPort(m_deps.account, "The home setup", "account")),
      m_launch(requiredPort(m_deps.launch, "The home setup", "launch services"))
{
}

// Running coroutines hold only weak_ptr copies of m_alive. Once this object and its m_alive are
// destroyed, their lock() returns null, and they return at the next check instead of touching
// members.
MainScreenInitializer::~MainScreenInitializer()
{
    *m_alive = false;
}

bool MainScreenInitializer::mounted() const
{
    return m_screen.isMounted();
}

void MainScreenInitializer::openPicker() const
{
    if (mounted())
        m_screen.openServerPicker(false, false);
}

QCoro::Task<void> MainScreenInitializer::performInitialSetup()
{
    std::weak_ptr<bool> alive = m_alive;
    std::exception_ptr failure;
    try {
        co_await setupSteps();
    } catch (...) {
        // The exception is kept and reported after the try block, and only while the initializer
        // still exists, since m_screen is reached through it.
        failure = std::current_exception();
    }
    if (failure && alive.lock())
        m_screen.handleError(QStringLiteral("Initial setup"), describeException(failure));
}

QCoro::Task<void> MainScreenInitializer::setupSteps()
{
    std::weak_ptr<bool> alive = m_alive;
    m_launch.applyCachedServerList();
    co_await m_launch.restoreSelectedServerFromPrefs();
    if (!alive.lock())
        co_return;
    // The flag warm-up runs detached and is not awaited. It is started again after the fleet load,
    // at the second call below.
    startDetached(precachePriorityFlags(), QStringLiteral("home flag warm-up"));
    if (mounted())
        m_state.notifyListeners();

    co_await m_account.initializeAuth();
    if (!alive.lock())
        co_return;
    m_account.scheduleTunnelSessionMonitoring();
    const bool sessionUsable = co_await m_account.hasUsableTunnelSession();
    if (!alive.lock())
        co_return;
    // The picker lock follows every loading change already; the screen only redraws.
    if (mounted())
        m_state.notifyListeners();

    try {
        co_await m_screen.checkTapAdapterOnResume();
    } catch (...) {
    }
    if (!alive.lock())
        co_return;

    waitForVpnInitializationAndRefreshLocation();

    // Any exception from the fleet load, the initial selection or preloading ends only this block,
    // and setup still goes on to the saved intent. Failures while applying onboarding favourites
    // are ignored separately.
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
        if (!m_launch.hasAnySelection())
            co_await m_servers.ensureInitialSelection();
        if (!alive.lock())
            co_return;
        const QList<VpnServer> fleet = m_servers.serverList();
        if (sessionUsable && !fleet.isEmpty())
            triggerBackgroundPreloading(fleet);
    } catch (...) {
    }
    if (!alive.lock())
        co_return;

    const auto saved = co_await m_account.peekIntent();
    if (!alive.lock())
        co_return;
    if (saved)
        co_await resumePendingIntentIfAny();
    if (!alive.lock())
        co_return;
    if (mounted())
        m_state.notifyListeners();
}

QCoro::Task<void> MainScreenInitializer::applyOnboardingCountryCodes()
{
    const QStringList codes =
        OnboardingFavoritesHydrator::loadOnboardingCountryCodes(*m_launch.preferences());
    if (!codes.isEmpty())
        co_await m_launch.applyOnboardingFavoriteLocations(codes);
}

void MainScreenInitializer::waitForVpnInitializationAndRefreshLocation()
{
    // A failure while reading the connection state counts as not connected, so the launch location
    // refresh is still requested.
    bool connected = false;
    try {
        connected = m_launch.vpnConnectionState() == VpnConnectionState::connected;
    } catch (...) {
        connected = false;
    }
    if (!connected)
        m_launch.requestLaunchLocationRefresh();
}

// Returns at once when the coordinator already has servers. Otherwise the screen shows loading
// while refreshIfStale runs with reason "launch", which also hands a non-empty fleet to
// preloadConfigs when that callback is set. Load errors are swallowed, and the loading flag is
// cleared only if the initializer still exists.
QCoro::Task<void> MainScreenInitializer::loadServerList()
{
    if (!m_servers.serverList().isEmpty())
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    m_screen.setLoadingServers(true);
    try {
        co_await m_servers.refreshIfStale(QStringLiteral("launch"));
    } catch (...) {
    }
    if (alive.lock())
        m_screen.setLoadingServers(false);
}

// Only a "connect" intent is acted on. Its serverId must be a string field and is trimmed, so "
// de-1 " looks up "de-1"; a missing or blank id opens the picker. The fleet is loaded without
// force when empty, then the server is found by id, applied and connected. A missing server or any
// failure in those steps opens the picker, and errors from takeIntent are dropped.
QCoro::Task<void> MainScreenInitializer::resumePendingIntentIfAny()
{
    std::weak_ptr<bool> alive = m_alive;
    try {
        const auto intent = co_await m_account.takeIntent();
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
            if (m_servers.serverList().isEmpty())
                co_await m_servers.loadServerList(false);
            std::optional<VpnServer> server;
            const QList<VpnServer> fleet = m_servers.serverList();
            for (const VpnServer& candidate : fleet) {
                if (candidate.id == serverId) {
                    server = candidate;
                    break;
                }
            }
            if (!server)
                throw StateError(QStringLiteral("Server not found"));
            co_await m_servers.switchToServer(*server);
            if (!alive.lock())
                co_return;
            co_await m_screen.connectToVpn(std::nullopt);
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

// Takes the fleet by value because it runs detached, after the caller's list may be gone. It stops
// when config fetching is not allowed or background_optimization_enabled reads false. A null
// preferences store or a failed read leaves enabled empty, and preloading goes ahead. If
// intelligent preloading throws, at most kFallbackPreloadCount configs are preloaded: a fleet of
// 12 gives the first 5, and a fleet of 3 gives all 3.
QCoro::Task<void> MainScreenInitializer::performBackgroundPreloading(QList<VpnServer> fleet)
{
    std::weak_ptr<bool> alive = m_alive;
    const bool canFetch = co_await m_account.canFetchServerConfig();
    if (!canFetch || !alive.lock())
        co_return;
    std::optional<bool> enabled;
    try {
        if (const auto preferences = m_launch.preferences())
            enabled = preferences->getBool(QStringLiteral("background_optimization_enabled"));
    } catch (...) {
    }
    if (enabled == false)
        co_return;
    bool failed = false;
    try {
        co_await m_servers.startIntelligentPreloading();
    } catch (...) {
        failed = true;
    }
    if (!failed || !alive.lock())
        co_return;
    try {
        co_await m_launch.preloadConfigs(fleet.mid(0, kFallbackPreloadCount));
    } catch (...) {
    }
}

// Skipped when the screen is not mounted. Favourites fall back to an empty list if they cannot be
// read, and mounting is checked again after that await.
QCoro::Task<void> MainScreenInitializer::precachePriorityFlags()
{
    std::weak_ptr<bool> alive = m_alive;
    if (!mounted())
        co_return;
    QStringList favorites;
    try {
        favorites = co_await m_launch.favoriteServerIds();
    } catch (...) {
    }
    if (!alive.lock() || !mounted())
        co_return;
    const QString flagUrl = m_state.flagUrl();
    try {
        co_await m_screen.precachePriorityFlags(favorites, flagUrl, m_servers.selectedServer(),
                                                m_servers.serverList());
    } catch (...) {
    }
}

MainScreenInitializer& MainScreenInitializerHolder::get() const
{
    if (!m_initializer)
        throw StateError(QStringLiteral("The home initializer is not ready yet"));
    return *m_initializer;
}

// This is not a coroutine, so a StateError from get() is thrown at the call itself, not when the
// returned task is awaited.
QCoro::Task<void> MainScreenInitializerHolder::loadServerList()
{
    return get().loadServerList();
}

void MainScreenInitializerHolder::triggerBackgroundPreloading(const QList<VpnServer>& fleet)
{
    get().triggerBackgroundPreloading(fleet);
}

} // namespace velmo
