#include "../auth/tunnel_session_fixture.h"
#include "core/constants/server_list_cache_envelope.h"
#include "core/constants/server_list_display_policy.h"
#include "core/exceptions/app_exceptions.h"
#include "core/services/catalog/standardized_server_list_cache_service.h"
#include "support/capture.h"
#include "support/catalog_service_stand_in.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace velmo::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Builds one catalog row whose name equals its id and whose country is Germany; update() merges
// extra over these defaults, so a key such as is_active or audience is added, or replaces the
// default.
json row(const char* id, json extra = json::object())
{
    json result{{"id", id}, {"name", id}, {"country", {{"code", "DE"}, {"name", "Germany"}}}};
    result.update(extra);
    return result;
}

// Keeps list order, duplicates and empty ids, so comparisons of the result also check ordering.
QStringList idsOf(const QList<VpnServer>& servers)
{
    QStringList ids;
    for (const auto& server : servers)
        ids << server.id;
    return ids;
}

class ServerListCacheTest : public TunnelSessionFixture {
protected:
    // Every test starts from a two-server catalog at revision rev-1; tests that need another
    // catalog replace it before starting a cache or between refreshes.
    ServerListCacheTest() : catalog(standIn)
    {
        catalog.setCatalog(json::array({row("de-1"), row("fr-1")}), QStringLiteral("rev-1"));
    }

    std::unique_ptr<StandardizedServerListCacheService>
    makeCache(StandardizedServerListCacheTimings cacheTimings = {})
    {
        // Every cache made here shares the fixture's clock, cache folder and preferences, which is
        // what lets a second instance in the same test load what the first one stored.
        CacheEnvironment environment;
        environment.clock = &clock;
        environment.cacheRoot = folder.filePath("cache");
        environment.preferences = [this] { return preferences; };
        auto made = std::make_unique<StandardizedServerListCacheService>(environment, tunnel,
                                                                         service(), cacheTimings);
        // Stands in for wiping the saved connection profiles; configClears counts each request so
        // tests can compare it against 1 or 2.
        made->setClearAllConfigs([this]() -> QCoro::Task<void> {
            ++configClears;
            co_return;
        });
        return made;
    }

    // A started cache whose background refresh has brought the catalog in.
    StandardizedServerListCacheService&
    startedCache(StandardizedServerListCacheTimings cacheTimings = {})
    {
        // Held in a member so the returned reference outlives this call; calling this again
        // destroys the previous cache.
        m_cache = makeCache(cacheTimings);
        runTask(m_cache->start());
        // start() returns before its background fetch lands, so this polls until the list is
        // filled; EXPECT is used because gtest's ASSERT macros cannot appear in a function that
        // returns a value.
        EXPECT_TRUE(waitUntil([this] { return !m_cache->cachedServerList().isEmpty(); }));
        return *m_cache;
    }

    QList<RecordedRequest> catalogRequests() const
    {
        return standIn.requestsTo("GET", CatalogServiceStandIn::path());
    }
    std::optional<QString> lastIfNoneMatch() const
    {
        // Reads the header of the newest catalog GET, where an empty optional means that request
        // was unconditional; at least one request must have been recorded.
        return catalogRequests().last().header(QStringLiteral("If-None-Match"));
    }
    QString fleetFile() const
    {
        return QDir(folder.filePath("cache")).filePath("server_list_cache/server_list.json");
    }
    QByteArray fleetText() const
    {
        QFile file(fleetFile());
        // An absent or unreadable file yields an empty array, which storedFleet reports as no
        // stored fleet.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeFleetText(const QByteArray& text) const
    {
        QFile file(fleetFile());
        // Truncate ensures a shorter text leaves no tail of the previous contents.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    std::optional<ServerListCacheEnvelope> storedFleet() const
    {
        const QByteArray text = fleetText();
        if (text.isEmpty())
            return std::nullopt;
        // json::parse throws on non-JSON text, so this is only called where a valid fleet has been
        // written.
        return ServerListCacheEnvelope::fromJsonMap(json::parse(text.toStdString()));
    }

    CatalogServiceStandIn catalog;
    int configClears = 0;

private:
    std::unique_ptr<StandardizedServerListCacheService> m_cache;
};

TEST_F(ServerListCacheTest, ConditionalRefreshesSendTheTagAndA304RenewsTheEntry)
{
    auto& cache = startedCache();
    EXPECT_EQ(idsOf(cache.cachedServerList()), (QStringList{"de-1", "fr-1"}));
    ASSERT_EQ(catalogRequests().size(), 1);
    // The first fetch has no stored tag, so it goes out without If-None-Match.
    EXPECT_FALSE(lastIfNoneMatch());
    EXPECT_EQ(configClears, 1) << "a start without a fleet empties the profiles first";
    auto stored = storedFleet();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->etag, catalog.etag());
    EXPECT_EQ(stored->serversRevision, "rev-1");
    // The stored entry lives 6 hours, yet the steps below show a refresh is already due once more
    // than 45 minutes have passed.
    EXPECT_EQ(cache.getMetadata(QStringLiteral("server_list.json"))->ttl(), 6h);

    // Fresh for 45 minutes: served from memory.
    clock.advance(45min);
    EXPECT_EQ(runTask(cache.getServerList()).size(), 2);
    EXPECT_EQ(catalogRequests().size(), 1);

    // At 46 minutes the list is stale, so a request carrying the stored tag goes out; the catalog
    // is unchanged, and the same two servers come back.
    clock.advance(1min);
    EXPECT_EQ(idsOf(runTask(cache.getServerList())), (QStringList{"de-1", "fr-1"}));
    ASSERT_EQ(catalogRequests().size(), 2);
    EXPECT_EQ(lastIfNoneMatch(), catalog.etag());
    EXPECT_EQ(cache.newestRefresh(), clock.now());
    const QDateTime renewedAt = clock.now();
    stored = storedFleet();
    ASSERT_TRUE(stored);
    // The envelope's timestamp stays at the first write, while the metadata below records the
    // renewal time.
    EXPECT_LT(stored->timestamp, renewedAt) << "the unchanged fleet is not written again";
    EXPECT_EQ(stored->servers.size(), 2);
    EXPECT_EQ(cache.getMetadata(QStringLiteral("server_list.json"))->cachedAt(), renewedAt)
        << "the entry's time to live restarts";

    // The next run takes the renewal: the stored fleet counts as refreshed by the 304.
    clock.advance(1min);
    auto restarted = makeCache();
    runTask(restarted->start());
    EXPECT_EQ(restarted->newestRefresh(), renewedAt);
    EXPECT_EQ(runTask(restarted->getServerList()).size(), 2);
    EXPECT_EQ(catalogRequests().size(), 2) << "fresh again: no request";

    // This runs on the first cache, which is still alive after the restart.
    runTask(cache.refreshServerList(true));
    EXPECT_FALSE(lastIfNoneMatch()) << "a forced refresh never sends the tag";
}

TEST_F(ServerListCacheTest, ConcurrentRefreshesMakeOneRequest)
{
    auto& cache = startedCache();
    catalog.setCatalog(json::array({row("de-1"), row("fr-1"), row("us-1")}));
    Completer<void> gate;
    catalog.gate = gate;

    auto first = launch(cache.refreshServerList(true));
    auto second = launch(cache.refreshServerList(true));
    ASSERT_TRUE(waitUntil([&] { return catalogRequests().size() == 2; }));
    // Draining events gives the second call every chance to finish, so its still being pending
    // shows it is waiting on the held request.
    drainEvents();
    EXPECT_FALSE(second.isCompleted());
    EXPECT_EQ(cache.getCacheStats()["isRefreshing"], true);

    gate.complete();
    ASSERT_TRUE(waitUntil([&] { return first.isCompleted() && second.isCompleted(); }));
    // Both callers get the three-server catalog released by the gate.
    EXPECT_EQ(first.get().size(), 3);
    EXPECT_EQ(second.get().size(), 3) << "the waiter answers with the first one's list";
    EXPECT_EQ(catalogRequests().size(), 2);
    EXPECT_EQ(cache.getCacheStats()["isRefreshing"], false);
}

TEST_F(ServerListCacheTest, AWaiterGivesUpOnAStalledRefreshAfterTheLimit)
{
    // The first timing, 100 ms here, bounds how long a caller waits on a refresh that is already
    // in flight.
    auto& cache = startedCache({100ms});
    catalog.setCatalog(json::array({row("us-1")}));
    Completer<void> gate;
    catalog.gate = gate;
    auto stalled = launch(cache.refreshServerList(false));
    ASSERT_TRUE(waitUntil([&] { return catalogRequests().size() == 2; }));

    TraceCapture trace;
    // The forced call finds the held refresh, waits 100 ms, logs and returns the list it already
    // has without sending a request.
    EXPECT_EQ(idsOf(runTask(cache.refreshServerList(true))), (QStringList{"de-1", "fr-1"}));
    EXPECT_TRUE(trace.containsPrefix("Server list refresh still running after 100 ms"));
    EXPECT_EQ(catalogRequests().size(), 2);

    gate.complete();
    ASSERT_TRUE(waitUntil([&] { return stalled.isCompleted(); }));
    // Once released, the held refresh still finishes with the new catalog.
    EXPECT_EQ(idsOf(stalled.get()), QStringList{"us-1"});
}

TEST_F(ServerListCacheTest, AStoredFleetIsReusedOnlyFromTheSameBaseWithinItsLifetime)
{
    startedCache();
    ASSERT_EQ(catalogRequests().size(), 1);

    // A restart within the lifetime loads the fleet without a request.
    auto restarted = makeCache();
    runTask(restarted->start());
    EXPECT_EQ(restarted->cachedServerList().size(), 2);
    // A fleet loaded from disk reports its stored time as the newest refresh, which still equals
    // the unmoved clock.
    EXPECT_EQ(restarted->newestRefresh(), clock.now());
    drainEvents();
    EXPECT_EQ(catalogRequests().size(), 1);
    // Loading a stored fleet does not clear the profiles.
    EXPECT_EQ(configClears, 1);

    // Written by a build for another service base: dropped and fetched anew without its tag.
    auto foreign = json::parse(fleetText().toStdString());
    foreign["apiBaseUrl"] = "http://x.invalid/v1";
    const QByteArray foreignText = QByteArray::fromStdString(foreign.dump());
    // Of the same length, so the file reads whole as written.
    writeFleetText(foreignText.leftJustified(fleetText().size(), ' '));
    catalog.setCatalog(json::array({row("jp-1")}));
    TraceCapture trace;
    auto moved = makeCache();
    runTask(moved->start());
    EXPECT_TRUE(
        trace.contains(QStringLiteral("Discarding stale server list cache for server_list.json "
                                      "(cachedApi=http://x.invalid/v1 current=%1)")
                           .arg(standIn.apiBase())));
    ASSERT_TRUE(waitUntil([&] { return !moved->cachedServerList().isEmpty(); }));
    EXPECT_EQ(idsOf(moved->cachedServerList()), QStringList{"jp-1"});
    EXPECT_EQ(catalogRequests().size(), 2);
    EXPECT_FALSE(lastIfNoneMatch());
    // Dropping the foreign fleet clears the profiles a second time.
    EXPECT_EQ(configClears, 2);
    EXPECT_EQ(storedFleet()->apiBaseUrl, standIn.apiBase());

    // More than 6 hours after the last write the entry is gone.
    clock.advance(6h + 1ms);
    auto late = makeCache();
    runTask(late->start());
    // The expired entry is not loaded, so the list is empty until the background fetch lands.
    EXPECT_TRUE(late->cachedServerList().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !late->cachedServerList().isEmpty(); }));
    EXPECT_EQ(catalogRequests().size(), 3);
    EXPECT_FALSE(lastIfNoneMatch());
}

// The fleet lives in a file of its own; one an earlier version kept in the preferences moves
// there once, and a damaged file is fetched anew.
TEST_F(ServerListCacheTest, TheFleetKeepsAFileOfItsOwnOutOfThePreferences)
{
    startedCache();
    ASSERT_TRUE(storedFleet());
    // A normal start stores nothing under the old preferences key.
    EXPECT_FALSE(preferences->getString(QStringLiteral("server_list")));
    const QByteArray written = fleetText();

    // As an earlier version left it: the fleet inside the preferences, no file.
    ASSERT_TRUE(QFile::remove(fleetFile()));
    // Puts the exact text of the file under the old key, then removes the file.
    preferences->setString(QStringLiteral("server_list"), QString::fromUtf8(written));
    auto migrated = makeCache();
    runTask(migrated->start());
    EXPECT_EQ(idsOf(migrated->cachedServerList()), (QStringList{"de-1", "fr-1"}));
    // The key is removed once its fleet has been moved to the file.
    EXPECT_FALSE(preferences->getString(QStringLiteral("server_list")));
    // The moved file matches the earlier text byte for byte.
    EXPECT_EQ(fleetText(), written);
    drainEvents();
    EXPECT_EQ(catalogRequests().size(), 1) << "the moved fleet is used as it was";

    // Three damaged forms: bytes that are not JSON, a JSON array padded to full length in place of
    // an object, and a document cut in half.
    const QByteArray damaged[] = {QByteArray(written.size(), 'x'),
                                  QByteArray("[1,2]").leftJustified(written.size(), ' '),
                                  written.left(written.size() / 2)};
    for (const QByteArray& text : damaged) {
        // Labels any failure with the first eight bytes of the damaged text.
        SCOPED_TRACE(text.left(8).toStdString());
        const auto before = catalogRequests().size();
        writeFleetText(text);
        auto restarted = makeCache();
        runTask(restarted->start());
        ASSERT_TRUE(waitUntil([&] { return !restarted->cachedServerList().isEmpty(); }));
        // Each damaged file costs exactly one new fetch, and the fetched fleet replaces it on
        // disk.
        EXPECT_EQ(catalogRequests().size(), before + 1);
        ASSERT_TRUE(storedFleet()) << "the refetched fleet is written anew";
        EXPECT_EQ(storedFleet()->servers.size(), 2);
    }
}

TEST_F(ServerListCacheTest, AnEmptyFirstCatalogFailsAndALaterOneChangesNothing)
{
    catalog.setCatalog(json::array());
    auto cache = makeCache();
    TraceCapture trace;
    runTask(cache->start());
    ASSERT_TRUE(waitUntil([&] {
        // The start's background fetch fails and is only logged, so start() itself returns
        // normally.
        return trace.containsPrefix("Velmo: deferred server list refresh failed (continuing): ");
    }));
    try {
        runTask(cache->refreshServerList(true));
        ADD_FAILURE() << "an empty first catalog must fail";
    } catch (const CacheException& e) {
        EXPECT_EQ(e.message(), "Failed to fetch production server list: empty response");
    }
    // After the failure, asking for the list returns it empty rather than throwing.
    EXPECT_TRUE(runTask(cache->getServerList(true)).isEmpty());
    // A failed refresh still clears the refreshing flag.
    EXPECT_FALSE(cache->getCacheStats()["isRefreshing"].get<bool>());

    catalog.setCatalog(json::array({row("de-1")}), QStringLiteral("rev-2"));
    EXPECT_EQ(runTask(cache->refreshServerList(true)).size(), 1);
    const QString tag = catalog.etag();
    // Once a fleet exists, an empty catalog is ignored: the list, the tag and the revision all
    // stay those of rev-2.
    catalog.setCatalog(json::array());
    EXPECT_EQ(idsOf(runTask(cache->refreshServerList(true))), QStringList{"de-1"});
    EXPECT_EQ(cache->getCacheStats()["etag"], tag.toStdString());
    EXPECT_EQ(cache->getCacheStats()["lastServersRevision"], "rev-2");
}

TEST_F(ServerListCacheTest, ShownInactiveStaysInactiveAndOnlyPublicServersAreListed)
{
    // The rows cover an inactive server, an internal one, a preview audience with padding and a
    // capital, and a plain one.
    catalog.setCatalog(
        json::array({row("de-1", {{"is_active", false}}), row("in-1", {{"audience", "internal"}}),
                     row("pv-1", {{"audience", " Preview "}}), row("fr-1")}));
    auto& cache = startedCache();
    // Only the internal row is left out; the inactive server and the padded preview one stay, in
    // catalog order, and the production count matches these three.
    EXPECT_EQ(idsOf(cache.cachedServerList()), (QStringList{"de-1", "pv-1", "fr-1"}));
    EXPECT_EQ(cache.getCacheStats()["productionCount"], 3);
    EXPECT_FALSE(cache.getServerById(QStringLiteral("de-1"))->isActive);
    // A filtered-out row cannot be found by id either.
    EXPECT_FALSE(cache.getServerById(QStringLiteral("in-1")));

    catalog.setCatalog(json::array({row("de-1", {{"is_active", true}}), row("fr-1")}));
    runTask(cache.refreshServerList(true));
    // A server first listed as inactive stays inactive after a catalog marks it active, both in
    // memory and in the stored fleet.
    EXPECT_FALSE(cache.getServerById(QStringLiteral("de-1"))->isActive);
    EXPECT_TRUE(cache.getServerById(QStringLiteral("fr-1"))->isActive);
    EXPECT_FALSE(storedFleet()->servers.first().isActive);
}

TEST(ServerListDisplayPolicyTest, AnAllPublicFleetIsSharedAndAnyOtherIsFiltered)
{
    QList<VpnServer> fleet = {VpnServer::fromJson(row("de-1")),
                              VpnServer::fromJson(row("pv-1", {{"audience", "preview"}}))};
    const QList<VpnServer> shown = ServerListDisplayPolicy::filterPublicServers(fleet);
    // When every row is public the policy returns the same shared list data.
    EXPECT_EQ(shown.constData(), fleet.constData()) << "not a second copy of the catalog";

    fleet.append(VpnServer::fromJson(row("in-1", {{"audience", "internal"}})));
    // With an internal row present a filtered list is built, keeping the other rows in order.
    EXPECT_EQ(idsOf(ServerListDisplayPolicy::filterPublicServers(fleet)),
              (QStringList{"de-1", "pv-1"}));
}

TEST_F(ServerListCacheTest, BadCatalogsKeepTheFleetWeHave)
{
    auto& cache = startedCache();
    const QString tag = catalog.etag();
    // Each answer fails at a different stage: body parse, field types, row shape, the envelope's
    // success flag, HTTP status, and a dropped connection.
    const struct {
        const char* name;
        StandInAnswer answer;
    } cases[] = {
        {"not JSON", StandInAnswer::text(200, "<html>", "text/html")},
        {"wrong kinds",
         StandInAnswer::json(
             200, {{"success", true}, {"data", {{"servers", {row("x-1", {{"features", 5}})}}}}})},
        {"row not an object", StandInAnswer::json(200, {{"success", true}, {"data", {"x-1"}}})},
        {"refused", StandInAnswer::json(200, {{"success", false}})},
        {"server error", StandInAnswer::json(503, errorEnvelope("down", "Down"))},
        {"dropped", StandInAnswer::drop()},
    };
    for (const auto& c : cases) {
        standIn.route("GET", CatalogServiceStandIn::path(), c.answer);
        // Every case throws, while the list served and the stored tag stay those of the first good
        // fetch.
        EXPECT_ANY_THROW(runTask(cache.refreshServerList(true))) << c.name;
        EXPECT_EQ(idsOf(runTask(cache.getServerList(true))), (QStringList{"de-1", "fr-1"}))
            << c.name;
        EXPECT_EQ(storedFleet()->etag, tag) << c.name;
    }

    // Rows that share an identifier and lack members still read; the first of a pair is the
    // one found by identifier.
    standIn.route(
        "GET", CatalogServiceStandIn::path(),
        StandInAnswer::json(200, {{"success", true},
                                  {"data", json::array({{{"id", "dup"}, {"name", "first"}},
                                                        {{"id", "dup"}, {"name", "second"}},
                                                        json::object()})}}));
    const auto read = runTask(cache.refreshServerList(true));
    // Duplicates are kept in order, and the empty object reads as a server with an empty id.
    EXPECT_EQ(idsOf(read), (QStringList{"dup", "dup", ""}));
    EXPECT_EQ(cache.getServerById(QStringLiteral("dup"))->name, "first");
}

TEST_F(ServerListCacheTest, ClearingEmptiesTheFleetAndTellsTheListeners)
{
    auto& cache = startedCache();
    const auto stats = cache.getCacheStats();
    EXPECT_EQ(stats["serverCount"], 2);
    // Two German servers count as one country.
    EXPECT_EQ(stats["countries"], 1);
    EXPECT_EQ(stats["etag"], catalog.etag().toStdString());
    EXPECT_EQ(cache.getAvailableCountries(), QStringList{"Germany"});

    QList<QList<VpnServer>> heard;
    const auto subscription =
        cache.serverListStream().listen([&](const QList<VpnServer>& list) { heard << list; });
    runTask(cache.clearServerList());
    drainEvents();
    ASSERT_EQ(heard.size(), 1);
    // Listeners receive a single notification, and it carries the empty list.
    EXPECT_TRUE(heard.first().isEmpty());
    EXPECT_TRUE(cache.cachedServerList().isEmpty());
    EXPECT_FALSE(cache.newestRefresh());
    // With no refresh time left, the cache counts as hard expired but not soft stale.
    EXPECT_TRUE(cache.isHardExpired());
    EXPECT_FALSE(cache.isSoftStale());
    EXPECT_FALSE(QFileInfo::exists(fleetFile()));
    EXPECT_TRUE(cache.getCacheStats()["lastRefresh"].is_null());
}

} // namespace
} // namespace velmo::test
