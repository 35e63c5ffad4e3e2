#include "catalog_cache_fixture.h"
#include "core/managers/unified_lock_service.h"
#include "core/services/location/location_service.h"
#include "core/services/catalog/server_list_store.h"
#include "core/services/catalog/server_manager.h"
#include "core/services/catalog/standardized_config_cache_service.h"
#include "core/services/catalog/standardized_server_list_cache_service.h"
#include "support/server_catalog.h"
#include "support/catalog_service_stand_in.h"
#include "support/fake_vpn_service_surface.h"
#include "support/profile_service_stand_in.h"

#include <memory>

namespace velmo::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

json row(const QString& id, const char* code, const char* country, json extra = json::object())
{
    return test::catalogRow(id, code, country, std::move(extra));
}

// Four rows with two German servers, de-1 before de-2, which decides the geolocated pick.
json fleetRows()
{
    return json::array({row("fr-1", "FR", "France"), row("de-1", "DE", "Germany"),
                        row("jp-1", "JP", "Japan"), row("de-2", "DE", "Germany")});
}

// The manager over the real caches, the stand-in service playing the catalog and the
// profiles, three stand-ins playing the geolocation endpoints, and a VPN service double.
class ServerManagerTest : public CatalogCacheFixture {
protected:
    ServerManagerTest()
        : catalog(standIn), profiles(standIn),
          location({geo[0].origin(), geo[1].origin(), geo[2].origin()}, LocationServiceTimings{30s})
    {
        // Config issues are cleared through a static call here and in the destructor, so they
        // cannot carry from one test into the next.
        StandardizedConfigCacheService::clearAllConfigIssues();
        catalog.setCatalog(fleetRows(), QStringLiteral("rev-1"));
        // nl-1 has a profile although it joins the catalog only in one test, so its preload can
        // succeed there.
        for (const char* id : {"fr-1", "de-1", "jp-1", "de-2", "nl-1"})
            profiles.setPublicProfile(QString::fromLatin1(id));
        answerGeolocation("Germany", "DE");
        storeSession({});
        runTask(tunnel.initialize());
        bus.subscribeToTypeCallback<ServerListUpdatedEvent>(
            [this](const auto& event) { listEvents << event.isRefresh(); });
        bus.subscribeToTypeCallback<ActionStartedEvent>([this](const auto& event) {
            retryCounts << event.metadata().value(QStringLiteral("retryCount")).toInt();
        });
        bus.subscribeToTypeCallback<ActionCompletedEvent>(
            [this](const auto& event) { loadOutcomes << event.success(); });
    }

    ~ServerManagerTest() override
    {
        if (manager) {
            // Waits for the manager's background work to finish before the members it uses are
            // destroyed.
            EXPECT_TRUE(waitUntil([this] { return manager->isIdle(); }));
        }
        StandardizedConfigCacheService::clearAllConfigIssues();
    }

    void answerGeolocation(const char* countryName, const char* code)
    {
        geo[0].route("GET", QStringLiteral("/json"),
                     StandInAnswer::json(200, {{"ip", "203.0.113.9"},
                                               {"city", "Berlin"},
                                               {"country_name", countryName},
                                               {"country_code", code}}));
    }

    // Starts the caches (with the fleet the catalog serves) and the manager over them.
    void start(bool expectFleet = true)
    {
        serverList =
            std::make_unique<StandardizedServerListCacheService>(environment(), tunnel, service());
        runTask(serverList->start());
        if (expectFleet) {
            EXPECT_TRUE(waitUntil([this] { return !serverList->cachedServerList().isEmpty(); }));
        }
        // The injected wait function returns at once, so preload pauses take no time in tests.
        configCache = std::make_unique<StandardizedConfigCacheService>(
            environment(), tunnel, *serverList, ConfigCachePreloadTimings{},
            [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
        configCache->ensureInitialized();
        manager = std::make_unique<ServerManager>(
            ServerManager::Collaborators{.lockService = locks,
                                         .authService = tunnel,
                                         .serverListCache = *serverList,
                                         .configCache = *configCache,
                                         .eventBus = bus,
                                         .location = location,
                                         .store = store,
                                         .preferences = [this] { return preferences; },
                                         .clock = clock},
            ServerManagerTimings{.retryDelay = 50ms, .locationPollInterval = 20ms});
        // configure() is called before initialize(), so the manager knows the VPN service before
        // it starts making selections.
        manager->configure(vpn);
        manager->initialize([this](const QString& error) { errors << error; },
                            [this](bool loading) { loadingStates << loading; },
                            [this](const QList<VpnServer>& servers) { fleets << servers.size(); },
                            [this](const std::optional<VpnServer>& server) {
                                selections << (server ? server->id : QStringLiteral("none"));
                            });
    }

    // Collects the ids whose profile config was fetched: for a path "…/jp-1/config", the
    // second-to-last segment is "jp-1".
    QStringList preloadedIds() const
    {
        QStringList ids;
        for (const auto& request : standIn.requests())
            if (request.path.endsWith(QStringLiteral("/config")))
                ids << request.path.section(QLatin1Char('/'), -2, -2);
        return ids;
    }
    int geolocationRequests() const
    {
        return int(geo[0].requests().size() + geo[1].requests().size() + geo[2].requests().size());
    }
    std::optional<QString> savedSelection() const
    {
        return preferences->getString(QStringLiteral("last_selected_server_id"));
    }
    QStringList recentServers() const
    {
        // An absent key reads as an empty list.
        return preferences->getStringList(QStringLiteral("recent_servers")).value_or(QStringList());
    }
    std::optional<QString> selectedId() const
    {
        const auto& selected = manager->selectedServer();
        return selected ? std::optional(selected->id) : std::nullopt;
    }

    CatalogServiceStandIn catalog;
    ProfileServiceStandIn profiles;
    ApiStandIn geo[3];
    LocationService location;
    UnifiedLockService locks;
    ServerListStore store;
    FakeVpnServiceSurface vpn;
    std::unique_ptr<StandardizedServerListCacheService> serverList;
    std::unique_ptr<StandardizedConfigCacheService> configCache;
    std::unique_ptr<ServerManager> manager;

    QList<bool> listEvents;
    QList<int> retryCounts;
    QList<bool> loadOutcomes;
    QStringList errors;
    QList<bool> loadingStates;
    QList<qsizetype> fleets;
    QStringList selections;
};

TEST_F(ServerManagerTest, AnUnchangedLoadPublishesNothingAndCountsAsAnAttempt)
{
    start();
    ASSERT_EQ(manager->servers().size(), 4) << "the cached fleet is shown at once";
    EXPECT_EQ(fleets, QList<qsizetype>{4});
    EXPECT_EQ(store.servers().size(), 4);
    const int catalogRequests = standIn.hits("GET", CatalogServiceStandIn::path());

    // The catalog has not changed since the cache was filled, so the refresh succeeds but
    // publishes no event, calls no fleet callback and preloads nothing.
    runTask(manager->refreshIfStale(QStringLiteral("config_unavailable")));
    EXPECT_TRUE(listEvents.isEmpty());
    EXPECT_EQ(fleets, QList<qsizetype>{4}) << "no fleet callback";
    EXPECT_TRUE(preloadedIds().isEmpty());
    EXPECT_EQ(loadOutcomes, QList<bool>{true});

    // The attempt was recorded: a refresh within the next two minutes is skipped.
    clock.advance(60s);
    // Sixty seconds later, no new outcome and no catalog request are recorded.
    runTask(manager->refreshIfStale(QStringLiteral("config_unavailable")));
    EXPECT_EQ(loadOutcomes, QList<bool>{true});
    EXPECT_EQ(standIn.hits("GET", CatalogServiceStandIn::path()), catalogRequests);
}

TEST_F(ServerManagerTest, AForcedLoadPublishesAndPreloadsTheRankedFleetInBatches)
{
    start();
    // A forced load publishes even an unchanged fleet and switches loading on, then off.
    runTask(manager->loadServerList());
    EXPECT_EQ(listEvents, QList<bool>{true}) << "one update event, as a refresh";
    EXPECT_EQ(loadingStates, (QList<bool>{true, false}));
    ASSERT_TRUE(waitUntil([this] { return manager->isIdle(); }));

    // FR and DE rows by name are not popular codes here, so the ranking is the fleet order.
    const QList<VpnServer> ranking = manager->prioritizedServerList();
    QStringList expected;
    for (const auto& server : ranking)
        expected << server.id;
    const QStringList requested = preloadedIds();
    ASSERT_EQ(requested.size(), expected.size());
    // Batches of three run side by side; the batches themselves follow the ranking.
    for (qsizetype first = 0; first < expected.size(); first += 3) {
        // Within a batch the order is not fixed, so each batch is sorted before comparing; four
        // servers give batches of 3 and 1.
        QStringList batch = requested.mid(first, 3);
        QStringList want = expected.mid(first, 3);
        batch.sort();
        want.sort();
        EXPECT_EQ(batch, want);
    }
    EXPECT_FALSE(manager->selectedServer()) << "a client that never connected picks nothing";
}

TEST_F(ServerManagerTest, OnlyAddedAndChangedServersArePreloaded)
{
    start();
    json rows = fleetRows();
    // jp-1 is renamed and nl-1 added, so only these two differ from what is cached.
    rows[2]["name"] = "Tokyo Renamed";
    rows.push_back(row("nl-1", "NL", "Netherlands"));
    catalog.setCatalog(rows, QStringLiteral("rev-2"));

    runTask(manager->loadServerList());
    ASSERT_TRUE(waitUntil([this] { return manager->isIdle(); }));
    QStringList requested = preloadedIds();
    requested.sort();
    EXPECT_EQ(requested, (QStringList{"jp-1", "nl-1"}));
    EXPECT_EQ(listEvents, QList<bool>{true});
    EXPECT_EQ(store.servers().size(), 5);
}

TEST_F(ServerManagerTest, AFailedLoadIsRetriedOnceAsManualAndNotAgain)
{
    // Every catalog request answers 500, so the cache never holds a fleet.
    standIn.route("GET", CatalogServiceStandIn::path(), StandInAnswer::empty(500));
    start(false);
    ASSERT_TRUE(manager->servers().isEmpty());

    runTask(manager->refreshIfStale(QStringLiteral("launch")));
    // The first outcome is recorded by the time the call returns; the retry runs later by itself.
    EXPECT_EQ(loadOutcomes, QList<bool>{false});
    ASSERT_TRUE(waitUntil([this] { return loadOutcomes.size() == 2; }));
    // Idle means no load and no pending retry: a third attempt would still be counted.
    ASSERT_TRUE(waitUntil([this] { return manager->isIdle(); }));
    EXPECT_EQ(loadOutcomes, (QList<bool>{false, false})) << "no third attempt";
    // Retry counts 0 and 1 show the second start was the automatic retry.
    EXPECT_EQ(retryCounts, (QList<int>{0, 1}));
    EXPECT_EQ(errors, (QStringList{"Failed to load servers: Empty server list received",
                                   "Failed to load servers: Empty server list received"}));
    EXPECT_EQ(loadingStates, (QList<bool>{true, false, true, false}));
}

TEST_F(ServerManagerTest, AHeldLoadLockFailsTheLoadWithoutStartingIt)
{
    start();
    Completer<void> release;
    // Another operation holds the "load_servers" lock until released, so the manager's load cannot
    // take it.
    startDetached(
        locks.executeOperation<void>(QStringLiteral("load_servers"),
                                     [release]() -> QCoro::Task<void> { co_await release.wait(); }),
        QStringLiteral("held lock"));
    ASSERT_TRUE(waitUntil([this] { return locks.isOperationActive("load_servers"); }));
    runTask(manager->loadServerList());
    ASSERT_TRUE(waitUntil([this] { return loadOutcomes.size() == 2; }));
    // No ActionStarted event was seen, yet two failed outcomes show the retry still happened.
    EXPECT_TRUE(retryCounts.isEmpty()) << "neither attempt started";
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("Failed to load servers: ")));
    EXPECT_TRUE(errors.first().contains(QStringLiteral("Server list loading already in progress")));
    // Releasing the lock lets the detached task end before teardown.
    release.complete();
}

TEST_F(ServerManagerTest, ANeverConnectedClientSelectsNothingByAnyPath)
{
    start();
    // The fake VPN has never connected here, and each selection path is tried in turn.
    runTask(manager->loadServerList());
    runTask(manager->ensureInitialSelection());
    bus.publish(VpnDisconnectionCompletedEvent(true));
    drainEvents();
    manager->applyLocalDemotion(QStringLiteral("jp-1"));
    runTask(manager->applyOnboardingFavoriteLocations({QStringLiteral("de")}));
    EXPECT_FALSE(runTask(manager->guardSelectedServerForConnect()));

    EXPECT_FALSE(manager->selectedServer());
    EXPECT_TRUE(selections.isEmpty());
    EXPECT_EQ(geolocationRequests(), 0) << "the country is not even asked for";
    EXPECT_FALSE(savedSelection());

    // Once the user picks, the guard lets the connect go ahead.
    manager->selectServer(manager->servers().first());
    // Once a server is chosen by hand, the guard allows the connect.
    EXPECT_TRUE(runTask(manager->guardSelectedServerForConnect()));
}

TEST_F(ServerManagerTest, TheGeolocatedCountryPicksItsServerAndSavesIt)
{
    // A client that has connected before gets a geolocated pick: Germany matches de-1, the first
    // German row.
    vpn.everConnected = true;
    start();
    runTask(manager->loadServerList());
    EXPECT_EQ(selectedId(), "de-1");
    EXPECT_EQ(savedSelection(), "de-1");
    EXPECT_EQ(recentServers(), QStringList{"de-1"});
    EXPECT_EQ(store.selected()->id, "de-1");
}

TEST_F(ServerManagerTest, AnUnmatchedOrUnknownCountryLeavesTheChoiceToTheUser)
{
    vpn.everConnected = true;
    answerGeolocation("Brazil", "BR");
    start();
    runTask(manager->loadServerList());
    EXPECT_FALSE(manager->selectedServer());

    // During a server switch the geolocation is not asked.
    const int asked = geolocationRequests();
    // While the VPN reports a server switch, the initial selection asks no geolocation endpoint.
    vpn.switching = true;
    runTask(manager->ensureInitialSelection());
    EXPECT_EQ(geolocationRequests(), asked);
    EXPECT_FALSE(manager->selectedServer());
}

TEST_F(ServerManagerTest, ARunningLookupIsAwaitedInStepsAndThenGivenUp)
{
    vpn.everConnected = true;
    Completer<void> gate;
    geo[0].route("GET", QStringLiteral("/json"),
                 StandInAnswer::json(200, {{"country_name", "Germany"}, {"country_code", "DE"}})
                     .heldUntil(gate));
    start();
    // A lookup of the home screen is running when the manager asks.
    startDetached(location.getCurrentLocation(), QStringLiteral("home lookup"));
    ASSERT_TRUE(location.isLoading());
    LogCapture logs;
    runTask(manager->ensureInitialSelection());
    // The manager polls the running lookup (every 20ms here) and gives up after ten tries without
    // a country.
    EXPECT_TRUE(logs.contains("ServerManager: final country code=XX (retries=10)"));
    EXPECT_TRUE(logs.contains("ServerManager: could not determine user country code"));
    EXPECT_FALSE(manager->selectedServer());
    // Releasing the gate lets the lookup finish before teardown.
    gate.complete();
    ASSERT_TRUE(waitUntil([this] { return !location.isLoading(); }));
}

TEST_F(ServerManagerTest, RecentServersKeepTheirOrderAndTheNewestTen)
{
    start();
    const auto server = [this](const QString& id) { return *manager->getServerById(id); };
    // fr-1 is picked twice: the recent list keeps it once, newest first, while the selection
    // callback fires all four times.
    for (const char* id : {"fr-1", "de-1", "jp-1", "fr-1"})
        manager->selectServer(server(QString::fromLatin1(id)));
    EXPECT_EQ(recentServers(), (QStringList{"fr-1", "jp-1", "de-1"}));
    EXPECT_EQ(selections, (QStringList{"fr-1", "de-1", "jp-1", "fr-1"}));

    QStringList saved;
    for (int index = 0; index < 10; ++index)
        saved << QStringLiteral("s-%1").arg(index);
    preferences->setStringList(QStringLiteral("recent_servers"), saved);
    // With ten saved entries, de-2 goes in front and s-9, the oldest, is dropped to keep ten.
    manager->selectServer(server(QStringLiteral("de-2")));
    const QStringList recent = recentServers();
    ASSERT_EQ(recent.size(), 10);
    EXPECT_EQ(recent.first(), "de-2");
    EXPECT_FALSE(recent.contains("s-9")) << "the oldest goes";

    // Selecting without saving leaves the list alone.
    manager->selectServer(server(QStringLiteral("jp-1")), false);
    // The false argument selects without saving, so the recent list stays unchanged.
    EXPECT_EQ(recentServers(), recent);
}

TEST_F(ServerManagerTest, ConnectedAtStartRestoresTheTunnelsServerWithoutSaving)
{
    // The tunnel is already up on jp-1 when the manager starts.
    vpn.connectTo(QStringLiteral("jp-1"));
    start();
    EXPECT_EQ(selectedId(), "jp-1");
    EXPECT_TRUE(recentServers().isEmpty());
    EXPECT_FALSE(savedSelection());
}

TEST_F(ServerManagerTest, ALiveTunnelKeepsItsServerUntilTheDisconnect)
{
    start();
    manager->selectServer(*manager->getServerById(QStringLiteral("jp-1")));
    vpn.connectTo(QStringLiteral("jp-1"));
    json rows = fleetRows();
    // jp-1 (index 2) is removed from the catalog while its tunnel is live.
    rows.erase(2);
    catalog.setCatalog(rows, QStringLiteral("rev-2"));
    runTask(manager->loadServerList());
    EXPECT_EQ(selectedId(), "jp-1") << "the live tunnel's server stays selected";

    // After the disconnect the orphan is cleared and the first active server picked.
    vpn.disconnect();
    // After the disconnect event, the orphaned selection is replaced and the new one saved.
    bus.publish(VpnDisconnectionCompletedEvent(true));
    ASSERT_TRUE(waitUntil([this] { return selectedId() && *selectedId() != "jp-1"; }));
    EXPECT_EQ(selectedId(), "fr-1");
    EXPECT_EQ(savedSelection(), "fr-1");
}

TEST_F(ServerManagerTest, DemotingTheSelectionHidesItAndPicksAnother)
{
    vpn.everConnected = true;
    // fr-1 is inactive, so the first active server other than the demoted de-1 is jp-1.
    catalog.setCatalog(json::array({row("fr-1", "FR", "France", {{"is_active", false}}),
                                    row("de-1", "DE", "Germany"), row("jp-1", "JP", "Japan")}),
                       QStringLiteral("rev-1"));
    start();
    manager->selectServer(*manager->getServerById(QStringLiteral("de-1")));
    // The padded id is trimmed before demotion.
    manager->applyLocalDemotion(QStringLiteral(" de-1 "));
    EXPECT_EQ(selectedId(), "jp-1") << "the first active other server";
    EXPECT_FALSE(store.serverById(QStringLiteral("de-1")));
    // The VPN double records that de-1 was cleared.
    EXPECT_EQ(vpn.clearedIds, QStringList{"de-1"});
    manager->selectServer(*manager->getServerById(QStringLiteral("de-1")));
    EXPECT_EQ(selectedId(), "jp-1") << "a demoted server cannot be selected";
}

TEST_F(ServerManagerTest, StatisticsCombineBothCaches)
{
    start();
    // The stats are read only after the cache's background refresh ends.
    ASSERT_TRUE(waitUntil([this] { return serverList->getCacheStats()["isRefreshing"] == false; }));
    const auto stats = manager->getCacheStats();
    EXPECT_EQ(stats["serverListCache"]["serverCount"], 4);
    EXPECT_EQ(stats["serverListCache"]["isValid"], true);
    // The fixture's clock was not advanced, so the cache age is 0.
    EXPECT_EQ(stats["serverListCache"]["cacheAge"], 0);
    EXPECT_EQ(stats["configCache"]["expiredConfigs"], 0);
    EXPECT_TRUE(stats["configCache"]["totalSizeMB"].is_number_float());
}

} // namespace
} // namespace velmo::test
