/*
 * Keeps the favourite server ids in the app cache and in step with the account's copy through
 * FavoritesService. Each local write of the list publishes a FavoritesUpdatedEvent. A single
 * toggle also queues an add or remove with FavoritesService, and a full-list write with
 * syncBackend replaces the remote list when the sync gate allows it. start opens the cache,
 * announces the stored list, then launches a detached reconciliation that pulls the remote list
 * over the local one. Toggles and reconciliation write with syncBackend false, so they never push
 * a whole list back.
 */
#include "core/services/cache/app_cache_service.h"

#include "core/events/app_event_bus.h"
#include "core/services/analytics/analytics_service.h"
#include "core/services/cache/favorites_service.h"
#include "core/utils/application_scope.h"
#include "core/utils/async_utils.h"
#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"

namespace velmo {

namespace {

const QString kFavoriteServers = QStringLiteral("favorite_servers");
const QString kTraceSource = QStringLiteral("AppCacheService");

} // namespace

AppCacheService::AppCacheService(CacheEnvironment environment, AppEventBus& bus,
                                 FavoritesService& favorites, AppCacheTimings timings)
    : AppCacheUserPrefs(std::move(environment), timings), m_bus(bus), m_favorites(favorites)
{
}

AppCacheService& AppCacheService::instance()
{
    return ApplicationScope::single<AppCacheService>([] {
        return std::make_unique<AppCacheService>(
            CacheEnvironment::standard(), AppEventBus::instance(), FavoritesService::instance());
    });
}

QCoro::Task<void> AppCacheService::initializeService()
{
    // Starts the instance that instance() creates on first use.
    return instance().start();
}

CacheConfig AppCacheService::cacheConfig()
{
    return {std::chrono::days(1), 500, 52428800, std::chrono::hours(6)};
}

QCoro::Task<void> AppCacheService::start()
{
    // initialize runs outside the try, so a cache that cannot open ends start before any
    // announcement or reconciliation.
    initialize(cacheConfig(), QStringLiteral("app_cache"));
    try {
        const auto stored = co_await getFavoriteServerIds();
        // The list is published even after a failed read; missing data is announced as an empty
        // list.
        m_bus.publish(FavoritesUpdatedEvent(stored.data.value_or(QStringList()),
                                            QStringLiteral("AppCacheService.initialize")));
    } catch (...) {
        debugTrace(QStringLiteral("Announcing the stored favourites failed: %1")
                       .arg(describeException(std::current_exception())),
                   kTraceSource);
    }
    // Reconciliation is not awaited, so start returns while the remote list is still loading.
    startDetached(reconcileFavoritesWithBackend(*this),
                  QStringLiteral("favourites reconciliation"));
}

QCoro::Task<Result<QStringList>> AppCacheService::getFavoriteServerIds()
{
    return getPreference<QStringList>(kFavoriteServers, QStringList());
}

QCoro::Task<Result<void>> AppCacheService::setFavoriteServerIds(QStringList serverIds,
                                                                bool syncBackend)
{
    // Built before the wait: g++ 12 miscompiles brace-built JSON inside an awaited call.
    PreferenceOptions options{timings().favoritesTtl, QStringLiteral("1.0"),
                              nlohmann::json::object({{"type", "preference"}})};
    auto written = co_await setPreference(kFavoriteServers, serverIds, std::move(options));
    // A failed local write returns before any announcement or remote sync.
    if (!written.isSuccess)
        co_return written;
    m_bus.publish(
        FavoritesUpdatedEvent(serverIds, QStringLiteral("AppCacheService.setFavoriteServerIds")));
    if (syncBackend) {
        try {
            // The sync gate decides whether a whole-list PUT goes out. A failed check or a failed
            // PUT is only traced, and the local success is still returned.
            if (co_await m_favorites.syncGate().shouldSyncToBackend())
                co_await m_favorites.putFavorites(serverIds);
        } catch (...) {
            debugTrace(QStringLiteral("Favorites PUT failed: %1")
                           .arg(describeException(std::current_exception())),
                       kTraceSource);
        }
    }
    co_return written;
}

QCoro::Task<Result<void>> AppCacheService::addFavoriteServerId(QString serverId)
{
    return toggleFavorite(std::move(serverId), true);
}

QCoro::Task<Result<void>> AppCacheService::removeFavoriteServerId(QString serverId)
{
    return toggleFavorite(std::move(serverId), false);
}

QCoro::Task<Result<void>> AppCacheService::toggleFavorite(QString serverId, bool add)
{
    // A failed read counts as an empty list; adding "x" then stores just ["x"].
    const auto current = co_await getFavoriteServerIds();
    QStringList favorites = current.data.value_or(QStringList());
    // Adding an id already present, or removing one that is absent, leaves the list unchanged but
    // still rewrites and announces it.
    if (!add)
        favorites.removeAll(serverId);
    else if (!favorites.contains(serverId))
        favorites << serverId;
    // With syncBackend false, the remote side learns of the change through the queued toggle
    // instead of a whole-list PUT.
    auto written = co_await setFavoriteServerIds(favorites, false);
    // The service hears of the toggle even when the local write failed.
    try {
        if (add)
            m_favorites.enqueueAdd(serverId);
        else
            m_favorites.enqueueRemove(serverId);
    } catch (...) {
        debugTrace(QStringLiteral("Queueing a favourite toggle failed"), kTraceSource);
    }
    // Analytics are recorded only for a successful local write; an exception from them is not
    // caught here.
    if (written.isSuccess)
        co_await AnalyticsService::favoriteToggled(add, serverId);
    co_return written;
}

QCoro::Task<void> reconcileFavoritesWithBackend(AppCacheService& cache)
{
    try {
        const auto remote =
            FavoritesService::serverIdsOf(co_await cache.favorites().getFavorites());
        if (remote.isEmpty())
            co_return;
        const auto local = co_await cache.getFavoriteServerIds();
        // The comparison is order-sensitive: the same ids in a different order still replace the
        // local list.
        if (local.data.value_or(QStringList()) != remote)
            co_await cache.setFavoriteServerIds(remote, false);
    } catch (...) {
        debugTrace(QStringLiteral("Favourites reconciliation ended: %1")
                       .arg(describeException(std::current_exception())),
                   QStringLiteral("reconcileFavoritesWithBackend"));
    }
}

} // namespace velmo
