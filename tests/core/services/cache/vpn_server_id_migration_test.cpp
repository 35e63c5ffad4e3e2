/*
 * Tests the one-time migration that drops numeric VPN server identifiers from the saved selection,
 * the recent list, the favourites, the cached profiles and the cached server list. The fixture
 * puts all three caches over one preferences file. It first caches a one-server catalog whose only
 * id is a UUID and initializes the tunnel session. It then builds the app cache, then the
 * server-list cache, waiting until that cache holds the server, and last the config cache, which
 * is built over the server-list cache. migrate() hands these caches to the migration. A done flag
 * in preferences turns every later run into a no-op.
 */
#include "core/services/catalog/catalog_cache_fixture.h"
#include "core/services/cache/app_cache_service.h"
#include "core/services/cache/favorites_service.h"
#include "core/services/cache/vpn_server_id_migration.h"
#include "core/services/catalog/standardized_config_cache_service.h"
#include "core/services/catalog/standardized_server_list_cache_service.h"
#include "support/catalog_service_stand_in.h"
#include "support/favorites_service_stand_in.h"

#include <memory>

namespace velmo::test {
namespace {

using nlohmann::json;

const QString uuid = QStringLiteral("3f2a7c1e-8d4b-4e6f-9a0b-1c2d3e4f5a6b");

// The three caches over one preferences file, with a fleet of UUID servers cached.
class VpnServerIdMigrationTest : public CatalogCacheFixture {
protected:
    VpnServerIdMigrationTest()
        : catalog(standIn), favoritesStandIn(standIn, [](const QString&) { return true; }),
          favorites(FavoritesSessionView{[] { return false; }, [] { return std::nullopt; }},
                    service(), HttpClient::create())
    {
        // A single server with a UUID id, so the cached fleet holds no numeric id; the first test
        // still expects the fleet to be cleared.
        catalog.setCatalog(json::array({{{"id", uuid.toStdString()},
                                         {"name", "Berlin"},
                                         {"country", "DE"},
                                         {"hostname", "de.vpn.example"}}}),
                           QStringLiteral("rev-1"));
        storeSession({});
        // The tunnel is initialized before any cache is built, because the server-list and config
        // caches are constructed over it.
        runTask(tunnel.initialize());
        appCache = std::make_unique<AppCacheService>(environment(), bus, favorites);
        appCache->initialize(AppCacheService::cacheConfig(), QStringLiteral("app_cache"));
        serverList =
            std::make_unique<StandardizedServerListCacheService>(environment(), tunnel, service());
        runTask(serverList->start());
        // The config cache is built over the server-list cache, so the fleet is awaited first.
        EXPECT_TRUE(waitUntil([this] { return serverList->cachedServerList().size() == 1; }));
        configCache =
            std::make_unique<StandardizedConfigCacheService>(environment(), tunnel, *serverList);
        configCache->ensureInitialized();
    }

    void migrate()
    {
        // Preferences are passed as a callback that returns the fixture's current store, not a
        // snapshot.
        runTask(
            VpnServerIdMigration::migrateIfNeeded({.preferences = [this] { return preferences; },
                                                   .appCache = *appCache,
                                                   .configCache = *configCache,
                                                   .serverListCache = *serverList}));
    }

    void cacheProfile(const QString& id)
    {
        // Caches a minimal profile, with a body of "client\n", under the id and attached to a
        // server with the same id, so metadataFor(id) shows whether the migration dropped it.
        runTask(configCache->cacheConfig(
            id, VpnConfig(QString(), QString(), QString(), "client\n", id, QString()), std::nullopt,
            VpnServer::fromJson({{"id", id.toStdString()}})));
    }

    QStringList favoriteIds() { return runTask(appCache->getFavoriteServerIds()).data.value(); }

    CatalogServiceStandIn catalog;
    FavoritesServiceStandIn favoritesStandIn;
    FavoritesService favorites;
    std::unique_ptr<AppCacheService> appCache;
    std::unique_ptr<StandardizedServerListCacheService> serverList;
    std::unique_ptr<StandardizedConfigCacheService> configCache;
};

TEST_F(VpnServerIdMigrationTest, NumericIdentifiersGoAndTheOthersStayOnce)
{
    // The padding shows that an id is trimmed before it is judged numeric, since " 42 " is still
    // removed.
    preferences->setString("last_selected_server_id", " 42 ");
    // "7" and "12" are numeric and "" is empty, so only the UUID should remain after migration.
    preferences->setStringList("recent_servers", {"7", "", uuid, "12"});
    runTask(appCache->setFavoriteServerIds({"5", "", uuid}, false));
    // "123" is all digits and goes; "12a" is not, so its profile stays beside the UUID one.
    for (const QString& id : QStringList{"123", "12a", uuid})
        cacheProfile(id);
    QList<qsizetype> broadcast;
    // Records the size of every list the server-list cache broadcasts, so the clear can be seen as
    // a final broadcast of 0.
    const auto subscription = serverList->serverListStream().listen(
        [&](const QList<VpnServer>& list) { broadcast << list.size(); });

    migrate();
    EXPECT_FALSE(preferences->contains("last_selected_server_id"));
    EXPECT_EQ(preferences->getStringList("recent_servers"), QStringList{uuid});
    EXPECT_EQ(favoriteIds(), QStringList{uuid}) << "empty entries go along with numeric ones";
    for (const auto& request : standIn.requests())
        EXPECT_NE(request.path, FavoritesServiceStandIn::path()) << "the service's copy stays";
    EXPECT_FALSE(configCache->metadataFor("123"));
    EXPECT_TRUE(configCache->metadataFor("12a"));
    EXPECT_TRUE(configCache->metadataFor(uuid));
    EXPECT_TRUE(serverList->cachedServerList().isEmpty()) << "cleared though all were UUIDs";
    ASSERT_TRUE(waitUntil([&] { return !broadcast.isEmpty(); }));
    EXPECT_EQ(broadcast.last(), 0);
    EXPECT_EQ(preferences->getBool("vpn_server_uuid_migration_v1_done"), true);

    // Done once: numeric identifiers stored again stay.
    preferences->setString("last_selected_server_id", "42");
    // With the done flag set, the second migrate() must leave both the numeric selection and the
    // numeric profile "99" in place.
    cacheProfile("99");
    migrate();
    EXPECT_EQ(preferences->getString("last_selected_server_id"), "42");
    EXPECT_TRUE(configCache->metadataFor("99"));
}

TEST_F(VpnServerIdMigrationTest, ListsWithoutNumericIdentifiersAreKeptOrOnlyTidied)
{
    // No numeric id here: the recent list still loses its empty entry, while the favourites keep
    // theirs.
    preferences->setStringList("recent_servers", {uuid, ""});
    runTask(appCache->setFavoriteServerIds({uuid, ""}, false));
    migrate();
    EXPECT_EQ(preferences->getStringList("recent_servers"), QStringList{uuid})
        << "the empty entry is dropped";
    EXPECT_EQ(favoriteIds(), (QStringList{uuid, ""})) << "favourites without numeric ids stand";

    // Clearing the flag allows a rerun; when every recent entry is numeric, the key itself is
    // removed rather than stored as an empty list.
    preferences->remove("vpn_server_uuid_migration_v1_done");
    preferences->setStringList("recent_servers", {"1", "2"});
    migrate();
    EXPECT_FALSE(preferences->contains("recent_servers"));
}

} // namespace
} // namespace velmo::test
