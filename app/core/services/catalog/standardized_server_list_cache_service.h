#pragma once

#include "core/models/vpn_server.h"
#include "core/services/cache/base_cache_service.h"
#include "core/utils/async_utils.h"
#include "core/utils/broadcast_stream.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "platform/json.h"

#include <chrono>
#include <functional>
#include <optional>

namespace velmo {

class AccountAuthService;
class AuthService;

struct StandardizedServerListCacheTimings {
    // How long a caller waits for a refresh that is already running before it takes the list
    // as it stands. None waits as long as the catalog request's transport lets a request take.
    std::optional<std::chrono::milliseconds> refreshWaitLimit;
};

// The client's one copy of the service's catalog, the cache "server_list_cache": the fleet as
// the service last delivered it (public servers only), the display list derived from it and a
// stream of every new display list. Refreshes run one at a time and are conditional on the
// entity tag of the last answer; a server once shown inactive stays inactive. The fleet is
// persisted in the cache folder as "server_list.json" and reused only by a client talking to the
// same service base.
class StandardizedServerListCacheService : public BaseCacheService {
public:
    StandardizedServerListCacheService(CacheEnvironment environment, AuthService& auth,
                                       AccountAuthService& accounts,
                                       StandardizedServerListCacheTimings timings = {});

    static StandardizedServerListCacheService& instance();
    // Starts the process's catalog cache.
    static QCoro::Task<void> initializeService();
    static CacheConfig cacheConfig();

    // Where the config cache plugs in the removal of every cached profile.
    void setClearAllConfigs(std::function<QCoro::Task<void>()> clearAllConfigs)
    {
        m_clearAllConfigs = std::move(clearAllConfigs);
    }

    // Opens the cache and loads the persisted fleet. Without one, a refresh starts in the
    // background; start-up does not wait for the catalog. Throws CacheException when the cache
    // cannot open.
    QCoro::Task<void> start();

    // The display list, refreshed first when forced, empty or stale. Never fails: a failed
    // refresh gives the list as it stands.
    QCoro::Task<QList<VpnServer>> getServerList(bool forceRefresh = false);
    // Fetches the catalog and gives the new display list; raises the fetch's failure. A call
    // while a refresh runs waits for it (within the transport's limit) and sends nothing.
    QCoro::Task<QList<VpnServer>> refreshServerList(bool force);

    QList<VpnServer> cachedServerList() const { return m_displayList; }
    BroadcastStream<QList<VpnServer>>& serverListStream() { return m_displayListStream; }
    std::optional<VpnServer> getServerById(const QString& id) const;

    // With no refresh time the fleet is not soft-stale but hard-expired.
    bool isSoftStale() const;
    bool isHardExpired() const;
    // When the service last delivered the fleet or confirmed it unchanged.
    const std::optional<QDateTime>& newestRefresh() const { return m_productionRefreshedAt; }

    // Empties the cache and the fleet; raises when the cache cannot be cleared.
    QCoro::Task<void> clearServerList();
    // Forgets the fleet in memory and on disk, and every cached profile with it.
    QCoro::Task<void> invalidateForAuthChange(QString reason);

    nlohmann::ordered_json getCacheStats() const;
    // The distinct countries of the display list, sorted.
    QStringList getAvailableCountries() const;

private:
    QCoro::Task<void> loadCachedServerList();
    QCoro::Task<void> deferredRefresh();
    QCoro::Task<void> waitForRunningRefresh(Completer<void> running);
    QCoro::Task<void> refreshProductionFleet(bool force, QSet<QString> inactive, bool withBearer);
    void takeFetchedFleet(const QList<VpnServer>& servers, const QSet<QString>& inactive,
                          std::optional<QString> etag, std::optional<QString> revision);
    QCoro::Task<void> cacheFleet();
    void renewCachedFleet();
    void takeRenewal();
    void forgetFleet();
    void recomputeDisplayList();
    std::chrono::milliseconds refreshWaitLimit() const;

    AuthService& m_auth;
    AccountAuthService& m_accounts;
    StandardizedServerListCacheTimings m_timings;
    std::function<QCoro::Task<void>()> m_clearAllConfigs;

    BroadcastStream<QList<VpnServer>> m_displayListStream{QStringLiteral("server list")};
    QList<VpnServer> m_productionFleet;
    QList<VpnServer> m_displayList;
    // Set while a refresh runs; completed when it ends, however it ends.
    std::optional<Completer<void>> m_runningRefresh;
    std::optional<QDateTime> m_productionRefreshedAt;
    std::optional<QString> m_productionServersRevision;
    std::optional<QString> m_productionEtag;
};

} // namespace velmo
