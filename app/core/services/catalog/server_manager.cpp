/*
 * Keeps the client's fleet and selected server in step with the server list cache, the VPN service
 * and the stored preferences, mirroring both into ServerListStore through syncStore after each
 * change. Lists arrive from the cache's stream, from the cached copy in initialize, and from
 * loadServerListInternal, which wraps performServerLoad in action events and one delayed retry. A
 * fetched list is diffed against the previous one to decide whether to sync profiles, publish the
 * update and preload profiles. The selection is guarded so it stays in the fleet and eligible,
 * except that a live tunnel's server is kept. vpn() throws StateError until m_vpnService is set.
 */
#include "core/services/catalog/server_manager.h"

#include "core/events/app_event_bus.h"
#include "core/exceptions/app_exceptions.h"
#include "core/exceptions/platform_errors.h"
#include "core/managers/server_selection_guard.h"
#include "core/managers/unified_lock_service.h"
#include "core/models/local_iso_time.h"
#include "core/models/vpn_server_mapper.h"
#include "core/preview/preview_vpn_servers.h"
#include "core/services/auth/auth_service.h"
#include "core/services/catalog/server_list_store.h"
#include "core/services/catalog/standardized_config_cache_service.h"
#include "core/services/catalog/standardized_server_list_cache_service.h"
#include "core/services/location/location_service.h"
#include "core/services/onboarding/onboarding_favorites_hydrator.h"
#include "core/services/vpn/vpn_service_surface.h"
#include "core/state/frame_scheduler.h"
#include "core/utils/application_scope.h"
#include "core/utils/async_utils.h"
#include "core/utils/debug_trace.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "platform/preferences_store.h"

#include <stdexcept>
#include <vector>

namespace velmo {

namespace {

// The name under which the lock service is asked whether a load runs, and under which the load's
// action events are published.
const QString loadAction = QStringLiteral("load_servers");
const QString category = QStringLiteral("server_manager");
// Preference keys: the last selected id, and the recent ids newest first, capped at
// kMaxRecentServers.
const QString lastSelectedKey = QStringLiteral("last_selected_server_id");
const QString recentServersKey = QStringLiteral("recent_servers");

// The process's default hydrate collaborator. It takes the fleet by value, so the list stays alive
// across the suspension.
QCoro::Task<void> hydrateProcessOnboardingFavorites(QList<VpnServer> fleet)
{
    co_await OnboardingFavoritesHydrator::hydrateLocalFavoritesIfNeeded(std::move(fleet));
}
constexpr int kMaxRecentServers = 10;
// Preloading ranks at most this many servers, in the order given by prioritizedServerList.
constexpr int kMaxPreloadRanking = 30;
// A ping below this many milliseconds puts a server in the first preload group.
constexpr qint64 kFastPingMs = 100;
// Byte counts in the cache stats are divided by this to report mebibytes.
constexpr double kBytesPerMiB = 1048576.0;

void trace(const QString& message)
{
    debugTrace(message, QStringLiteral("ServerManager"));
}

QString currentError()
{
    return describeException(std::current_exception());
}

// The states of a tunnel still being set up. They stop location lookups and let a reconnect count
// as live.
bool isTunnelComingUp(VpnConnectionState state)
{
    return state == VpnConnectionState::connecting || state == VpnConnectionState::preparing ||
           state == VpnConnectionState::waitingConnection ||
           state == VpnConnectionState::authenticating;
}

// Compared after uppercasing, so "us" matches "US".
bool isPopularCountry(const QString& country)
{
    static const QStringList popular{
        QStringLiteral("US"), QStringLiteral("UK"), QStringLiteral("DE"), QStringLiteral("CA"),
        QStringLiteral("AU"), QStringLiteral("NL"), QStringLiteral("FR")};
    return popular.contains(country.toUpper());
}

// Matches the country or the country code, ignoring case. A missing code compares as an empty
// string.
bool matchesCountry(const VpnServer& server, const QString& code)
{
    return server.country.compare(code, Qt::CaseInsensitive) == 0 ||
           server.countryCode.value_or(QString()).compare(code, Qt::CaseInsensitive) == 0;
}

// Elapsed monotonic milliseconds converted for the event: a start of 1000 and a now of 1250 give
// 250 ms, which is 250000 µs.
std::chrono::microseconds sinceMs(const Clock& clock, qint64 startedMs)
{
    return std::chrono::milliseconds(clock.monotonicMs() - startedMs);
}

// Reads a numeric stat and falls back when the key is absent or not a number, so a string value
// such as "12" gives the fallback.
template <typename T>
T numberOr(const nlohmann::ordered_json& stats, const char* key, T fallback)
{
    const auto found = stats.find(key);
    if (found == stats.end() || !found->is_number())
        return fallback;
    return found->get<T>();
}

} // namespace

ServerManager::ServerManager(Collaborators parts, ServerManagerTimings timings)
    : m_parts(std::move(parts)), m_timings(timings), m_policy(m_parts.clock)
{
}

ServerManager::~ServerManager() = default;

// Built once per application scope from the process-wide services. The VPN service is not among
// them and is set separately.
ServerManager& ServerManager::instance()
{
    return ApplicationScope::single<ServerManager>([] {
        return std::make_unique<ServerManager>(Collaborators{
            .lockService = UnifiedLockService::instance(),
            .authService = AuthService::instance(),
            .serverListCache = StandardizedServerListCacheService::instance(),
            .configCache = StandardizedConfigCacheService::instance(),
            .eventBus = AppEventBus::instance(),
            .location = LocationService::instance(),
            .store = ServerListStore::instance(),
            .preferences = [] { return PreferencesStore::shared(); },
            .hydrateOnboardingFavorites = hydrateProcessOnboardingFavorites,
        });
    });
}

// Methods that can run without a VPN service test m_vpnService directly instead of calling this.
VpnServiceSurface& ServerManager::vpn() const
{
    if (!m_vpnService)
        throw StateError(
            QStringLiteral("ServerManager.configure(vpnService) must be called before VPN access"));
    return *m_vpnService;
}

// Auto-selection waits until the VPN has connected at least once. Without a VPN service it is not
// deferred.
bool ServerManager::deferServerAutoSelection() const
{
    return m_vpnService && !m_vpnService->hasEverConnectedVpn();
}

// Live means connected, in the service's reconnect state, connecting with a connection time
// already set, or coming up again right after being connected or reconnecting. Without a VPN
// service nothing is live.
bool ServerManager::isLiveVpnSessionActive() const
{
    if (!m_vpnService)
        return false;
    const VpnConnectionState state = m_vpnService->connectionState();
    if (state == VpnConnectionState::connected || m_vpnService->vpnState() == u"reconnect")
        return true;
    if (m_vpnService->connectedAt() && m_vpnService->isConnecting())
        return true;
    const QString previous = m_vpnService->previousVpnState();
    return (previous == u"connected" || previous == u"reconnect") && isTunnelComingUp(state);
}

// ServerSelectionGuard decides, given the connected id and whether the session is live.
bool ServerManager::shouldPreserveLiveSessionSelection(const std::optional<VpnServer>& server) const
{
    const auto connectedId =
        m_vpnService ? m_vpnService->connectedServerId() : std::optional<QString>();
    return ServerSelectionGuard::shouldPreserveLiveSessionSelection(
        connectedId, isLiveVpnSessionActive(), server);
}

bool ServerManager::serverSwitchInProgress() const
{
    return m_vpnService && m_vpnService->isServerSwitchInProgress();
}

// Pushes the whole fleet and selection on every call, and the store drops what did not change. A
// nullopt isLoading leaves the store's flag as it is.
void ServerManager::syncStore(std::optional<bool> isLoading, bool clearSelected)
{
    m_parts.store.commit({.servers = m_servers,
                          .selected = m_selected,
                          .isLoading = isLoading,
                          .clearSelected = clearSelected});
}

void ServerManager::startBackground(QCoro::Task<void> task, const QString& context)
{
    m_background.start(std::move(task), context);
}

// Loading and refreshing.

void ServerManager::initialize(ErrorCallback onError, LoadingCallback onLoadingChanged,
                               ServersCallback onServersUpdated, SelectionCallback onServerSelected)
{
    // The callbacks replace any set by an earlier call.
    m_onError = std::move(onError);
    m_onLoadingChanged = std::move(onLoadingChanged);
    m_onServersUpdated = std::move(onServersUpdated);
    m_onServerSelected = std::move(onServerSelected);

    // A home screen built anew replaces the listener, so a list is applied once.
    m_streamSubscription =
        m_parts.serverListCache.serverListStream().listen([this](const QList<VpnServer>& list) {
            startBackground(applyStreamList(list), QStringLiteral("server list stream update"));
        });

    // A cached fleet reaches the callback at once. The store is updated only outside a frame,
    // because its listeners run synchronously inside commit.
    const QList<VpnServer> cached = m_parts.serverListCache.cachedServerList();
    if (!cached.isEmpty()) {
        m_servers = cached;
        if (m_onServersUpdated)
            m_onServersUpdated(m_servers);
        const auto afterFrame = [this] {
            syncStore();
            restoreConnectedServerSelectionFromCache();
        };
        if (FrameScheduler::instance().phase() == FrameScheduler::Phase::idle)
            afterFrame();
        else
            FrameScheduler::instance().addPostFrameCallback(afterFrame);
    }

    // Every completed disconnect reconciles the selection.
    m_disconnectSubscription = m_parts.eventBus.subscribeToVpnDisconnectionCompleted(
        [this](const VpnDisconnectionCompletedEvent&) { reconcileSelectionAfterDisconnect(); });
}

QCoro::Task<void> ServerManager::applyStreamList(QList<VpnServer> servers)
{
    // A stream list replaces the fleet without a diff, so profiles are neither synced nor
    // preloaded here.
    m_servers = servers;
    syncStore();
    // Auto-select is off here, so an invalid selection is only cleared.
    guardSelectedServerInFleet(false, QStringLiteral("stream_update"));
    if (m_onServersUpdated)
        m_onServersUpdated(m_servers);
    // servers is this task's own copy, unaffected if m_servers changes while it waits.
    co_await maybeHydrateOnboardingFavorites(servers);
}

QCoro::Task<void> ServerManager::loadServerList()
{
    // Forced, first attempt and manual reason: it shows progress and may retry once.
    co_await loadServerListInternal(true, 0, QStringLiteral("manual"));
}

QCoro::Task<void> ServerManager::refreshIfStale(QString reason)
{
    ServerListRefreshState state;
    state.lastAttemptMonotonicMs = m_lastRefreshAttempt;
    state.lastPauseMonotonicMs = m_pausedAt;
    state.fleetEmpty = m_servers.isEmpty();
    state.refreshTime = m_parts.serverListCache.newestRefresh();
    state.serverSwitchInProgress = serverSwitchInProgress();
    // The policy decides from the last attempt, the last pause, fleet emptiness, the cache's
    // newest refresh and any server switch. The attempt time is stamped before loading, so a
    // failed refresh still counts as an attempt.
    if (!m_policy.shouldRefresh(reason, state)) {
        trace(QStringLiteral("Skipping server list refresh (reason=%1)").arg(reason));
        co_return;
    }
    m_lastRefreshAttempt = m_parts.clock.monotonicMs();
    co_await loadServerListInternal(false, 0, reason);
}

void ServerManager::notifyAppPaused()
{
    // The pause time feeds the resume check in refreshIfStale.
    m_pausedAt = m_parts.clock.monotonicMs();
}

void ServerManager::notifyAppResumed()
{
    startBackground(refreshIfStale(QStringLiteral("resume")), QStringLiteral("resume refresh"));
}

// Never rethrows. A failure publishes a failed completion and calls onError, and on the first
// attempt it schedules one retry.
QCoro::Task<void> ServerManager::loadServerListInternal(bool force, int retryCount, QString reason)
{
    const qint64 startedMs = m_parts.clock.monotonicMs();
    std::exception_ptr failure;
    try {
        // A load already in progress makes this one take the failure path, which can also schedule
        // a retry.
        if (m_parts.lockService.isOperationActive(loadAction))
            throw ActionAlreadyActiveException(
                loadAction, QStringLiteral("Server list loading already in progress"));
        const QVariantMap metadata{{QStringLiteral("forceRefresh"), force},
                                   {QStringLiteral("retryCount"), retryCount}};
        m_parts.eventBus.publish(ActionStartedEvent(loadAction, metadata));
        co_await performServerLoad(force, reason);
        m_parts.eventBus.publish(ActionCompletedEvent(loadAction, true, std::nullopt,
                                                      sinceMs(m_parts.clock, startedMs)));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    const QString error = describeException(failure);
    m_parts.eventBus.publish(
        ActionCompletedEvent(loadAction, false, error, sinceMs(m_parts.clock, startedMs)));
    if (m_onError)
        m_onError(QStringLiteral("Failed to load servers: ") + error);
    // Only the first attempt schedules a retry, so a failing load runs at most twice.
    if (retryCount == 0)
        startBackground(retryLoadAfterDelay(force), QStringLiteral("server list retry"));
}

QCoro::Task<void> ServerManager::retryLoadAfterDelay(bool force)
{
    co_await delayFor(m_timings.retryDelay);
    // The retry is a manual load whatever the first reason was, so it shows progress.
    co_await loadServerListInternal(force, 1, QStringLiteral("manual"));
}

QCoro::Task<void> ServerManager::performServerLoad(bool force, QString reason)
{
    // Progress shows for a forced load, an empty fleet or a manual reason. A resume refresh of a
    // populated fleet shows none.
    const bool showsProgress = force || m_servers.isEmpty() || reason == u"manual";
    if (showsProgress) {
        if (m_onLoadingChanged)
            m_onLoadingChanged(true);
        syncStore(true);
    }
    std::exception_ptr failure;
    try {
        // previous is taken before the fetch, so the diff compares against the fleet as it was at
        // the start.
        const QList<VpnServer> previous = m_servers;
        const QList<VpnServer> fetched = co_await m_parts.serverListCache.getServerList(force);
        co_await applyFetchedServerList(force, previous, fetched);
        // Read after the apply step, which keeps the old list when nothing changed.
        const QList<VpnServer> fleet = m_servers;
        co_await maybeHydrateOnboardingFavorites(fleet);
    } catch (...) {
        failure = std::current_exception();
    }
    // Progress is switched off on success and failure alike, before the failure is rethrown.
    if (showsProgress) {
        if (m_onLoadingChanged)
            m_onLoadingChanged(false);
        syncStore(false);
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> ServerManager::applyFetchedServerList(bool force, QList<VpnServer> previous,
                                                        QList<VpnServer> fetched)
{
    // An empty fetch is an error: the current fleet stays and the load goes to the retry path.
    if (fetched.isEmpty())
        throw std::runtime_error("Empty server list received");
    const ServerListDiff diff = ServerListSyncPolicy::computeDiff(previous, fetched);
    // A non-forced fetch equal to a non-empty previous fleet changes nothing, and only stamps the
    // attempt time. A forced fetch is applied even when equal.
    if (!force && !previous.isEmpty() && diff.isEmpty()) {
        m_lastRefreshAttempt = m_parts.clock.monotonicMs();
        trace(QStringLiteral("Server list unchanged after fetch — skipping UI/preload churn"));
        co_return;
    }

    m_servers = fetched;
    syncStore();
    if (m_onServersUpdated)
        m_onServersUpdated(m_servers);
    // Auto-select is off here, because the initial pick runs at the end of this method.
    guardSelectedServerInFleet(false, QStringLiteral("fleet_apply"));

    // A selection the diff removed is cleared unless it is the live tunnel's server.
    if (m_selected && diff.removed.contains(m_selected->id) &&
        !shouldPreserveLiveSessionSelection(m_selected)) {
        m_selected.reset();
        syncStore(std::nullopt, true);
        if (m_onServerSelected)
            m_onServerSelected(std::nullopt);
        clearSelectedServerPreferences();
    }

    // Profile sync, publishing and preloading run only when something changed or the load was
    // forced.
    if (!diff.isEmpty() || force) {
        // A failed profile sync is traced and does not fail the load.
        try {
            const std::optional<QString> revision = m_parts.authService.latestConfigsRevision();
            co_await m_parts.configCache.syncFromServerList(fetched, revision);
        } catch (...) {
            trace(QStringLiteral("Config cache sync after server list failed: ") + currentError());
        }
        // The event carries one mapped Server per fetched server, in a shared vector.
        auto published = std::make_shared<std::vector<Server>>();
        published->reserve(fetched.size());
        for (const auto& server : fetched)
            published->push_back(VpnServerMapper::toServer(server));
        m_parts.eventBus.publish(ServerListUpdatedEvent(std::move(published), force));

        const bool canFetch = co_await m_parts.authService.canFetchServerConfig();
        if (canFetch) {
            // Added or changed servers are preloaded on their own. Only a forced load with nothing
            // changed ranks and preloads the whole fleet.
            const QStringList addedOrChanged = diff.addedOrChanged();
            if (!addedOrChanged.isEmpty())
                startBackground(preloadSpecificServers(addedOrChanged),
                                QStringLiteral("server profile preload"));
            else if (force)
                startBackground(startIntelligentPreloading(),
                                QStringLiteral("ranked server profile preload"));
        }
    }

    // handleInitialServerSelection rethrows when it cannot read the connection state, and that
    // fails this load.
    if (!m_selected && !deferServerAutoSelection())
        co_await handleInitialServerSelection();
}

// Failures are swallowed, so hydration never fails a load or a stream update.
QCoro::Task<void> ServerManager::maybeHydrateOnboardingFavorites(QList<VpnServer> fleet)
{
    if (fleet.isEmpty() || !m_parts.hydrateOnboardingFavorites)
        co_return;
    try {
        co_await m_parts.hydrateOnboardingFavorites(fleet);
    } catch (...) {
        // The onboarding choices are tried again with the next fleet.
    }
}

// Preloading.

QList<VpnServer> ServerManager::prioritizedServerList() const
{
    // Order: the selected server first, then fast or popular servers in fleet order, then the
    // rest, cut to 30. Fleet [A 50 ms, S selected, B 300 ms in JP, C in DE] gives S, A, C, B.
    QList<VpnServer> first;
    QList<VpnServer> second;
    for (const auto& server : m_servers) {
        if (m_selected && server.id == m_selected->id)
            first.prepend(server);
        else if ((server.pingMs && *server.pingMs < kFastPingMs) ||
                 isPopularCountry(server.country))
            first.append(server);
        else
            second.append(server);
    }
    first.append(second);
    return first.mid(0, kMaxPreloadRanking);
}

QCoro::Task<void> ServerManager::startIntelligentPreloading()
{
    try {
        const bool canFetch = co_await m_parts.authService.canFetchServerConfig();
        if (!canFetch) {
            trace(QStringLiteral("Profile preload skipped: no session to fetch profiles"));
            co_return;
        }
        if (m_servers.isEmpty()) {
            trace(QStringLiteral("Profile preload skipped: no servers"));
            co_return;
        }
        const QList<VpnServer> ranking = prioritizedServerList();
        // Progress is only traced.
        const ConfigCachePreloader::Progress progress = [](int completed, int total) {
            trace(QStringLiteral("Profile preload progress %1/%2").arg(completed).arg(total));
        };
        const PreloadResult result =
            co_await m_parts.configCache.preloadConfigsWithProgress(ranking, progress);
        trace(QStringLiteral("Profile preload done: %1 successful, %2 skipped, %3 failed")
                  .arg(result.success)
                  .arg(result.skipped)
                  .arg(result.errors));
    } catch (...) {
        trace(QStringLiteral("Profile preload failed: ") + currentError());
    }
}

// Ids are looked up in the fleet as it is when this runs, so an id that has left the fleet is
// skipped. Failures are only traced.
QCoro::Task<void> ServerManager::preloadSpecificServers(QStringList serverIds)
{
    try {
        const bool canFetch = co_await m_parts.authService.canFetchServerConfig();
        if (!canFetch)
            co_return;
        QList<VpnServer> chosen;
        for (const auto& server : m_servers)
            if (serverIds.contains(server.id))
                chosen << server;
        if (!chosen.isEmpty())
            co_await m_parts.configCache.preloadConfigs(chosen);
    } catch (...) {
        trace(QStringLiteral("Preloading given server profiles failed: ") + currentError());
    }
}

std::optional<VpnServer> ServerManager::getServerById(const QString& id) const
{
    for (const auto& server : m_servers)
        if (server.id == id)
            return server;
    return std::nullopt;
}

// Reshapes both caches' stats into the caller's fields. File and valid counts both take the config
// entry count, expired is always 0, sizes are converted to MiB, and a missing number becomes 0.
nlohmann::ordered_json ServerManager::getCacheStats()
{
    const nlohmann::ordered_json config = m_parts.configCache.getCacheStats();
    const nlohmann::ordered_json list = m_parts.serverListCache.getCacheStats();

    nlohmann::ordered_json configStats;
    const qint64 entryCount = numberOr<qint64>(config, "entryCount", 0);
    configStats["fileCount"] = entryCount;
    configStats["totalSizeMB"] = numberOr<double>(config, "totalSizeBytes", 0) / kBytesPerMiB;
    configStats["validConfigs"] = entryCount;
    configStats["expiredConfigs"] = 0;
    configStats["hitRate"] = numberOr<double>(config, "hitRate", 0.0);
    configStats["lastCleanup"] = nullptr;
    if (config.contains("lastCleanup"))
        configStats["lastCleanup"] = config["lastCleanup"];

    const bool refreshing = list.value("isRefreshing", false);
    nlohmann::ordered_json cacheAge;
    // Cache age is in whole minutes since the last refresh, or null when the refresh time is
    // missing or unparsable. A refresh 150 s ago gives 2.
    if (list.contains("lastRefresh") && list["lastRefresh"].is_string()) {
        const auto refreshed =
            parseIsoDateTime(QString::fromStdString(list["lastRefresh"].get<std::string>()));
        if (refreshed)
            cacheAge = refreshed->secsTo(m_parts.clock.now()) / 60;
    }
    nlohmann::ordered_json listStats;
    // isValid is simply the inverse of isRefreshing.
    listStats["isValid"] = !refreshing;
    listStats["serverCount"] = numberOr<qint64>(list, "serverCount", 0);
    listStats["cacheAge"] = cacheAge;
    listStats["isRefreshing"] = refreshing;
    listStats["cacheSize"] = numberOr<double>(list, "cacheSize", 0) / kBytesPerMiB;
    listStats["hitRate"] = numberOr<double>(list, "hitRate", 0.0);
    listStats["countries"] = numberOr<qint64>(list, "countries", 0);

    nlohmann::ordered_json stats;
    stats["configCache"] = std::move(configStats);
    stats["serverListCache"] = std::move(listStats);
    return stats;
}

// Selection.

void ServerManager::selectServer(const VpnServer& server, bool saveToPreferences)
{
    // A demoted server is refused quietly, with no callback, event or stored change.
    if (m_parts.store.isLocallyDemoted(server.id)) {
        trace(QStringLiteral("Refusing to select locally demoted server ") + server.id);
        return;
    }
    const std::optional<QString> previous =
        m_selected ? std::optional(m_selected->id) : std::nullopt;
    AppLogger::info(QStringLiteral("Core selectServer | prev=%1 → new=%2 savePref=%3")
                        .arg(previous.value_or(QStringLiteral("none")), server.id,
                             saveToPreferences ? QStringLiteral("true") : QStringLiteral("false")),
                    category);
    // The selection is set and mirrored before the callback and the event, so both see the new
    // server.
    m_selected = server;
    syncStore();
    if (m_onServerSelected)
        m_onServerSelected(m_selected);

    const QVariantMap metadata{{QStringLiteral("serverAlias"), server.alias},
                               {QStringLiteral("serverType"), server.type},
                               {QStringLiteral("isActive"), server.isActive},
                               {QStringLiteral("saveToPreferences"), saveToPreferences}};
    m_parts.eventBus.publish(ServerSelectionEvent(
        previous, server.id, server.name, server.countryCode, metadata, m_parts.clock.now()));
    // With saveToPreferences false, as when restoring a connected server, nothing is stored.
    if (saveToPreferences) {
        saveSelectedServerToPreferences(server.id);
        AppLogger::info(QStringLiteral("Core saved selected server to prefs | id=%1 name=%2")
                            .arg(server.id, server.name),
                        category);
    }
    // The kill switch's rules do not depend on the selected server on this platform.
    trace(QStringLiteral("Kill switch needs no rule update for server ") + server.id);
    AppLogger::info(
        QStringLiteral("Core server selected | id=%1 name=%2").arg(server.id, server.name),
        category);
}

// Moves the id to the front of the recent list without duplicates, then cuts the list to
// maxRecent. Recent [b, a, c] with id a and max 2 gives [a, b].
void ServerManager::rememberSelectedServer(PreferencesStore& preferences, const QString& serverId,
                                           int maxRecent)
{
    preferences.setString(lastSelectedKey, serverId);
    QStringList recent = preferences.getStringList(recentServersKey).value_or(QStringList());
    recent.removeAll(serverId);
    recent.prepend(serverId);
    preferences.setStringList(recentServersKey, recent.mid(0, maxRecent));
}

// Preference errors are traced, not thrown, so a failed write does not undo the selection.
void ServerManager::saveSelectedServerToPreferences(const QString& serverId)
{
    try {
        rememberSelectedServer(*m_parts.preferences(), serverId, kMaxRecentServers);
    } catch (...) {
        trace(QStringLiteral("Saving the selected server failed: ") + currentError());
    }
}

// Only the last selected id is removed. The recent list still holds it.
void ServerManager::clearSelectedServerPreferences()
{
    try {
        m_parts.preferences()->remove(lastSelectedKey);
    } catch (...) {
        trace(QStringLiteral("Clearing the saved server failed: ") + currentError());
    }
}

// Clears the selection in memory, then the store, then through the callback, then in preferences.
void ServerManager::clearInvalidSelection(const QString& serverId, const QString& reason)
{
    trace(QStringLiteral("Clearing selection %1 (%2)").arg(serverId, reason));
    m_selected.reset();
    syncStore(std::nullopt, true);
    if (m_onServerSelected)
        m_onServerSelected(std::nullopt);
    clearSelectedServerPreferences();
}

// The guard may return a different server from the one given, with another id or audience.
// guardSelectedServerInFleet then selects that one.
std::optional<VpnServer>
ServerManager::resolveConnectEligibleSelection(const VpnServer& server) const
{
    return ServerSelectionGuard::resolveConnectEligibleServer(
        m_servers, m_parts.store.locallyDemotedIds(), server);
}

// Returns whether a server stays or becomes selected. With a fleet, an eligible selection is kept
// or swapped for its eligible form and a live tunnel's server is kept. Otherwise the selection is
// cleared and, if allowed, the first eligible server is picked. With an empty fleet, only a live
// tunnel's server is kept.
bool ServerManager::guardSelectedServerInFleet(bool allowAutoSelect, const QString& reason)
{
    if (!m_servers.isEmpty()) {
        const auto eligible =
            m_selected ? resolveConnectEligibleSelection(*m_selected) : std::nullopt;
        if (eligible) {
            if (eligible->id != m_selected->id || eligible->audience != m_selected->audience)
                selectServer(*eligible);
            return true;
        }
        if (shouldPreserveLiveSessionSelection(m_selected)) {
            trace(QStringLiteral("Keeping the live tunnel's server selected (%1)").arg(reason));
            // Synced so the store shows the kept selection even though it is not eligible in the
            // fleet.
            syncStore();
            return true;
        }
        if (m_selected)
            clearInvalidSelection(m_selected->id, QStringLiteral("not_in_fleet"));
        return allowAutoSelect && autoSelectFirstFleetServer();
    }
    if (!m_selected)
        return false;
    if (shouldPreserveLiveSessionSelection(m_selected)) {
        trace(QStringLiteral("Keeping the live tunnel's server selected (%1)").arg(reason));
        syncStore();
        return true;
    }
    clearInvalidSelection(m_selected->id, QStringLiteral("empty_fleet"));
    return false;
}

// Adopts the cache's list when its storage differs from ours. An empty cache list never replaces
// the fleet, and only the store is updated, not the callbacks.
void ServerManager::syncFleetFromCacheIfAhead()
{
    const QList<VpnServer> cached = m_parts.serverListCache.cachedServerList();
    // A list that shares storage with ours holds the very same servers.
    if (cached.isEmpty() ||
        (cached.size() == m_servers.size() && cached.constData() == m_servers.constData()))
        return;
    m_servers = cached;
    syncStore();
}

QCoro::Task<bool> ServerManager::guardSelectedServerForConnect()
{
    syncFleetFromCacheIfAhead();
    // loadServerList reports its own failures and does not throw. After a failed load the guard
    // sees an empty fleet and keeps only a live tunnel's server.
    if (m_servers.isEmpty())
        co_await loadServerList();
    co_return guardSelectedServerInFleet(!deferServerAutoSelection(),
                                         QStringLiteral("connect_preflight"));
}

// The pick skips demoted servers and is made by ServerSelectionGuard.
bool ServerManager::autoSelectFirstFleetServer()
{
    const auto pick =
        ServerSelectionGuard::pickAutoSelectServer(m_servers, m_parts.store.locallyDemotedIds());
    if (!pick)
        return false;
    selectServer(*pick);
    return true;
}

// The first server in fleet order whose country or code matches is selected.
bool ServerManager::selectByCountry(const QString& code)
{
    for (const auto& server : m_servers) {
        if (matchesCountry(server, code)) {
            selectServer(server);
            return true;
        }
    }
    return false;
}

// Prefers the connected server, first through the cache restore and then through the VPN's
// connected id, and otherwise the user's country. A failure before the connection state is known
// is rethrown. A later failure is traced and, unless disconnected, selects the first fleet server.
QCoro::Task<void> ServerManager::handleInitialServerSelection()
{
    std::optional<VpnConnectionState> state;
    std::exception_ptr failure;
    try {
        state = vpn().connectionState();
        bool done = false;
        if (*state == VpnConnectionState::connected) {
            done = restoreConnectedServerSelectionFromCache();
            if (!done) {
                const auto connectedId = vpn().connectedServerId();
                const auto server = connectedId && !connectedId->isEmpty()
                                        ? getServerById(*connectedId)
                                        : std::nullopt;
                if (server) {
                    // Not saved, so restoring the tunnel's server leaves the stored choice
                    // unchanged.
                    selectServer(*server, false);
                    done = true;
                }
            }
        }
        if (!done) {
            const auto code = co_await getUserCountryCode();
            if (code)
                selectByCountry(*code);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (!state)
        std::rethrow_exception(failure);
    trace(QStringLiteral("Initial server selection failed: ") + describeException(failure));
    if (*state != VpnConnectionState::disconnected && !m_servers.isEmpty())
        selectServer(m_servers.first());
}

// Returns none without a lookup during a server switch or while the tunnel comes up. Otherwise it
// asks for the location, then polls while the code is unknown and the service still loads. Any
// error gives none.
QCoro::Task<std::optional<QString>> ServerManager::getUserCountryCode()
{
    try {
        const bool switching = serverSwitchInProgress();
        AppLogger::info(
            QStringLiteral("ServerManager._getUserCountryCode invoked; switchInProgress=%1")
                .arg(switching ? QStringLiteral("true") : QStringLiteral("false")),
            category);
        if (switching)
            co_return std::nullopt;
        if (isTunnelComingUp(vpn().connectionState()))
            co_return std::nullopt;
        AppLogger::info(
            QStringLiteral(
                "ServerManager: calling LocationService.getCurrentLocation(force: true)"),
            category);
        co_await m_parts.location.getCurrentLocation();
        AppLogger::info(QStringLiteral("ServerManager: after getCurrentLocation → cc=") +
                            m_parts.location.countryCode(),
                        category);
        const auto unknown = [this] {
            const QString code = m_parts.location.countryCode();
            // The code XX is treated the same as an empty one.
            return code.isEmpty() || code == u"XX";
        };
        int waits = 0;
        // Polling is bounded: with 5 attempts of 200 ms it waits at most 1 s after the lookup
        // returns.
        while (waits < m_timings.locationPollAttempts && unknown() &&
               m_parts.location.isLoading()) {
            AppLogger::info(
                QStringLiteral("ServerManager: waiting for LocationService to complete (retry %1)")
                    .arg(waits),
                category);
            co_await delayFor(m_timings.locationPollInterval);
            ++waits;
        }
        const QString code = m_parts.location.countryCode();
        AppLogger::info(QStringLiteral("ServerManager: final country code=%1 (retries=%2)")
                            .arg(code)
                            .arg(waits),
                        category);
        if (!unknown()) {
            AppLogger::info(QStringLiteral("ServerManager: user country detected → ") + code,
                            category);
            co_return code;
        }
        AppLogger::info(QStringLiteral("ServerManager: could not determine user country code"),
                        category);
    } catch (...) {
        const QString error = currentError();
        AppLogger::error(QStringLiteral("ServerManager error: ") + error, category, error);
    }
    co_return std::nullopt;
}

// Acts only when nothing is selected, a fleet is known and the tunnel is connected. It uses the
// VPN's connected id, else the saved last selection, and selects that server without saving if it
// is in the fleet. Returns whether it selected one.
bool ServerManager::restoreConnectedServerSelectionFromCache()
{
    if (m_selected || m_servers.isEmpty() || !m_vpnService ||
        m_vpnService->connectionState() != VpnConnectionState::connected)
        return false;
    QString id = m_vpnService->connectedServerId().value_or(QString());
    if (id.isEmpty()) {
        try {
            id = m_parts.preferences()->getString(lastSelectedKey).value_or(QString());
        } catch (...) {
            trace(QStringLiteral("Reading the saved server failed: ") + currentError());
        }
    }
    const auto server = id.isEmpty() ? std::nullopt : getServerById(id);
    if (!server)
        return false;
    selectServer(*server, false);
    return true;
}

// Selects only when auto-selection is allowed, nothing is selected and a fleet exists. Errors are
// traced, not thrown.
QCoro::Task<void> ServerManager::ensureInitialSelection()
{
    if (deferServerAutoSelection() || m_selected || m_servers.isEmpty())
        co_return;
    try {
        co_await handleInitialServerSelection();
    } catch (...) {
        trace(QStringLiteral("Initial selection failed: ") + currentError());
    }
}

QCoro::Task<void> ServerManager::applyOnboardingFavoriteLocations(QStringList countryCodes)
{
    if (countryCodes.isEmpty() || m_servers.isEmpty())
        co_return;
    // Codes are uppercased and empty ones dropped. The earliest code with a match wins, so [fr,
    // de] picks a FR server even when a DE one comes first in the fleet.
    QStringList codes;
    for (const auto& code : countryCodes)
        if (!code.isEmpty())
            codes << code.toUpper();
    if (codes.isEmpty())
        co_return;
    const QList<VpnServer> fleet = m_servers;
    co_await maybeHydrateOnboardingFavorites(fleet);

    const QList<VpnServer> candidates = withOnboardingFavoriteServers(m_servers);
    for (const auto& code : codes) {
        for (const auto& server : candidates) {
            if (server.country.toUpper() == code ||
                server.countryCode.value_or(QString()).toUpper() == code) {
                // While auto-selection is deferred, a match still ends the search but selects
                // nothing.
                if (!deferServerAutoSelection())
                    selectServer(server);
                co_return;
            }
        }
    }
    if (deferServerAutoSelection())
        co_return;
    // With no match, falls back to the detected country.
    const auto detected = co_await getUserCountryCode();
    if (detected)
        selectByCountry(*detected);
}

// A live session leaves everything as it is. With no selection, an auto pick is made unless
// deferred. An eligible selection is kept, and an ineligible one is cleared and replaced unless
// deferred.
void ServerManager::reconcileSelectionAfterDisconnect()
{
    try {
        if (isLiveVpnSessionActive())
            return;
        if (!m_selected) {
            if (!deferServerAutoSelection() && !m_servers.isEmpty())
                autoSelectFirstFleetServer();
            return;
        }
        if (resolveConnectEligibleSelection(*m_selected))
            return;
        clearInvalidSelection(m_selected->id, QStringLiteral("post_disconnect_orphan"));
        if (!deferServerAutoSelection())
            autoSelectFirstFleetServer();
    } catch (...) {
        trace(QStringLiteral("Reconciling the selection after a disconnect failed: ") +
              currentError());
    }
}

// Hides the server for the run. If it is selected, the selection is cleared; otherwise the server
// is dropped from the fleet. The VPN is asked to forget it, and another server is picked only when
// the selection was cleared, auto-select is allowed and no session is live.
void ServerManager::applyLocalDemotion(const QString& serverId)
{
    const QString id = serverId.trimmed();
    if (id.isEmpty())
        return;
    // The store records the id first, so each later syncStore filters the server from the store's
    // list even when it stays in m_servers.
    m_parts.store.demoteLocally(id);
    bool clearedSelection = false;
    if (m_selected && m_selected->id == id) {
        clearInvalidSelection(id, QStringLiteral("local_demotion"));
        clearedSelection = true;
    } else if (getServerById(id)) {
        m_servers.removeIf([&id](const VpnServer& server) { return server.id == id; });
        syncStore();
    }
    try {
        vpn().clearSelectedServerIfId(id);
    } catch (...) {
        // Without a VPN service there is no connected server to forget.
    }
    if (clearedSelection && !deferServerAutoSelection() && !isLiveVpnSessionActive())
        autoSelectFirstFleetServer();
}

} // namespace velmo
