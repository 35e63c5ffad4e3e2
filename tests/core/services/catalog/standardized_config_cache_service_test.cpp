/*
 * Tests the standardized config cache, which downloads, stores, refreshes and invalidates
 * per-server VPN profiles on top of the server list cache. The tests also cover the batched
 * preloader, the preload result counts and the cache policy helpers. ConfigCacheTest builds a
 * two-row catalog with a public profile for each row, stores a session and initializes the tunnel.
 * It then starts the server list cache and waits for both rows before creating the config cache,
 * whose sleep hook only records pauses. Tests age entries through the fixture clock and hold
 * answers with completers, so that in-flight states can be observed.
 */
#include "../auth/tunnel_session_fixture.h"
#include "core/services/cache/config_cache_policy.h"
#include "core/services/catalog/standardized_config_cache_service.h"
#include "core/services/catalog/standardized_server_list_cache_service.h"
#include "support/server_catalog.h"
#include "support/catalog_service_stand_in.h"
#include "support/profile_service_stand_in.h"

#include <QDirIterator>
#include <QFileInfo>

#include <memory>
#include <vector>

#include <sys/stat.h>

namespace velmo::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const QString kDe = QStringLiteral("de-1");
const QString kFr = QStringLiteral("fr-1");

// Every row gets the same country code and name whatever the identifier; extra is passed on to
// catalogRow for the per-case fields, such as config_version, ip or config_updated_at.
json row(const QString& id, json extra = json::object())
{
    return test::catalogRow(id, "DE", "Germany", std::move(extra));
}

// The 0777 mask keeps only the permission bits and drops the file type bits. A failed stat returns
// -1, so a missing path can never match 0700 or 0600.
int modeOf(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 0777);
}

// Built from the same row as the catalog, so in the sync cases a cached-with server and a current
// server differ only in their extra fields.
VpnServer server(const QString& id, json extra = json::object())
{
    return VpnServer::fromJson(row(id, std::move(extra)));
}

class ConfigCacheTest : public TunnelSessionFixture {
protected:
    // The order matters: the server list must hold both rows before the config cache is created,
    // and the session must be stored before the tunnel initializes.
    ConfigCacheTest() : catalog(standIn), profiles(standIn)
    {
        // Issue marks are static on the service and outlive a fixture instance, so each test
        // starts from none.
        StandardizedConfigCacheService::clearAllConfigIssues();
        catalog.setCatalog(json::array({row(kDe), row(kFr)}), QStringLiteral("rev-1"));
        profiles.setPublicProfile(kDe);
        profiles.setPublicProfile(kFr);
        storeSession({});
        runTask(tunnel.initialize());

        // The server list cache shares the tunnel and the service with the config cache, so the
        // config cache sees the same two rows.
        serverList =
            std::make_unique<StandardizedServerListCacheService>(environment(), tunnel, service());
        runTask(serverList->start());
        EXPECT_TRUE(waitUntil([this] { return serverList->cachedServerList().size() == 2; }));
        // The sleep hook records the requested pause and returns at once, so preload pacing is
        // checked without real waiting.
        cache = std::make_unique<StandardizedConfigCacheService>(
            environment(), tunnel, *serverList, ConfigCachePreloadTimings{},
            [this](std::chrono::milliseconds pause) -> QCoro::Task<void> {
                pauses.push_back(pause);
                co_return;
            });
        cache->ensureInitialized();
    }

    // Cleared again on teardown so a mark left by one test cannot leak into the next.
    ~ConfigCacheTest() override { StandardizedConfigCacheService::clearAllConfigIssues(); }

    // The clock is shared by pointer, so advancing the fixture clock ages cached profiles. The
    // preferences are fetched through a lambda, so the tests read the same object the cache
    // writes.
    CacheEnvironment environment()
    {
        CacheEnvironment result;
        result.clock = &clock;
        result.cacheRoot = folder.filePath("cache");
        result.preferences = [this] { return preferences; };
        return result;
    }

    // The size of this list tells a cache hit from a network fetch, since each download or refresh
    // adds one GET to the server's profile path.
    QList<RecordedRequest> requestsFor(const QString& serverId) const
    {
        return standIn.requestsTo("GET", ProfileServiceStandIn::path(serverId));
    }
    // With networkBlocked set, the cache must answer from disk alone.
    std::optional<QString> connect(const QString& serverId, bool networkBlocked = false)
    {
        return runTask(cache->getServerConfigForConnect(serverId, networkBlocked));
    }
    // Yields nullopt when there is no record, no custom data or no such key, so tests can compare
    // directly against an expected string.
    std::optional<QString> custom(const QString& serverId, const char* key) const
    {
        const auto record = cache->metadataFor(serverId);
        if (!record || !record->customData() || !record->customData()->contains(key))
            return std::nullopt;
        return QString::fromStdString(record->customData()->at(key).get<std::string>());
    }
    // Writes a profile straight into the cache without a download. known is the server row as seen
    // at caching time, and nullopt means the server was not in the list then.
    void cacheProfile(const QString& serverId, std::optional<VpnServer> known,
                      const QString& text = QStringLiteral("client\nremote x 1194\n"))
    {
        runTask(cache->cacheConfig(
            serverId, VpnConfig(QString(), QString(), QString(), text, serverId, QString()),
            std::nullopt, std::move(known)));
    }

    CatalogServiceStandIn catalog;
    ProfileServiceStandIn profiles;
    std::unique_ptr<StandardizedServerListCacheService> serverList;
    std::unique_ptr<StandardizedConfigCacheService> cache;
    // One entry per pause the config cache asked its sleep hook for.
    std::vector<std::chrono::milliseconds> pauses;
};

TEST_F(ConfigCacheTest, AConnectDownloadsOnceThenUsesTheFileUntilItAges)
{
    const QString text = profiles.profileText(kDe);
    EXPECT_EQ(connect(kDe), text);
    ASSERT_EQ(requestsFor(kDe).size(), 1);
    // With no record yet, the conditional header carries the row's config_version, which is v1 in
    // the default row.
    EXPECT_EQ(requestsFor(kDe).last().header(QStringLiteral("If-None-Match")), "v1")
        << "without a record the row's config version goes out";
    EXPECT_EQ(custom(kDe, "serverConfigVersion"), "v1");
    EXPECT_EQ(custom(kDe, "etag"), profiles.etag(kDe));
    EXPECT_EQ(custom(kDe, "contentHash"), ConfigCachePolicy::contentHash(text));
    // The fingerprint joins hostname, ip, port and protocol with bars.
    EXPECT_EQ(custom(kDe, "endpointFingerprint"), "de-1.vpn.example|198.51.100.7|1194|udp");
    EXPECT_EQ(cache->metadataFor(kDe)->version(), "2.0");
    const auto config = runTask(cache->getCachedConfig(kDe));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->name(), "Server de-1");
    EXPECT_EQ(config->serverAlias(), "Server DE-1") << "the alias is the server's name";
    EXPECT_TRUE(config->username().isEmpty());

    // Fresh: no request, no refresh.
    clock.advance(23h);
    EXPECT_EQ(connect(kDe), text);
    EXPECT_FALSE(cache->isRefreshingInBackground(kDe));
    EXPECT_EQ(requestsFor(kDe).size(), 1);

    // Soft-stale: used at once, refreshed once in the background.
    clock.advance(2h);
    const QDateTime written = cache->metadataFor(kDe)->cachedAt();
    // The gate holds the profile answer, so the refresh stays in flight while the second connect
    // runs.
    Completer<void> gate;
    profiles.gate = gate;
    EXPECT_EQ(connect(kDe), text);
    EXPECT_TRUE(cache->isRefreshingInBackground(kDe));
    ASSERT_TRUE(waitUntil([&] { return requestsFor(kDe).size() == 2; }));
    EXPECT_EQ(connect(kDe), text);
    gate.complete();
    ASSERT_TRUE(waitUntil([&] { return !cache->isRefreshingInBackground(kDe); }));
    EXPECT_EQ(requestsFor(kDe).size(), 2) << "the second connect started no refresh";
    // The refreshed body equals the stored one, so cachedAt keeps the first write time.
    EXPECT_EQ(cache->metadataFor(kDe)->cachedAt(), written) << "an equal body is not rewritten";

    // Hard-expired: downloaded again, unconditionally.
    clock.advance(std::chrono::days(30));
    EXPECT_EQ(connect(kDe), text);
    ASSERT_EQ(requestsFor(kDe).size(), 3);
    EXPECT_FALSE(requestsFor(kDe).last().header(QStringLiteral("If-None-Match")));
    EXPECT_EQ(cache->metadataFor(kDe)->cachedAt(), clock.now());

    // Right after the rewrite nothing is stale; 25h later the one profile counts as soft-stale.
    const auto stats = cache->getCacheStats();
    EXPECT_EQ(stats["softStaleConfigs"], 0);
    EXPECT_EQ(stats["hardExpiredConfigs"], 0);
    clock.advance(25h);
    EXPECT_EQ(cache->getCacheStats()["softStaleConfigs"], 1);
}

TEST_F(ConfigCacheTest, OfflineTheOldProfileIsKept)
{
    const QString text = profiles.profileText(kDe);
    ASSERT_EQ(connect(kDe), text);

    // A refresh that fails keeps the profile in use.
    clock.advance(25h);
    // A dropped answer makes the refresh fail without a response.
    profiles.script(kDe, {StandInAnswer::drop()});
    EXPECT_EQ(connect(kDe), text);
    ASSERT_TRUE(waitUntil([&] { return !cache->isRefreshingInBackground(kDe); }));
    EXPECT_EQ(runTask(cache->readConfigContent(kDe)), text);
    // A failed background refresh neither replaces the file nor marks the server.
    EXPECT_FALSE(StandardizedConfigCacheService::hasConfigIssues(kDe));

    // With the network blocked, even an expired profile serves and nothing is asked.
    clock.advance(std::chrono::days(31));
    const int before = int(standIn.requests().size());
    EXPECT_EQ(connect(kDe, true), text);
    // kFr was never cached, so with the network blocked there is nothing to serve.
    EXPECT_EQ(connect(kFr, true), std::nullopt);
    // Lets any queued work run before counting, so a late request would be caught.
    drainEvents();
    EXPECT_EQ(int(standIn.requests().size()), before);
}

TEST_F(ConfigCacheTest, ConcurrentDownloadsOfOneServerShareOneRequest)
{
    Completer<void> gate;
    profiles.gate = gate;
    // Both downloads start while the gate holds the answer, so the second must join the first
    // one's request.
    auto first = launch(cache->downloadAndCacheConfig(kDe));
    auto second = launch(cache->downloadAndCacheConfig(kDe));
    ASSERT_TRUE(waitUntil([&] { return requestsFor(kDe).size() == 1; }));
    drainEvents();
    EXPECT_TRUE(cache->downloader().isDownloading(kDe));
    EXPECT_FALSE(second.isCompleted());
    gate.complete();
    ASSERT_TRUE(waitUntil([&] { return first.isCompleted() && second.isCompleted(); }));
    ASSERT_TRUE(first.get() && second.get());
    EXPECT_EQ(first.get()->config(), profiles.profileText(kDe));
    EXPECT_EQ(second.get()->config(), first.get()->config());
    EXPECT_EQ(requestsFor(kDe).size(), 1);
    EXPECT_FALSE(cache->downloader().isDownloading(kDe));

    // A forced download that ends in 304 hands its waiters the profile on disk.
    Completer<void> again;
    // The 304 is held until again completes, so a second forced call can arrive while the first is
    // in flight.
    profiles.script(kDe, {StandInAnswer::empty(304).heldUntil(again)});
    auto forced = launch(cache->downloadAndCacheConfig(kDe, true));
    ASSERT_TRUE(waitUntil([&] { return requestsFor(kDe).size() == 2; }));
    // Even a forced download joins the request already in flight instead of sending another.
    auto waiter = launch(cache->downloadAndCacheConfig(kDe, true));
    drainEvents();
    again.complete();
    ASSERT_TRUE(waitUntil([&] { return forced.isCompleted() && waiter.isCompleted(); }));
    ASSERT_TRUE(waiter.get());
    // A 304 has no body, so the joined waiter gets the profile from the first download on disk.
    EXPECT_EQ(waiter.get()->config(), profiles.profileText(kDe));
    EXPECT_EQ(requestsFor(kDe).size(), 2);
}

TEST_F(ConfigCacheTest, AFailedDownloadMarksTheServerUntilOneSucceeds)
{
    profiles.removeProfile(kDe);
    // With the third argument false the failure leaves no mark, the same flag the preloader
    // passes.
    EXPECT_FALSE(runTask(cache->downloadAndCacheConfig(kDe, false, false)));
    EXPECT_FALSE(StandardizedConfigCacheService::hasConfigIssues(kDe));
    // The default call marks the server when the download fails.
    EXPECT_FALSE(runTask(cache->downloadAndCacheConfig(kDe)));
    EXPECT_TRUE(StandardizedConfigCacheService::hasConfigIssues(kDe));
    EXPECT_EQ(connect(kDe), std::nullopt);

    profiles.setPublicProfile(kDe);
    // A successful download clears the mark.
    EXPECT_TRUE(runTask(cache->downloadAndCacheConfig(kDe)));
    EXPECT_FALSE(StandardizedConfigCacheService::hasConfigIssues(kDe));

    // A background refresh that brings a new body clears a mark too.
    StandardizedConfigCacheService::clearAllConfigIssues();
    runTask(cache->downloadAndCacheConfig(QStringLiteral("nowhere")));
    EXPECT_TRUE(StandardizedConfigCacheService::hasConfigIssues(QStringLiteral("nowhere")));
    cacheProfile(QStringLiteral("nowhere"), std::nullopt);
    profiles.setPublicProfile(QStringLiteral("nowhere"));
    // The refresh brings a body different from the one cached just above, so the file is replaced
    // and the mark is cleared.
    runTask(cache->refreshInBackground(QStringLiteral("nowhere")));
    EXPECT_FALSE(StandardizedConfigCacheService::hasConfigIssues(QStringLiteral("nowhere")));
    EXPECT_EQ(runTask(cache->readConfigContent(QStringLiteral("nowhere"))),
              profiles.profileText(QStringLiteral("nowhere")));
}

TEST_F(ConfigCacheTest, ServerListSyncInvalidatesByRevisionVersionTimeAndEndpoint)
{
    // Each case caches a profile with the cachedWith row and then syncs with the now row;
    // invalidated says whether the record must be dropped.
    struct Case {
        const char* what;
        bool known; // whether the server was in the list when its profile was cached
        json cachedWith;
        json now;
        bool invalidated;
    };
    // A changed version, address or update time drops the record. A version absent at caching time
    // and present now, or a server unknown at caching time, leaves the record in place.
    const QList<Case> cases = {
        {"same row", true, json::object(), json::object(), false},
        {"new version", true, json::object(), {{"config_version", "v2"}}, true},
        {"new address", true, json::object(), {{"ip", "198.51.100.8"}}, true},
        {"new update time",
         true,
         {{"config_updated_at", "t1"}},
         {{"config_updated_at", "t2"}},
         true},
        {"version appears", true, {{"config_version", nullptr}}, json::object(), false},
        {"unknown when cached", false, json::object(), {{"ip", "203.0.113.9"}}, false},
    };
    for (const auto& entry : cases) {
        // The identifier comes from the description, for example "same row" becomes same-row. Each
        // case therefore has its own record, and same-row is looked up again below.
        const QString id = QString::fromLatin1(entry.what).replace(' ', '-');
        cacheProfile(id, entry.known ? std::optional(server(id, entry.cachedWith)) : std::nullopt);
        const int invalidated =
            runTask(cache->syncFromServerList({server(id, entry.now)}, std::nullopt));
        EXPECT_EQ(invalidated, entry.invalidated ? 1 : 0) << entry.what;
        EXPECT_EQ(cache->metadataFor(id).has_value(), !entry.invalidated) << entry.what;
    }
    // The version-appears record is kept, and the row's v1 is written into it.
    EXPECT_EQ(custom(QStringLiteral("version-appears"), "serverConfigVersion"), "v1")
        << "the version is only added";

    // The configs revision: stored when first seen, a new one clears everything.
    cacheProfile(kDe, server(kDe));
    const auto revision = [this] {
        return preferences->getString(QStringLiteral("configs_global_revision"));
    };
    // The first revision seen is stored, and nothing is dropped.
    EXPECT_EQ(runTask(cache->syncFromServerList({server(kDe)}, QStringLiteral("cfg-1"))), 0);
    EXPECT_EQ(revision(), "cfg-1");
    EXPECT_EQ(runTask(cache->syncFromServerList({server(kDe)}, std::nullopt)), 0);
    EXPECT_EQ(revision(), "cfg-1") << "no revision leaves the stored one";
    // A revision different from the stored one drops cached records and stores the new revision.
    EXPECT_EQ(
        runTask(cache->syncFromServerList({server(kDe), server(kFr)}, QStringLiteral("cfg-2"))), 2);
    EXPECT_EQ(revision(), "cfg-2");
    EXPECT_FALSE(cache->metadataFor(kDe));
    EXPECT_FALSE(cache->metadataFor(QStringLiteral("same-row")));
}

TEST_F(ConfigCacheTest, ProfileFilesStayPrivateAndInsideTheFolder)
{
    // The identifiers contain a parent-directory path, a bar and a plain UUID, and each body
    // embeds its identifier so that reading it back shows which file was hit.
    for (const QString id :
         {"../../escape", "partner|de-1", "3f2c9a1e-5b7d-4c1a-9e2f-1a2b3c4d5e6f"})
        cacheProfile(id, std::nullopt, QStringLiteral("client\n# ") + id);
    const QString folderPath = cache->cacheDirectory();
    EXPECT_EQ(modeOf(folderPath), 0700);
    int files = 0;
    // Walks the whole fixture folder, hidden files and subfolders included. The checks count only
    // files directly in the cache directory and skip the preferences file.
    QDirIterator all(folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (all.hasNext()) {
        const QFileInfo info(all.next());
        if (info.fileName() == "preferences.json")
            continue;
        if (info.absolutePath() != QFileInfo(folderPath).absoluteFilePath())
            continue;
        ++files;
        EXPECT_EQ(modeOf(info.filePath()), 0600) << info.filePath().toStdString();
    }
    // Three identifiers must give three distinct files, so none collapsed onto another.
    EXPECT_EQ(files, 3);
    // The parent-directory identifier must not create a file outside the cache directory.
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("escape")));
    EXPECT_EQ(runTask(cache->readConfigContent(QStringLiteral("../../escape"))),
              "client\n# ../../escape");
}

TEST_F(ConfigCacheTest, LogoutForgetsProfilesMarksAndRevision)
{
    ASSERT_TRUE(connect(kDe));
    // An empty list with a revision only stores cfg-1.
    runTask(cache->syncFromServerList({}, QStringLiteral("cfg-1")));
    // Marks nowhere, so logout has a mark to forget.
    runTask(cache->downloadAndCacheConfig(QStringLiteral("nowhere")));
    runTask(cache->onLogout());
    EXPECT_FALSE(runTask(cache->isConfigCached(kDe)));
    EXPECT_FALSE(StandardizedConfigCacheService::hasConfigIssues(QStringLiteral("nowhere")));
    EXPECT_FALSE(preferences->getString(QStringLiteral("configs_global_revision")));
}

TEST_F(ConfigCacheTest, AfterLoginTheSelectedAndRecentServersAreRefreshed)
{
    ASSERT_TRUE(connect(kDe));
    ASSERT_TRUE(connect(kFr));
    preferences->setString(QStringLiteral("last_selected_server_id"), kDe);
    // kDe is both the selected server and a recent one, and the list also holds an empty
    // identifier.
    preferences->setStringList(QStringLiteral("recent_servers"), {kFr, kDe, QString()});
    runTask(cache->refreshAfterLogin());
    ASSERT_TRUE(waitUntil([&] {
        return !cache->isRefreshingInBackground(kDe) && !cache->isRefreshingInBackground(kFr);
    }));
    // One request from the connect and one from the refresh, so the duplicate kDe is refreshed
    // only once.
    EXPECT_EQ(requestsFor(kDe).size(), 2);
    EXPECT_EQ(requestsFor(kFr).size(), 2);
}

TEST_F(ConfigCacheTest, SequentialPreloadPausesOnlyAfterASuccess)
{
    ASSERT_TRUE(connect(kDe));
    profiles.setPublicProfile(QStringLiteral("us-1"));
    // kDe is already cached, so only kFr and us-1 are downloaded. The single 500ms pause falls
    // between those two successes, and none follows the last item.
    EXPECT_EQ(runTask(cache->preloadConfigs({server(kDe), server(kFr), server("us-1")})), 2);
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{500ms}));
    EXPECT_EQ(requestsFor(kDe).size(), 1) << "a cached profile costs no request";

    pauses.clear();
    profiles.setPublicProfile(QStringLiteral("jp-1"));
    // missing fails, so jp-1 starts without a pause, and jp-1 is last.
    EXPECT_EQ(runTask(cache->preloadConfigs({server("missing"), server("jp-1")})), 1);
    EXPECT_TRUE(pauses.empty()) << "after a failure the next one starts at once";
    // Preload failures leave no mark.
    EXPECT_FALSE(StandardizedConfigCacheService::hasConfigIssues(QStringLiteral("missing")));
}

// The batched preload with downloads the test completes one by one.
class BatchedPreloadTest : public ::testing::Test {
protected:
    BatchedPreloadTest()
    {
        // Every part is replaced by a lambda: fetching is always allowed, only "cached" counts as
        // cached, and each download waits for the test's verdict.
        ConfigCachePreloader::Parts parts;
        parts.canFetch = []() -> QCoro::Task<bool> { co_return true; };
        parts.isCached = [](QString id) -> QCoro::Task<bool> { co_return id == "cached"; };
        // Each download records its identifier and completer, then fails with nullopt or succeeds
        // depending on the value the test completes it with.
        parts.download = [this](QString id, bool mark) -> QCoro::Task<std::optional<VpnConfig>> {
            EXPECT_FALSE(mark);
            Completer<bool> done;
            running.emplace_back(id, done);
            const bool ok = co_await done.wait();
            if (!ok)
                co_return std::nullopt;
            co_return VpnConfig(id, {}, {}, QStringLiteral("client\n"), id, id);
        };
        // Each pause is recorded with the number of downloads started so far, which shows between
        // which batches it fell.
        parts.sleep = [this](std::chrono::milliseconds pause) -> QCoro::Task<void> {
            pauses.push_back({pause, int(running.size())});
            co_return;
        };
        preloader = std::make_unique<ConfigCachePreloader>(std::move(parts));
    }

    std::vector<std::pair<QString, Completer<bool>>> running;
    std::vector<std::pair<std::chrono::milliseconds, int>> pauses;
    QList<std::pair<int, int>> progress;
    std::unique_ptr<ConfigCachePreloader> preloader;
};

TEST_F(BatchedPreloadTest, BatchesOfThreeWithPausesAndProgress)
{
    // Seven identifiers in batches of three: a, b and cached, then d, the empty one and f, then g.
    QStringList ids = {"a", "b", "cached", "d", "", "f", "g"};
    auto result =
        launch(preloader->preloadConfigsWithProgress(ids, [this](int completed, int total) {
            progress.append({completed, total});
        }));
    ASSERT_EQ(running.size(), 2u) << "the first batch runs at once";
    // cached is skipped at once, so progress starts at 1 of 7 while a and b run.
    EXPECT_EQ(progress, (QList<std::pair<int, int>>{{1, 7}})) << "the cached one is done";
    running[1].second.complete(true);
    running[0].second.complete(false);
    ASSERT_TRUE(waitUntil([&] { return running.size() == 4; }));
    // Four done: cached, a, b and the empty identifier.
    EXPECT_EQ(progress.size(), 4);
    ASSERT_EQ(pauses.size(), 1u);
    // The 20000ms pause came after the first batch's two downloads, before the second batch.
    EXPECT_EQ(pauses[0], std::make_pair(std::chrono::milliseconds(20000ms), 2));
    EXPECT_EQ(running[2].first, "d");
    EXPECT_EQ(running[3].first, "f") << "the empty identifier fails at once";
    running[2].second.complete(true);
    running[3].second.complete(true);
    ASSERT_TRUE(waitUntil([&] { return running.size() == 5; }));
    // A second pause separates the second batch from the third, which holds only g.
    ASSERT_EQ(pauses.size(), 2u);
    running[4].second.complete(true);
    ASSERT_TRUE(waitUntil([&] { return result.isCompleted(); }));
    const PreloadResult counts = result.get();
    // b, d, f and g succeed; cached is skipped; a and the empty identifier are errors.
    EXPECT_EQ(counts.success, 4);
    EXPECT_EQ(counts.skipped, 1);
    EXPECT_EQ(counts.errors, 2);
    EXPECT_EQ(progress.size(), 7);
    EXPECT_EQ(progress.last(), std::make_pair(7, 7));
}

TEST(PreloadResultTest, RateAndTextForm)
{
    const PreloadResult result{3, 1, 1};
    // The rate is success over all three counts, 3 of 5, which the text form prints as 60.0%.
    EXPECT_DOUBLE_EQ(result.successRate(), 0.6);
    EXPECT_EQ(result.toString(), "PreloadResult(success: 3, skipped: 1, errors: 1, rate: 60.0%)");
    // An empty result gives a rate of 0.0 rather than dividing by zero.
    EXPECT_EQ(PreloadResult{}.successRate(), 0.0);
}

TEST(ConfigCachePolicyTest, StaleProfileErrorsAndFingerprints)
{
    // TLS handshake and verify failures count as a stale profile worth retrying, while an
    // authentication failure does not.
    EXPECT_TRUE(ConfigCachePolicy::isStaleConfigRetryableError("OpenVPN: TLS HANDSHAKE FAILED"));
    EXPECT_TRUE(ConfigCachePolicy::isStaleConfigRetryableError("VERIFY ERROR: depth=0"));
    EXPECT_FALSE(ConfigCachePolicy::isStaleConfigRetryableError("AUTH_FAILED"));
    VpnServer endpoint;
    endpoint.hostname = QStringLiteral("vpn1");
    endpoint.port = 1194;
    endpoint.protocol = QStringLiteral("udp");
    // With no ip set, the second field stays empty between its bars.
    EXPECT_EQ(ConfigCachePolicy::endpointFingerprint(endpoint), "vpn1||1194|udp");
    const QDateTime cachedAt(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    // Exactly 24h after caching is still fresh, and one second more is soft-stale.
    EXPECT_FALSE(ConfigCachePolicy::isSoftStale(cachedAt, cachedAt.addSecs(24 * 3600)));
    EXPECT_TRUE(ConfigCachePolicy::isSoftStale(cachedAt, cachedAt.addSecs(24 * 3600 + 1)));
    // With no limit given, 31 days after caching is expired, while a 40-day limit keeps the same
    // profile.
    EXPECT_TRUE(ConfigCachePolicy::isHardExpired(cachedAt, std::nullopt, cachedAt.addDays(31)));
    EXPECT_FALSE(
        ConfigCachePolicy::isHardExpired(cachedAt, std::chrono::days(40), cachedAt.addDays(31)));
}

} // namespace
} // namespace velmo::test
