#pragma once

#include "core/models/vpn_config.h"
#include "core/models/vpn_server.h"
#include "core/services/cache/base_cache_service.h"
#include "core/services/cache/config_cache_download_coordinator.h"
#include "core/services/cache/config_cache_preloader.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "platform/json.h"

#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class AuthService;
class StandardizedServerListCacheService;

// The cache "config_cache": the OpenVPN profile of each server in a file of its own, with the
// fingerprints that tell when it went stale in the record's custom data. A connect uses a
// profile younger than 30 days at once (refreshing one older than a day in the background)
// and downloads only when it has none; a server list with a new configs revision, version,
// update time or endpoint invalidates the profiles concerned. It also keeps, for the picker,
// the servers whose last download failed ("config issues"); the mark never blocks a connect.
class StandardizedConfigCacheService : public BaseCacheService {
public:
    StandardizedConfigCacheService(CacheEnvironment environment, AuthService& auth,
                                   StandardizedServerListCacheService& serverList,
                                   ConfigCachePreloadTimings preloadTimings = {},
                                   ConfigCachePreloader::Sleeper preloadSleep = {});
    ~StandardizedConfigCacheService() override;

    static StandardizedConfigCacheService& instance();
    // Starts the process's profile cache and plugs its clearing into sign-out, account
    // changes and the server list.
    static QCoro::Task<void> initializeService();
    static CacheConfig cacheConfig();
    static QString entryKey(const QString& serverId);

    // Opens the cache once; throws CacheException when it cannot open.
    void ensureInitialized();

    // The profile text for a connect, or none: see the class comment. With the network blocked
    // by the kill switch an expired profile is better than none, and nothing is downloaded.
    QCoro::Task<std::optional<QString>> getServerConfigForConnect(QString serverId,
                                                                  bool networkBlocked);
    QCoro::Task<std::optional<VpnConfig>>
    downloadAndCacheConfig(QString serverId, bool forceDownload = false,
                           bool markUnavailableOnFailure = true);
    QCoro::Task<std::optional<VpnConfig>> getCachedConfig(QString serverId);
    // Writes the profile entry; throws when it cannot. Without `server` the server list's row
    // supplies the fingerprints.
    QCoro::Task<void> cacheConfig(QString serverId, VpnConfig config, std::optional<QString> etag,
                                  std::optional<VpnServer> server = std::nullopt);
    // An empty text counts as none.
    QCoro::Task<std::optional<QString>> readConfigContent(QString serverId,
                                                          bool allowExpired = false);
    QCoro::Task<bool> isConfigCached(QString serverId);
    std::optional<CacheMetadata> metadataFor(const QString& serverId) const;

    // After every server list from the service; gives the number of profiles invalidated.
    QCoro::Task<int> syncFromServerList(QList<VpnServer> servers,
                                        std::optional<QString> configsRevision);
    QCoro::Task<void> invalidateConfig(QString serverId);
    // Throws when the cache cannot be cleared.
    QCoro::Task<void> clearAllConfigs();
    // Forgets every profile, mark and revision of the signed-out user; never throws.
    QCoro::Task<void> onLogout();
    // Refreshes the selected and recent servers' profiles in the background.
    QCoro::Task<void> refreshAfterLogin();
    // A conditional fetch of one cached profile; does nothing while one for the server runs.
    QCoro::Task<void> refreshInBackground(QString serverId);
    bool isRefreshingInBackground(const QString& serverId) const
    {
        return m_backgroundRefreshes.contains(serverId);
    }

    nlohmann::ordered_json getCacheStats();

    QCoro::Task<int> preloadConfigs(QList<VpnServer> servers);
    QCoro::Task<PreloadResult> preloadConfigsWithProgress(QList<VpnServer> servers,
                                                          ConfigCachePreloader::Progress progress);

    static bool hasConfigIssues(const QString& serverId);
    static void clearConfigIssues(const QString& serverId);
    static void clearAllConfigIssues();

    ConfigCacheDownloadCoordinator& downloader();

private:
    friend class ConfigCacheDownloadCoordinator;

    AuthService& auth() { return m_auth; }
    std::optional<VpnServer> serverRow(const QString& serverId) const;
    // What goes out as If-None-Match: the record's server config version, else its entity tag,
    // else the server row's config version.
    std::optional<QString> conditionalTokenForServer(const QString& serverId) const;
    QCoro::Task<VpnConfig> makeVpnConfig(QString serverId, QString text);
    QCoro::Task<void> ensureAuthSessionLoaded();
    QCoro::Task<void> runBackgroundRefresh(QString serverId);
    QCoro::Task<bool> maybeInvalidateForServerMetadata(VpnServer server);
    static void markServerAsInactive(const QString& serverId);
    ConfigCachePreloader& preloader();

    AuthService& m_auth;
    StandardizedServerListCacheService& m_serverListCacheService;
    std::function<std::shared_ptr<PreferencesStore>()> m_preferences;
    ConfigCachePreloadTimings m_preloadTimings;
    ConfigCachePreloader::Sleeper m_preloadSleep;
    std::unique_ptr<ConfigCacheDownloadCoordinator> m_downloaderInstance;
    QSet<QString> m_backgroundRefreshes;
    std::unique_ptr<ConfigCachePreloader> m_preloader;
};

} // namespace velmo
