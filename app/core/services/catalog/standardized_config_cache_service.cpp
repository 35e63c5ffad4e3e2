/*
 * Caches the tunnel configuration text of each server on top of BaseCacheService, keyed "config_"
 * plus the server id, and decides when a cached copy may serve a connect.
 * getServerConfigForConnect reads the cache and uses a fresh or soft-stale copy, starting a
 * background refresh for the soft-stale one. It falls back to an expired copy only when the
 * network is blocked, and otherwise downloads through a ConfigCacheDownloadCoordinator created on
 * first use. Each stored entry carries custom data (version, update time, endpoint fingerprint,
 * content hash, etag), which syncFromServerList and runBackgroundRefresh compare against the
 * server list to invalidate, patch or rewrite entries. initializeService wires clearAllConfigs and
 * onLogout into the server-list cache, the account service and the logout service, and a
 * process-wide set records the servers with config issues.
 */
#include "core/services/catalog/standardized_config_cache_service.h"

#include "core/exceptions/app_exceptions.h"
#include "core/models/local_iso_time.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/auth/auth_logout_service.h"
#include "core/services/auth/auth_service.h"
#include "core/services/cache/config_cache_policy.h"
#include "core/services/catalog/standardized_server_list_cache_service.h"
#include "core/utils/application_scope.h"
#include "core/utils/async_utils.h"
#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"
#include "platform/copy_of.h"

namespace velmo {

namespace {

const QString kTraceSource = QStringLiteral("StandardizedConfigCacheService");
// Preference key for the last configs revision seen by syncFromServerList; when the revision
// changes, every cached config is dropped.
const QString kGlobalRevisionKey = QStringLiteral("configs_global_revision");
// Every entry key starts with this prefix, and getCacheStats uses it to skip metadata that belongs
// to other keys.
const QString kEntryPrefix = QStringLiteral("config_");

void trace(const QString& message)
{
    debugTrace(message, kTraceSource);
}

// Meaningful only inside a catch handler, where std::current_exception refers to the error being
// handled; each caller in this file uses it there.
QString currentError()
{
    return describeException(std::current_exception());
}

// Treats an empty string like an absent one, so an empty version, etag or revision is never
// compared or stored as a value.
bool isFilled(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

// A text member of a record's custom data; none when absent or not a text.
std::optional<QString> customText(const std::optional<nlohmann::json>& customData, const char* key)
{
    if (!customData || !customData->is_object())
        return std::nullopt;
    const auto member = customData->find(key);
    if (member == customData->end() || !member->is_string())
        return std::nullopt;
    return QString::fromStdString(member->get<std::string>());
}

// A function-local static, so the issue marks are shared by every instance in the process and are
// created on first use.
QSet<QString>& serversWithConfigIssues()
{
    static QSet<QString> servers;
    return servers;
}

// Builds the exception thrown for a failed cache result: the attached error's message and code
// when there is one, otherwise the fallback text and no code, tagged with the failing operation.
CacheException failedResult(const std::shared_ptr<const AppException>& error,
                            const QString& fallback, const QString& operation)
{
    return CacheException(error ? error->message() : fallback, error ? error->code() : std::nullopt,
                          operation);
}

} // namespace

// Only stores collaborators; the cache itself is set up lazily by ensureInitialized, and the
// downloader and preloader are built on first use.
StandardizedConfigCacheService::StandardizedConfigCacheService(
    CacheEnvironment environment, AuthService& auth, StandardizedServerListCacheService& serverList,
    ConfigCachePreloadTimings preloadTimings, ConfigCachePreloader::Sleeper preloadSleep)
    : BaseCacheService(environment), m_auth(auth), m_serverListCacheService(serverList),
      m_preferences(environment.preferences), m_preloadTimings(preloadTimings),
      m_preloadSleep(std::move(preloadSleep))
{
}

StandardizedConfigCacheService::~StandardizedConfigCacheService() = default;

StandardizedConfigCacheService& StandardizedConfigCacheService::instance()
{
    // The factory builds the service from the standard cache environment and the auth and
    // server-list singletons.
    return ApplicationScope::single<StandardizedConfigCacheService>([] {
        return std::make_unique<StandardizedConfigCacheService>(
            CacheEnvironment::standard(), AuthService::instance(),
            StandardizedServerListCacheService::instance());
    });
}

// Initializes the cache, then registers hooks so that the server-list cache and the account
// service clear every config through this service, and logout runs onLogout. Each hook calls
// instance() when it fires instead of holding a reference.
QCoro::Task<void> StandardizedConfigCacheService::initializeService()
{
    instance().ensureInitialized();
    StandardizedServerListCacheService::instance().setClearAllConfigs(
        [] { return instance().clearAllConfigs(); });
    AccountAuthService::instance().hooks().clearAllConfigs = [] {
        return instance().clearAllConfigs();
    };
    AuthLogoutService::instance().extras().clearConfigCache = [] { return instance().onLogout(); };
    co_return;
}

// The limits that ensureInitialized hands to BaseCacheService::initialize.
CacheConfig StandardizedConfigCacheService::cacheConfig()
{
    return {std::chrono::days(30), 50, 104857600, std::chrono::hours(6)};
}

QString StandardizedConfigCacheService::entryKey(const QString& serverId)
{
    return kEntryPrefix + serverId;
}

// Repeat calls do nothing once the cache is initialized, so most entry points call it first
// instead of requiring a setup step.
void StandardizedConfigCacheService::ensureInitialized()
{
    if (!isInitialized())
        initialize(cacheConfig(), QStringLiteral("config_cache"));
}

// Built on first use and owned by this service, which it receives as its cache.
ConfigCacheDownloadCoordinator& StandardizedConfigCacheService::downloader()
{
    if (!m_downloaderInstance)
        m_downloaderInstance = std::make_unique<ConfigCacheDownloadCoordinator>(*this);
    return *m_downloaderInstance;
}

// Built on first use from callbacks into this service: canFetch asks auth, isCached and download
// route to this service's own methods, and download never forces a fresh fetch.
ConfigCachePreloader& StandardizedConfigCacheService::preloader()
{
    if (!m_preloader) {
        ConfigCachePreloader::Parts parts;
        parts.canFetch = [this] { return m_auth.canFetchServerConfig(); };
        parts.isCached = [this](QString serverId) { return isConfigCached(std::move(serverId)); };
        parts.download = [this](QString serverId, bool markUnavailableOnFailure) {
            return downloadAndCacheConfig(std::move(serverId), false, markUnavailableOnFailure);
        };
        parts.log = [](const QString& line) { trace(line); };
        parts.sleep = m_preloadSleep;
        m_preloader = std::make_unique<ConfigCachePreloader>(std::move(parts), m_preloadTimings);
    }
    return *m_preloader;
}

// Example: with the network open, a soft-stale but unexpired copy is returned at once while a
// refresh starts in the background, and a hard-expired copy is replaced by a forced download. With
// the network blocked, any cached copy is returned, and a missing one yields none.
QCoro::Task<std::optional<QString>>
StandardizedConfigCacheService::getServerConfigForConnect(QString serverId, bool networkBlocked)
{
    ensureInitialized();
    const auto record = metadataFor(serverId);
    // networkBlocked doubles as allowExpired: the cache may hand back an entry it considers
    // expired only when no download is possible.
    const auto text = co_await readConfigContent(serverId, networkBlocked);
    bool hardExpired = false;
    bool softStale = false;
    // Without metadata both flags stay false, so any text that was read is treated as fresh.
    if (record) {
        const QDateTime now = clock().now();
        hardExpired = ConfigCachePolicy::isHardExpired(record->cachedAt(), record->ttl(), now);
        softStale = ConfigCachePolicy::isSoftStale(record->cachedAt(), now);
    }
    if (text) {
        // The refresh runs detached so the connect is not delayed; refreshInBackground skips a
        // server whose refresh is already running.
        if (softStale && !networkBlocked)
            startDetached(refreshInBackground(serverId),
                          QStringLiteral("background config refresh"));
        if (!hardExpired) {
            trace(QStringLiteral("Using cached config for connect: %1 (softStale=%2)")
                      .arg(serverId, softStale ? QStringLiteral("true") : QStringLiteral("false")));
            co_return text;
        }
        if (networkBlocked) {
            trace(QStringLiteral(
                      "Using hard-expired cached config for %1 (network blocked by kill switch)")
                      .arg(serverId));
            co_return text;
        }
    }
    if (networkBlocked) {
        trace(QStringLiteral("No usable cached config for %1 while network download is blocked")
                  .arg(serverId));
        co_return std::nullopt;
    }
    // Reached with no cached text, or with a hard-expired copy and the network open; hardExpired
    // is passed on as forceDownload.
    const auto config = co_await downloadAndCacheConfig(serverId, hardExpired);
    if (!config)
        co_return std::nullopt;
    // Returns only the config text; the VpnConfig wrapper is dropped.
    QString downloaded = config->config();
    co_return downloaded;
}

// Thin pass-through, so the connect path and the preloader share one download coordinator.
QCoro::Task<std::optional<VpnConfig>>
StandardizedConfigCacheService::downloadAndCacheConfig(QString serverId, bool forceDownload,
                                                       bool markUnavailableOnFailure)
{
    return downloader().downloadAndCacheConfig(std::move(serverId), forceDownload,
                                               markUnavailableOnFailure);
}

// Never throws: any failure is traced and reported as no config. The text is read with
// readConfigContent's default expiry handling and then wrapped with the alias taken from the
// server list.
QCoro::Task<std::optional<VpnConfig>>
StandardizedConfigCacheService::getCachedConfig(QString serverId)
{
    try {
        ensureInitialized();
        const auto text = co_await readConfigContent(serverId);
        if (!text)
            co_return std::nullopt;
        auto config = co_await makeVpnConfig(serverId, *text);
        co_return config;
    } catch (...) {
        trace(
            QStringLiteral("Error reading cached config for %1: %2").arg(serverId, currentError()));
    }
    co_return std::nullopt;
}

// Stores the text with custom data that later checks compare. contentHash lets
// runBackgroundRefresh skip identical downloads, and serverConfigVersion, configUpdatedAt and
// endpointFingerprint let maybeInvalidateForServerMetadata spot changes. Unlike the readers, it
// rethrows after tracing.
QCoro::Task<void> StandardizedConfigCacheService::cacheConfig(QString serverId, VpnConfig config,
                                                              std::optional<QString> etag,
                                                              std::optional<VpnServer> server)
{
    try {
        ensureInitialized();
        // A row given by the caller wins; otherwise the row is looked up in the server-list cache.
        // With neither, the server-derived fields are left out.
        const auto row = server ? server : serverRow(serverId);
        const QString content = config.config();
        const QString hash = ConfigCachePolicy::contentHash(content);
        nlohmann::json custom = nlohmann::json::object();
        custom["serverId"] = serverId.toStdString();
        custom["downloadedAt"] = localIsoText(clock().now()).toStdString();
        custom["contentLength"] = content.size();
        custom["contentHash"] = hash.toStdString();
        // An empty etag is not stored, so conditionalTokenForServer falls through to its later
        // sources.
        if (isFilled(etag))
            custom["etag"] = etag->toStdString();
        if (row) {
            if (isFilled(row->configVersion))
                custom["serverConfigVersion"] = row->configVersion->toStdString();
            if (isFilled(row->configUpdatedAt))
                custom["configUpdatedAt"] = row->configUpdatedAt->toStdString();
            custom["endpointFingerprint"] =
                ConfigCachePolicy::endpointFingerprint(*row).toStdString();
        }
        // Named before the wait: g++ 12 frees values built inside an awaited call early.
        std::optional<nlohmann::json> customData = std::move(custom);
        QString key = entryKey(serverId);
        const auto written = co_await setCachedFile(std::move(key), content, std::move(customData));
        if (!written.isSuccess)
            throw failedResult(written.error, QStringLiteral("Failed to cache config"),
                               QStringLiteral("cacheConfig"));
        // Only the first eight characters of the hash appear in the trace.
        trace(QStringLiteral("Cached config for %1 (hash %2…, %3 chars)")
                  .arg(serverId, hash.left(8))
                  .arg(content.size()));
    } catch (...) {
        trace(QStringLiteral("Error caching config for %1: %2").arg(serverId, currentError()));
        throw;
    }
}

// Returns none instead of initializing when the cache is not ready, and treats a failed read or an
// empty stored file like a missing one; otherwise it returns copyOf the data.
QCoro::Task<std::optional<QString>>
StandardizedConfigCacheService::readConfigContent(QString serverId, bool allowExpired)
{
    if (!isInitialized())
        co_return std::nullopt;
    const auto read = co_await getCachedFile(entryKey(serverId), allowExpired);
    if (!read.isSuccess || !read.data || read.data->isEmpty())
        co_return std::nullopt;
    co_return copyOf(*read.data);
}

// Uses readConfigContent's default expiry handling; any error counts as not cached.
QCoro::Task<bool> StandardizedConfigCacheService::isConfigCached(QString serverId)
{
    try {
        ensureInitialized();
        const auto text = co_await readConfigContent(serverId);
        co_return text.has_value();
    } catch (...) {
        trace(QStringLiteral("Error checking cached config for %1: %2")
                  .arg(serverId, currentError()));
    }
    co_return false;
}

std::optional<CacheMetadata>
StandardizedConfigCacheService::metadataFor(const QString& serverId) const
{
    return getMetadata(entryKey(serverId));
}

std::optional<VpnServer> StandardizedConfigCacheService::serverRow(const QString& serverId) const
{
    return m_serverListCacheService.getServerById(serverId);
}

// Picks the If-None-Match token in this order: the version stored with the cached entry, then the
// stored etag, then the server list's current configVersion. Empty values are skipped only at the
// first two steps. Example: an entry with an etag but no stored version yields the etag, even when
// the server list has a version.
std::optional<QString>
StandardizedConfigCacheService::conditionalTokenForServer(const QString& serverId) const
{
    const auto record = metadataFor(serverId);
    const auto customData = record ? record->customData() : std::nullopt;
    auto version = customText(customData, "serverConfigVersion");
    if (isFilled(version))
        return version;
    auto etag = customText(customData, "etag");
    if (isFilled(etag))
        return etag;
    const auto row = serverRow(serverId);
    return row ? row->configVersion : std::nullopt;
}

// The alias is the server's name from the cached server list, falling back to "Server " plus the
// id when the list cannot be read or lacks the id. The fallback text is passed as the first
// constructor argument whatever the alias is.
QCoro::Task<VpnConfig> StandardizedConfigCacheService::makeVpnConfig(QString serverId, QString text)
{
    const QString fallback = QStringLiteral("Server ") + serverId;
    QString alias = fallback;
    try {
        const auto servers = co_await m_serverListCacheService.getServerList();
        for (const auto& server : servers)
            if (server.id == serverId) {
                alias = server.name;
                break;
            }
    } catch (...) {
        trace(QStringLiteral("Server list unavailable for the alias of %1: %2")
                  .arg(serverId, currentError()));
    }
    co_return VpnConfig(fallback, QString(), QString(), text, serverId, alias);
}

// Initializes auth only when no session exists; a failed initialization is traced, and the caller
// goes on regardless.
QCoro::Task<void> StandardizedConfigCacheService::ensureAuthSessionLoaded()
{
    if (m_auth.currentSession())
        co_return;
    try {
        co_await m_auth.initialize();
    } catch (...) {
        trace(QStringLiteral("Loading the tunnel session failed: ") + currentError());
    }
}

// A changed global revision clears every config and reports all given servers as invalidated
// without checking each one. Example: stored r1, incoming r2, 40 servers gives a cleared cache, r2
// stored, and a result of 40. Without a revision, or with an unchanged or first-seen one, each
// server is checked by itself.
QCoro::Task<int>
StandardizedConfigCacheService::syncFromServerList(QList<VpnServer> servers,
                                                   std::optional<QString> configsRevision)
{
    ensureInitialized();
    if (isFilled(configsRevision)) {
        const auto stored = co_await getPreference<QString>(kGlobalRevisionKey);
        const auto storedRevision = stored.data;
        // With no stored revision there is nothing to compare, so the first sync stores the
        // revision and never clears.
        if (isFilled(storedRevision) && *storedRevision != *configsRevision) {
            trace(QStringLiteral("Configs revision changed (%1 -> %2); clearing every config")
                      .arg(*storedRevision, *configsRevision));
            co_await clearAllConfigs();
            co_await setPreference(kGlobalRevisionKey, *configsRevision);
            co_return int(servers.size());
        }
        co_await setPreference(kGlobalRevisionKey, *configsRevision);
    }
    int invalidated = 0;
    // Servers are checked one at a time, each awaited before the next.
    for (const auto& server : servers) {
        const bool gone = co_await maybeInvalidateForServerMetadata(server);
        if (gone)
            ++invalidated;
    }
    if (invalidated > 0)
        trace(QStringLiteral("Invalidated %1 config(s) due to server metadata changes")
                  .arg(invalidated));
    co_return invalidated;
}

// Version and update time count as changed only when both sides have a value and they differ. The
// fingerprint is compared whenever the entry stored one, even against an empty current one.
// Example: cached version 3 and server version 4 invalidates the entry; no cached version and
// server version 4 keeps the entry and patches the version in.
QCoro::Task<bool> StandardizedConfigCacheService::maybeInvalidateForServerMetadata(VpnServer server)
{
    const auto record = metadataFor(server.id);
    if (!record)
        co_return false;
    const auto& customData = record->customData();
    const auto cachedVersion = customText(customData, "serverConfigVersion");
    const auto cachedUpdatedAt = customText(customData, "configUpdatedAt");
    const auto cachedFingerprint = customText(customData, "endpointFingerprint");
    const QString currentVersion = server.configVersion.value_or(QString());
    const QString currentUpdatedAt = server.configUpdatedAt.value_or(QString());
    const QString currentFingerprint = ConfigCachePolicy::endpointFingerprint(server);

    const bool changed = (!currentVersion.isEmpty() && isFilled(cachedVersion) &&
                          *cachedVersion != currentVersion) ||
                         (!currentUpdatedAt.isEmpty() && isFilled(cachedUpdatedAt) &&
                          *cachedUpdatedAt != currentUpdatedAt) ||
                         (isFilled(cachedFingerprint) && *cachedFingerprint != currentFingerprint);
    if (changed) {
        co_await invalidateConfig(server.id);
        co_return true;
    }
    // Backfills entries cached before the server had a version, so a later version change can be
    // detected; the fingerprint is rewritten with its current value at the same time.
    if (!currentVersion.isEmpty() && !isFilled(cachedVersion)) {
        nlohmann::json patch = {{"serverConfigVersion", currentVersion.toStdString()},
                                {"endpointFingerprint", currentFingerprint.toStdString()}};
        if (!currentUpdatedAt.isEmpty())
            patch["configUpdatedAt"] = currentUpdatedAt.toStdString();
        patchMetadataCustomData(entryKey(server.id), patch);
    }
    co_return false;
}

// Never throws; failures are only traced. The issue mark is cleared whether or not the removal
// succeeded.
QCoro::Task<void> StandardizedConfigCacheService::invalidateConfig(QString serverId)
{
    try {
        ensureInitialized();
        const auto removed = co_await removeCachedFile(entryKey(serverId));
        if (!removed.isSuccess)
            trace(QStringLiteral("Could not invalidate config for %1: %2")
                      .arg(serverId, removed.error ? removed.error->message() : QString()));
    } catch (...) {
        trace(
            QStringLiteral("Could not invalidate config for %1: %2").arg(serverId, currentError()));
    }
    clearConfigIssues(serverId);
}

// Does not call ensureInitialized. A failure throws CacheException, which onLogout catches and
// syncFromServerList lets propagate.
QCoro::Task<void> StandardizedConfigCacheService::clearAllConfigs()
{
    try {
        const auto cleared = co_await clearCache();
        if (!cleared.isSuccess)
            throw failedResult(cleared.error, QStringLiteral("Failed to clear cache"),
                               QStringLiteral("clearAllConfigs"));
        trace(QStringLiteral("Cleared every cached config"));
    } catch (...) {
        trace(QStringLiteral("Error clearing configs: ") + currentError());
        throw;
    }
}

// Clears the issue marks, the files and the stored revision, so the first sync after the next
// login stores a revision without clearing. Never throws.
QCoro::Task<void> StandardizedConfigCacheService::onLogout()
{
    try {
        clearAllConfigIssues();
        co_await clearAllConfigs();
        const auto removed = co_await removePreference(kGlobalRevisionKey);
        if (!removed.isSuccess)
            trace(QStringLiteral("Could not remove the configs revision"));
    } catch (...) {
        trace(QStringLiteral("Clearing configs at logout failed: ") + currentError());
    }
}

// Refreshes only the last selected server and then the recent servers, without duplicates or empty
// ids, each in a detached task. Example: last A with recent A and B schedules A then B. Nothing
// happens, not even clearing the issue marks, when config fetching is not allowed.
QCoro::Task<void> StandardizedConfigCacheService::refreshAfterLogin()
{
    const bool allowed = co_await m_auth.canFetchServerConfig();
    if (!allowed)
        co_return;
    clearAllConfigIssues();
    QStringList serverIds;
    const auto add = [&serverIds](const QString& serverId) {
        if (!serverId.isEmpty() && !serverIds.contains(serverId))
            serverIds << serverId;
    };
    // The preferences getter may be empty or may return null; then no refresh is scheduled and the
    // trace reports zero.
    if (const auto preferences = m_preferences ? m_preferences() : nullptr) {
        add(preferences->getString(QStringLiteral("last_selected_server_id")).value_or(QString()));
        for (const auto& serverId :
             preferences->getStringList(QStringLiteral("recent_servers")).value_or(QStringList()))
            add(serverId);
    }
    for (const auto& serverId : serverIds)
        startDetached(refreshInBackground(serverId), QStringLiteral("background config refresh"));
    trace(QStringLiteral("Scheduled %1 background config refresh(es) after login")
              .arg(serverIds.size()));
}

// m_backgroundRefreshes allows one refresh per server at a time; a second call while one runs, or
// any call while signed out, returns at once. The id is removed after success and after failure,
// since the catch takes every error.
QCoro::Task<void> StandardizedConfigCacheService::refreshInBackground(QString serverId)
{
    if (m_backgroundRefreshes.contains(serverId) || !m_auth.isAuthenticated())
        co_return;
    m_backgroundRefreshes.insert(serverId);
    try {
        co_await runBackgroundRefresh(serverId);
    } catch (...) {
        trace(QStringLiteral("Background refresh failed for %1: %2").arg(serverId, currentError()));
    }
    m_backgroundRefreshes.remove(serverId);
}

// Sends a conditional fetch with the token from conditionalTokenForServer. A not-modified answer
// patches the etag. New text is stored only when its hash differs from the stored contentHash;
// otherwise only the etag is patched. Any other answer is traced.
QCoro::Task<void> StandardizedConfigCacheService::runBackgroundRefresh(QString serverId)
{
    co_await ensureAuthSessionLoaded();
    ensureInitialized();
    const auto record = metadataFor(serverId);
    const auto token = conditionalTokenForServer(serverId);
    const auto row = serverRow(serverId);
    AuthServerConfigFetcher::Request request;
    request.serverId = serverId;
    request.alias = row ? row->alias : QString();
    request.source = row ? row->source : std::nullopt;
    request.ifNoneMatch = token;
    const auto answer = co_await m_auth.fetchServerConfig(std::move(request));

    // The patch is written only when a token was sent, and it is empty when the answer carries no
    // etag.
    if (answer.notModified) {
        if (token) {
            nlohmann::json patch = nlohmann::json::object();
            if (isFilled(answer.etag))
                patch["etag"] = answer.etag->toStdString();
            patchMetadataCustomData(entryKey(serverId), patch);
        }
        co_return;
    }
    if (isFilled(answer.ovpn)) {
        const auto storedHash =
            customText(record ? record->customData() : std::nullopt, "contentHash");
        // A missing stored hash counts as different, so the text is stored.
        if (!storedHash || *storedHash != ConfigCachePolicy::contentHash(*answer.ovpn)) {
            auto config = co_await makeVpnConfig(serverId, *answer.ovpn);
            // No server row is passed, so cacheConfig looks up the server-list row itself; a
            // failure it throws ends this refresh and is traced by refreshInBackground.
            co_await cacheConfig(serverId, std::move(config), answer.etag);
            clearConfigIssues(serverId);
            trace(QStringLiteral("Background refresh updated config for %1").arg(serverId));
        } else if (isFilled(answer.etag)) {
            const nlohmann::json patch = {{"etag", answer.etag->toStdString()}};
            patchMetadataCustomData(entryKey(serverId), patch);
        }
        co_return;
    }
    trace(QStringLiteral("Background refresh failed for %1: %2 code=%3")
              .arg(serverId, answer.message.value_or(QString()),
                   answer.errorCode.value_or(QString())));
}

// Counts only config entries; each one counts as hard expired or, failing that, soft stale, never
// both. On any error it returns zeros and the current time, without the two stale counts.
nlohmann::ordered_json StandardizedConfigCacheService::getCacheStats()
{
    nlohmann::ordered_json stats;
    try {
        const CacheStats framework = getStats();
        const QDateTime now = clock().now();
        int softStale = 0;
        int hardExpired = 0;
        for (const auto& [key, record] : metadataEntries()) {
            if (!key.startsWith(kEntryPrefix))
                continue;
            if (ConfigCachePolicy::isHardExpired(record.cachedAt(), record.ttl(), now))
                ++hardExpired;
            else if (ConfigCachePolicy::isSoftStale(record.cachedAt(), now))
                ++softStale;
        }
        stats["totalSizeBytes"] = framework.totalSizeBytes;
        stats["entryCount"] = framework.entryCount;
        stats["hitRate"] = framework.hitRate;
        stats["lastCleanup"] = localIsoText(framework.lastCleanup).toStdString();
        stats["softStaleConfigs"] = softStale;
        stats["hardExpiredConfigs"] = hardExpired;
    } catch (...) {
        trace(QStringLiteral("Error getting config cache stats: ") + currentError());
        stats = nlohmann::ordered_json();
        stats["totalSizeBytes"] = 0;
        stats["entryCount"] = 0;
        stats["hitRate"] = 0.0;
        stats["lastCleanup"] = localIsoText(clock().now()).toStdString();
    }
    return stats;
}

// Both preload entry points share the one preloader, built on first use.
QCoro::Task<int> StandardizedConfigCacheService::preloadConfigs(QList<VpnServer> servers)
{
    return preloader().preloadConfigs(std::move(servers));
}

QCoro::Task<PreloadResult>
StandardizedConfigCacheService::preloadConfigsWithProgress(QList<VpnServer> servers,
                                                           ConfigCachePreloader::Progress progress)
{
    return preloader().preloadConfigsWithProgress(std::move(servers), std::move(progress));
}

// Reads the process-wide marks set by markServerAsInactive. A mark is cleared by invalidation, a
// successful background refresh, logout, or the login refresh.
bool StandardizedConfigCacheService::hasConfigIssues(const QString& serverId)
{
    return serversWithConfigIssues().contains(serverId);
}

void StandardizedConfigCacheService::clearConfigIssues(const QString& serverId)
{
    serversWithConfigIssues().remove(serverId);
}

void StandardizedConfigCacheService::clearAllConfigIssues()
{
    auto& servers = serversWithConfigIssues();
    if (servers.isEmpty())
        return;
    servers.clear();
    trace(QStringLiteral("Cleared all config issue marks"));
}

// Adding an id that is already marked leaves the set unchanged but still writes both trace lines.
void StandardizedConfigCacheService::markServerAsInactive(const QString& serverId)
{
    auto& servers = serversWithConfigIssues();
    servers.insert(serverId);
    trace(QStringLiteral("Server %1 marked as having config issues (visual only, still selectable)")
              .arg(serverId));
    trace(QStringLiteral("Servers with config issues: %1")
              .arg(QStringList(servers.values()).join(u", ")));
}

} // namespace velmo
