#pragma once

#include "core/services/cache/app_cache_user_prefs.h"

#include <QCoroTask>
#include <QStringList>

namespace velmo {

class AppEventBus;
class FavoritesService;

// The application cache "app_cache": the user's favourite servers and choices. The local list
// of favourites is the one the screens read and change; every change is announced on the event
// bus and reaches the account's copy on the service, a single toggle after a short pause, a
// whole new list at once.
class AppCacheService : public AppCacheUserPrefs {
public:
    AppCacheService(CacheEnvironment environment, AppEventBus& bus, FavoritesService& favorites,
                    AppCacheTimings timings = {});

    static AppCacheService& instance();
    // Starts the process's application cache.
    static QCoro::Task<void> initializeService();
    static CacheConfig cacheConfig();

    // Opens the cache, announces the stored favourites and starts bringing the service's list
    // in without waiting. Throws CacheException when the cache cannot open.
    QCoro::Task<void> start();

    FavoritesService& favorites() { return m_favorites; }

    // The list, empty when none is stored.
    QCoro::Task<Result<QStringList>> getFavoriteServerIds();
    // Stores and announces the list; with syncBackend, replaces the service's copy too.
    QCoro::Task<Result<void>> setFavoriteServerIds(QStringList serverIds, bool syncBackend = true);
    QCoro::Task<Result<void>> addFavoriteServerId(QString serverId);
    QCoro::Task<Result<void>> removeFavoriteServerId(QString serverId);

private:
    QCoro::Task<Result<void>> toggleFavorite(QString serverId, bool add);

    AppEventBus& m_bus;
    FavoritesService& m_favorites;
};

// Takes the service's favourites in place of the local ones when they differ; an empty or
// unreachable list on the service changes nothing here.
QCoro::Task<void> reconcileFavoritesWithBackend(AppCacheService& cache);

} // namespace velmo
