/*
 * Keeps the anonymous production server fleet in memory and in a cache file, derives the display
 * list from it through the display policy, and pushes each recomputed display list onto a stream.
 * `start` opens the cache and loads the file; when either list is still empty it launches a
 * detached refresh. Refreshes run one at a time: a second caller waits on the running one's
 * completer, up to a time limit. Unless forced, a fetch is conditional on the stored entity tag
 * and servers revision; a not-modified answer renews the file's metadata instead of rewriting the
 * fleet. An auth change or a clear forgets the fleet, and an auth change also clears the cached
 * profiles through `m_clearAllConfigs` when that callback is set.
 */
#include "core/services/catalog/standardized_server_list_cache_service.h"

#include "core/constants/server_list_cache_envelope.h"
#include "core/constants/server_list_display_policy.h"
#include "core/constants/server_list_sync_policy.h"
#include "core/exceptions/app_exceptions.h"
#include "core/http/service_endpoints.h"
#include "core/models/json_fields.h"
#include "core/models/local_iso_time.h"
#include "core/services/catalog/cached_fleet.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/auth/auth_service.h"
#include "core/utils/application_scope.h"
#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"
#include "platform/copy_of.h"

#include <algorithm>

namespace velmo {

namespace {

// The fleet is a file of its own in the cache's folder: inside the preferences store its
// megabytes would be rewritten with every preference. Earlier versions kept it there.
const QString kServerListFile = QStringLiteral("server_list.json");
// Preference key the fleet once lived under; `loadCachedServerList` moves it into the file before
// reading.
const QString kLegacyServerListKey = QStringLiteral("server_list");
const QString kTraceSource = QStringLiteral("StandardizedServerListCacheService");

void trace(const QString& message)
{
    debugTrace(message, kTraceSource);
}

QString currentError()
{
    return describeException(std::current_exception());
}

// Keeps first-seen order and drops repeats, so countries DE, US, DE give DE, US.
QStringList distinctCountries(const QList<VpnServer>& servers)
{
    QSet<QString> seen;
    QStringList countries;
    for (const auto& server : servers)
        if (!seen.contains(server.country)) {
            seen.insert(server.country);
            countries.append(server.country);
        }
    return countries;
}

// An empty string counts as absent, so a not-modified answer carrying an empty entity tag keeps
// the stored one.
bool isPresent(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

// Wraps the completer's wait in a task of its own so that `waitAtMost` can bound it.
QCoro::Task<void> untilCompleted(Completer<void> running)
{
    co_await running.wait();
}

} // namespace

StandardizedServerListCacheService::StandardizedServerListCacheService(
    CacheEnvironment environment, AuthService& auth, AccountAuthService& accounts,
    StandardizedServerListCacheTimings timings)
    : BaseCacheService(std::move(environment)), m_auth(auth), m_accounts(accounts),
      m_timings(timings)
{
}

StandardizedServerListCacheService& StandardizedServerListCacheService::instance()
{
    return ApplicationScope::single<StandardizedServerListCacheService>([] {
        return std::make_unique<StandardizedServerListCacheService>(
            CacheEnvironment::standard(), AuthService::instance(), AccountAuthService::instance());
    });
}

QCoro::Task<void> StandardizedServerListCacheService::initializeService()
{
    return instance().start();
}

CacheConfig StandardizedServerListCacheService::cacheConfig()
{
    return {std::chrono::hours(6), 10, 10485760, std::chrono::hours(2)};
}

QCoro::Task<void> StandardizedServerListCacheService::start()
{
    // Must come before the load, which reads files of the cache it opens.
    initialize(cacheConfig(), QStringLiteral("server_list_cache"));
    co_await loadCachedServerList();
    // With both lists filled the cached fleet is used as it is; otherwise the refresh runs
    // detached so that start does not wait on the network.
    if (!m_displayList.isEmpty() && !m_productionFleet.isEmpty())
        co_return;
    trace(QStringLiteral("Velmo: deferred server list refresh from ") +
          ServiceEndpoints::apiBase());
    startDetached(deferredRefresh(), QStringLiteral("deferred server list refresh"));
}

QCoro::Task<void> StandardizedServerListCacheService::deferredRefresh()
{
    try {
        // Forgets the fleet, removes its file and clears the cached profiles before a forced
        // fetch. Errors are only traced, since nothing awaits this detached task.
        co_await invalidateForAuthChange(QStringLiteral("velmo_api_base"));
        co_await refreshServerList(true);
    } catch (...) {
        trace(QStringLiteral("Velmo: deferred server list refresh failed (continuing): ") +
              currentError());
    }
}

QCoro::Task<void> StandardizedServerListCacheService::loadCachedServerList()
{
    try {
        co_await m_accounts.initialize();
        // Migration runs before the read, so a fleet still held under the preference key is found
        // in the file.
        co_await movePreferenceToFile(kLegacyServerListKey, kServerListFile);
        const auto cached = co_await getCachedJsonFileText<std::optional<ServerListCacheEnvelope>>(
            kServerListFile, &readCachedFleet);
        // Flattens the nested optionals: a missing entry and an entry without an envelope both
        // become none.
        const auto envelope = cached.data ? *cached.data : std::nullopt;
        // A file written for another API base is deleted rather than used.
        if (envelope && !envelope->matchesCurrentApi()) {
            trace(QStringLiteral(
                      "Discarding stale server list cache for %1 (cachedApi=%2 current=%3)")
                      .arg(kServerListFile, envelope->apiBaseUrl.value_or(QString()),
                           ServiceEndpoints::apiBase()));
            co_await removeCachedFile(kServerListFile);
        } else if (envelope && envelope->authScope == ServerListAuthScope::anonymous) {
            m_productionFleet = envelope->servers;
            m_productionRefreshedAt = envelope->timestamp;
            m_productionServersRevision = envelope->serversRevision;
            m_productionEtag = envelope->etag;
            // Must follow the timestamp assignment, because `takeRenewal` returns early without
            // one.
            takeRenewal();
        }
        // Runs even when nothing was loaded, so the stream always receives a list.
        recomputeDisplayList();
        if (m_productionFleet.isEmpty())
            trace(QStringLiteral("No cached server list found"));
        else
            trace(QStringLiteral("Loaded cached server list (display=%1, production=%2)")
                      .arg(m_displayList.size())
                      .arg(m_productionFleet.size()));
    } catch (...) {
        trace(QStringLiteral("Error loading cached server list: ") + currentError());
        // Any load error leaves a blank fleet rather than a half-read one.
        forgetFleet();
        recomputeDisplayList();
    }
}

QCoro::Task<QList<VpnServer>> StandardizedServerListCacheService::getServerList(bool forceRefresh)
{
    try {
        co_await m_accounts.initialize();
        // The cached copy answers only when not forced, non-empty, and neither stale nor expired;
        // with no refresh time `isHardExpired` is true, so a refresh happens.
        if (!forceRefresh && !m_displayList.isEmpty() && !isHardExpired() && !isSoftStale())
            co_return copyOf(m_displayList);
        auto refreshed = co_await refreshServerList(forceRefresh);
        co_return refreshed;
    } catch (...) {
        trace(QStringLiteral("Error getting server list: ") + currentError());
    }
    // Failures never propagate: the caller gets the current display list, possibly empty.
    co_return copyOf(m_displayList);
}

QCoro::Task<QList<VpnServer>> StandardizedServerListCacheService::refreshServerList(bool force)
{
    // A waiter gets the display list as it is when the wait ends, which is the old one if the
    // running refresh failed or timed out.
    if (m_runningRefresh) {
        co_await waitForRunningRefresh(*m_runningRefresh);
        co_return copyOf(m_displayList);
    }
    // Taken before the first wait, so that a second caller always finds it.
    Completer<void> running;
    m_runningRefresh = running;
    // Clears the slot before waking waiters, so nobody finds a refresh that has ended. Runs on
    // both the success and the failure path.
    auto finish = [this, running]() mutable {
        m_runningRefresh.reset();
        running.complete();
    };
    try {
        co_await m_accounts.initialize();
        // Inactive ids from the current display list are carried into the fetched fleet by
        // `takeFetchedFleet`.
        QSet<QString> inactive;
        for (const auto& server : m_displayList)
            if (!server.isActive)
                inactive.insert(server.id);
        // The bearer fetch is used only when the account has billing auth; either way the fleet is
        // stored under the anonymous scope.
        co_await refreshProductionFleet(force, std::move(inactive), m_accounts.hasBillingAuth());
        recomputeDisplayList();
    } catch (...) {
        trace(QStringLiteral("Error refreshing server list: ") + currentError());
        finish();
        // Rethrown after cleanup; `getServerList` catches it and answers with the current list.
        throw;
    }
    finish();
    co_return copyOf(m_displayList);
}

// A refresh that outlasts the transport's own limit has stalled somewhere the transport
// cannot see; its waiters go on with the list as it stands rather than hang with it.
QCoro::Task<void> StandardizedServerListCacheService::waitForRunningRefresh(Completer<void> running)
{
    // An explicit limit in the timings wins; otherwise the fetcher's transfer limit applies.
    const auto limit = refreshWaitLimit();
    try {
        co_await waitAtMost(
            untilCompleted(std::move(running)), limit,
            [limit] {
                return std::make_exception_ptr(
                    TimeoutException(QStringLiteral("The running server list refresh"), limit));
            },
            QStringLiteral("server list refresh wait"));
    } catch (const TimeoutException&) {
        trace(QStringLiteral("Server list refresh still running after %1 ms; "
                             "answering with the list as it stands")
                  .arg(limit.count()));
    }
}

std::chrono::milliseconds StandardizedServerListCacheService::refreshWaitLimit() const
{
    return m_timings.refreshWaitLimit.value_or(m_auth.serverListFetcher().transferLimit());
}

QCoro::Task<void> StandardizedServerListCacheService::refreshProductionFleet(bool force,
                                                                             QSet<QString> inactive,
                                                                             bool withBearer)
{
    // A forced refresh fetches unconditionally, ignoring the stored entity tag and revision.
    const bool conditional = !force;
    ServerListFetchResult result;
    if (withBearer)
        result = co_await m_auth.fetchServerListIfChanged(m_productionEtag,
                                                          m_productionServersRevision, conditional);
    else
        result = co_await m_auth.fetchAnonymousServerListIfChanged(
            m_productionEtag, m_productionServersRevision, conditional);

    if (result.status == ServerListFetchStatus::notModified) {
        // A not-modified answer counts as a fresh confirmation, restarting the staleness clock.
        m_productionRefreshedAt = clock().now();
        if (isPresent(result.etag))
            m_productionEtag = result.etag;
        if (isPresent(result.serversRevision))
            m_productionServersRevision = result.serversRevision;
        // Renews the entry and its time to live; the unchanged fleet is not written again.
        if (!m_productionFleet.isEmpty())
            renewCachedFleet();
        co_return;
    }

    const QList<VpnServer> servers = result.servers.value_or(QList<VpnServer>());
    // An empty answer is an error only when there is no fleet to fall back on; otherwise the old
    // fleet and its timestamp stay, so it remains stale.
    if (servers.isEmpty()) {
        if (m_productionFleet.isEmpty())
            throw CacheException(
                QStringLiteral("Failed to fetch production server list: empty response"),
                std::nullopt, QStringLiteral("refreshServerList"));
        co_return;
    }
    takeFetchedFleet(servers, inactive, result.etag, result.serversRevision);
    co_await cacheFleet();
}

void StandardizedServerListCacheService::takeFetchedFleet(const QList<VpnServer>& servers,
                                                          const QSet<QString>& inactive,
                                                          std::optional<QString> etag,
                                                          std::optional<QString> revision)
{
    // Filtering comes first, then the carried-over marks: if server "a" was inactive in the old
    // display list and is still public in the fetched one, it stays inactive.
    QList<VpnServer> fleet = ServerListDisplayPolicy::filterPublicServers(servers);
    for (auto& server : fleet)
        if (inactive.contains(server.id))
            server.isActive = false;
    m_productionFleet = std::move(fleet);
    m_productionRefreshedAt = clock().now();
    m_productionServersRevision = std::move(revision);
    m_productionEtag = std::move(etag);
}

QCoro::Task<void> StandardizedServerListCacheService::cacheFleet()
{
    ServerListCacheEnvelope envelope;
    envelope.servers = m_productionFleet;
    // Falls back to now when no refresh time is known.
    envelope.timestamp = m_productionRefreshedAt.value_or(clock().now());
    envelope.serversRevision = m_productionServersRevision;
    envelope.etag = m_productionEtag;
    envelope.authScope = ServerListAuthScope::anonymous;

    nlohmann::json customData;
    // Summary figures go into the record's custom data next to the file.
    customData["serverCount"] = envelope.servers.size();
    customData["countries"] = distinctCountries(envelope.servers).size();
    customData["cachedAt"] = localIsoText(clock().now()).toStdString();
    if (m_productionServersRevision)
        customData["serversRevision"] = m_productionServersRevision->toStdString();
    if (m_productionEtag)
        customData["etag"] = m_productionEtag->toStdString();

    // The serializer captures this clock pointer to format the envelope's times when it writes.
    const Clock* writeClock = &clock();
    const qsizetype count = envelope.servers.size();
    // A failed write is the framework's to report; the fleet in memory stands.
    co_await setCachedJsonFile<ServerListCacheEnvelope>(
        kServerListFile, std::move(envelope),
        [writeClock](const ServerListCacheEnvelope& written) {
            return written.toJsonMap(*writeClock);
        },
        std::move(customData));
    trace(QStringLiteral("Cached server fleet (%1 servers, scope=%2)")
              .arg(count)
              .arg(toString(ServerListAuthScope::anonymous)));
}

void StandardizedServerListCacheService::renewCachedFleet()
{
    nlohmann::json renewal;
    // Only called after `m_productionRefreshedAt` has just been set. The renewal lives in the
    // record's custom data, where `takeRenewal` reads it on the next load.
    renewal["renewedAt"] = localIsoText(*m_productionRefreshedAt).toStdString();
    if (m_productionServersRevision)
        renewal["serversRevision"] = m_productionServersRevision->toStdString();
    if (m_productionEtag)
        renewal["etag"] = m_productionEtag->toStdString();
    renewEntry(kServerListFile, renewal);
    trace(QStringLiteral("Renewed cached server fleet (%1 servers)").arg(m_productionFleet.size()));
}

// A fleet the service confirmed unchanged after it was stored is as fresh as that answer.
void StandardizedServerListCacheService::takeRenewal()
{
    const auto record = getMetadata(kServerListFile);
    // Needs the envelope's own timestamp to compare against.
    if (!record || !record->customData() || !m_productionRefreshedAt)
        return;
    const nlohmann::json& custom = *record->customData();
    const auto renewedText = JsonFields::text(custom, "renewedAt");
    const auto at = renewedText ? parseIsoDateTime(*renewedText) : std::nullopt;
    // Only a renewal later than the stored timestamp counts: envelope at 10:00 and renewedAt at
    // 14:00 give a refresh time of 14:00, and staleness is judged from then.
    if (!at || *at <= *m_productionRefreshedAt)
        return;
    m_productionRefreshedAt = *at;
    if (auto etag = JsonFields::text(custom, "etag"))
        m_productionEtag = etag;
    if (auto revision = JsonFields::text(custom, "serversRevision"))
        m_productionServersRevision = revision;
}

std::optional<VpnServer> StandardizedServerListCacheService::getServerById(const QString& id) const
{
    // Searches the display list, so a server the display policy dropped is not found.
    for (const auto& server : m_displayList)
        if (server.id == id)
            return server;
    return std::nullopt;
}

bool StandardizedServerListCacheService::isSoftStale() const
{
    // With no refresh time this is false, but `isHardExpired` is true, so callers still refresh.
    return m_productionRefreshedAt &&
           ServerListSyncPolicy(clock()).isSoftStale(*m_productionRefreshedAt);
}

bool StandardizedServerListCacheService::isHardExpired() const
{
    return !m_productionRefreshedAt ||
           ServerListSyncPolicy(clock()).isHardExpired(*m_productionRefreshedAt);
}

QCoro::Task<void> StandardizedServerListCacheService::clearServerList()
{
    // On failure the error carries the framework's message and code, and the in-memory fleet is
    // kept.
    const auto cleared = co_await clearCache();
    try {
        if (!cleared.isSuccess)
            throw CacheException(cleared.error ? cleared.error->message()
                                               : QStringLiteral("Failed to clear cache"),
                                 cleared.error ? cleared.error->code() : std::nullopt,
                                 QStringLiteral("clearServerList"));
        forgetFleet();
        recomputeDisplayList();
        trace(QStringLiteral("Cleared cached server list"));
    } catch (...) {
        trace(QStringLiteral("Error clearing server list: ") + currentError());
        throw;
    }
}

QCoro::Task<void> StandardizedServerListCacheService::invalidateForAuthChange(QString reason)
{
    trace(QStringLiteral("Invalidating server list cache for auth change (%1)").arg(reason));
    forgetFleet();
    // A failed removal is only traced; the in-memory fleet is already gone.
    const auto removed = co_await removeCachedFile(kServerListFile);
    if (!removed.isSuccess)
        trace(QStringLiteral("Removing the cached server list failed: ") +
              (removed.error ? removed.error->message() : QString()));
    // The callback is copied before it is awaited; a failure to clear profiles is traced and does
    // not stop the display list from being recomputed.
    if (const auto clearAllConfigs = m_clearAllConfigs) {
        try {
            co_await clearAllConfigs();
        } catch (...) {
            trace(QStringLiteral("Clearing the cached profiles failed: ") + currentError());
        }
    }
    recomputeDisplayList();
}

nlohmann::ordered_json StandardizedServerListCacheService::getCacheStats() const
{
    const auto optionalText = [](const std::optional<QString>& text) {
        return text ? nlohmann::ordered_json(text->toStdString()) : nlohmann::ordered_json();
    };
    nlohmann::ordered_json stats;
    stats["serverCount"] = m_displayList.size();
    stats["productionCount"] = m_productionFleet.size();
    stats["lastRefresh"] =
        optionalText(m_productionRefreshedAt ? std::optional(localIsoText(*m_productionRefreshedAt))
                                             : std::nullopt);
    stats["lastServersRevision"] = optionalText(m_productionServersRevision);
    stats["etag"] = optionalText(m_productionEtag);
    stats["isRefreshing"] = m_runningRefresh.has_value();
    // Figures of the framework are left at nothing when it cannot give them.
    stats["cacheSize"] = 0;
    stats["hitRate"] = 0.0;
    stats["lastCleanup"] = nullptr;
    stats["countries"] = 0;
    try {
        const CacheStats framework = getStats();
        // An invalid cleanup time becomes null.
        const auto lastCleanup = framework.lastCleanup.isValid()
                                     ? std::optional(localIsoText(framework.lastCleanup))
                                     : std::nullopt;
        const auto countries = distinctCountries(m_displayList).size();
        stats["cacheSize"] = framework.totalSizeBytes;
        stats["hitRate"] = framework.hitRate;
        stats["lastCleanup"] = optionalText(lastCleanup);
        stats["countries"] = countries;
    } catch (...) {
        trace(QStringLiteral("Error getting server list cache stats: ") + currentError());
    }
    return stats;
}

QStringList StandardizedServerListCacheService::getAvailableCountries() const
{
    QStringList countries = distinctCountries(m_displayList);
    // Sorted alphabetically, unlike the first-seen order of `distinctCountries`.
    std::sort(countries.begin(), countries.end());
    return countries;
}

void StandardizedServerListCacheService::forgetFleet()
{
    m_productionFleet.clear();
    m_productionRefreshedAt.reset();
    m_productionServersRevision.reset();
    m_productionEtag.reset();
}

void StandardizedServerListCacheService::recomputeDisplayList()
{
    // Each call pushes the list onto the stream, even when it has not changed.
    m_displayList = ServerListDisplayPolicy::displayListFor(m_productionFleet);
    m_displayListStream.add(m_displayList);
}

} // namespace velmo
