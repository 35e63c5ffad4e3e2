/*
 * Checks MainScreenInitializer's launch setup, saved-intent resume, launch location lookup and
 * background preloading. The initializer runs over a server coordinator built on HomeCatalogDouble
 * and three adapters (Screen, Account, Launch) that record calls into the fixture and read its
 * switches. Tests set fields such as authError, sessionUsable, savedIntent or the catalog's
 * failure lists, run a coroutine with runTask, then compare the recorded lists. The server
 * coordinator is given a 1ms retry delay and a maxRetries of 0. Two standalone tests cover
 * MainScreenInitializerHolder before it holds an initializer and the stored flags of
 * PostConnectPromptsCoordinator.
 */
#include "core/services/home/main_screen_initializer.h"

#include "core/exceptions/platform_errors.h"
#include "core/services/home/main_screen_server_coordinator.h"
#include "core/services/home/post_connect_prompts.h"
#include "home_catalog_double.h"
#include "home_world.h"
#include "platform/json_file_preferences_store.h"
#include "support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

// Minimal server whose id doubles as its name.
VpnServer server(const QString& id)
{
    VpnServer s;
    s.id = id;
    s.name = id;
    s.country = QStringLiteral("Germany");
    return s;
}

class InitializerTest : public ::testing::Test {
protected:
    InitializerTest()
    {
        // Preferences live in a temporary folder, so stored keys do not carry over between tests.
        preferences = JsonFilePreferencesStore::open(folder.filePath(QStringLiteral("prefs.json")));
        auto owned = std::make_unique<HomeCatalogDouble>(world.serverList);
        catalog = owned.get();
        servers = std::make_unique<MainScreenServerCoordinator>(
            MainScreenServerCoordinator::Callbacks{}, std::move(owned), &world.serverList,
            MainScreenServerCoordinatorTimings{.retryDelay = 1ms, .maxRetries = 0});
        initializer = std::make_unique<MainScreenInitializer>(MainScreenInitializer::Dependencies{
            .serverCoordinator = *servers,
            .stateProvider = world.provider,
            .screen = std::make_shared<Screen>(*this),
            .account = std::make_shared<Account>(*this),
            .launch = std::make_shared<Launch>(*this),
        });
    }

    struct Screen final : HomeSetupScreen {
        explicit Screen(InitializerTest& test) : t(test) {}
        bool isMounted() const override { return true; }
        void setLoadingServers(bool loading) override { t.loadingFlags << loading; }
        // Counts the call, then always throws, so tests can check that a failing TAP check does
        // not stop the setup.
        QCoro::Task<void> checkTapAdapterOnResume() override
        {
            ++t.tapChecks;
            throw std::runtime_error("adapter query failed");
            co_return;
        }
        QCoro::Task<void> connectToVpn(std::optional<VpnServer> preferred) override
        {
            // Records "default" when no preferred server is passed.
            t.connects << (preferred ? preferred->id : QStringLiteral("default"));
            co_return;
        }
        void openServerPicker(bool focusSearch, bool openFavorites) override
        {
            // Records the flags as digits, e.g. "0/0" when neither is set.
            t.pickers << QStringLiteral("%1/%2").arg(focusSearch).arg(openFavorites);
        }
        void handleError(const QString& label, const QString& error) override
        {
            // Joins label and message, e.g. "Initial setup: Not authenticated".
            t.errors << label + ": " + error;
        }
        QCoro::Task<void> precachePriorityFlags(QStringList, QString, std::optional<VpnServer>,
                                                QList<VpnServer>) override
        {
            co_return;
        }
        InitializerTest& t;
    };

    struct Account final : HomeSetupAccount {
        explicit Account(InitializerTest& test) : t(test) {}
        QCoro::Task<void> initializeAuth() override
        {
            // Throws authError when it is set, which SetupFailureGoesToTheErrorHandler uses to
            // fail the whole setup early.
            if (!t.authError.isEmpty())
                throw std::runtime_error(t.authError.toStdString());
            co_return;
        }
        void scheduleTunnelSessionMonitoring() override { ++t.monitoring; }
        QCoro::Task<bool> hasUsableTunnelSession() override { return readyTask(t.sessionUsable); }
        QCoro::Task<bool> canFetchServerConfig() override { return readyTask(true); }
        QCoro::Task<std::optional<ActionIntent>> peekIntent() override
        {
            return readyTask(t.savedIntent);
        }
        QCoro::Task<std::optional<ActionIntent>> takeIntent() override
        {
            // Consumes the saved intent: it returns it and leaves savedIntent empty, so a second
            // setup finds nothing to resume.
            return readyTask(std::exchange(t.savedIntent, std::nullopt));
        }
        InitializerTest& t;
    };

    struct Launch final : HomeLaunchServices {
        explicit Launch(InitializerTest& test) : t(test) {}
        void applyCachedServerList() override {}
        QCoro::Task<void> restoreSelectedServerFromPrefs() override { return readyTask(); }
        bool hasAnySelection() override { return t.world.serverList.selected().has_value(); }
        std::optional<VpnConnectionState> vpnConnectionState() override
        {
            // Throws when stateUnreadable is set, so a test can cover a VPN state that cannot be
            // read yet.
            if (t.stateUnreadable)
                throw std::runtime_error("no state yet");
            return t.vpnState;
        }
        void requestLaunchLocationRefresh() override { ++t.launchLookups; }
        std::shared_ptr<PreferencesStore> preferences() override { return t.preferences; }
        QCoro::Task<void> preloadConfigs(QList<VpnServer> fleet) override
        {
            // Records how many servers were handed over; the preloading test expects 5 of 8 after
            // the catalog preload fails.
            t.fallbackPreloads << fleet.size();
            co_return;
        }
        QCoro::Task<QStringList> favoriteServerIds() override { return readyTask(QStringList()); }
        QCoro::Task<void> applyOnboardingFavoriteLocations(QStringList codes) override
        {
            // Records the codes joined by commas, then "@" and the fleet size at that moment, e.g.
            // "DE,49,FR@2".
            t.onboardingLocations << codes.join(',') + "@" +
                                         QString::number(t.servers->serverList().size());
            co_return;
        }
        InitializerTest& t;
    };

    QTemporaryDir folder;
    std::shared_ptr<JsonFilePreferencesStore> preferences;
    HomeWorld world;
    HomeCatalogDouble* catalog = nullptr;
    std::unique_ptr<MainScreenServerCoordinator> servers;
    std::unique_ptr<MainScreenInitializer> initializer;

    QList<bool> loadingFlags;
    int tapChecks = 0;
    int monitoring = 0;
    int launchLookups = 0;
    bool sessionUsable = true;
    bool stateUnreadable = false;
    VpnConnectionState vpnState = VpnConnectionState::disconnected;
    QString authError;
    std::optional<ActionIntent> savedIntent;
    QStringList connects;
    QStringList pickers;
    QStringList errors;
    // Fleet sizes passed to preloadConfigs, one per call.
    QList<qsizetype> fallbackPreloads;
    // The codes handed on, with the size of the fleet at that moment.
    QStringList onboardingLocations;
};

TEST_F(InitializerTest, FirstStartShowsLoadingAroundTheLaunchRefreshEvenWhenItFails)
{
    // Both runs start from an empty fleet, once with a refresh that succeeds and once failing with
    // "offline"; either way loading goes true then false and no error is reported.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        loadingFlags.clear();
        catalog->calls.clear();
        world.serverList.commit({.servers = QList<VpnServer>()});
        catalog->loadFailures = fails ? QStringList{QStringLiteral("offline")} : QStringList{};
        catalog->fleetOnSuccess = {server(QStringLiteral("de-1"))};
        runTask(initializer->performInitialSetup());
        EXPECT_EQ(loadingFlags, (QList<bool>{true, false}));
        EXPECT_TRUE(catalog->calls.contains(QStringLiteral("refresh:launch")));
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QStringLiteral("; ")).toStdString();
    }
    // The TAP check's failure did not stop the setup.
    EXPECT_EQ(tapChecks, 2);
    // Tunnel session monitoring is scheduled once per setup run.
    EXPECT_EQ(monitoring, 2);
}

TEST_F(InitializerTest, OnboardingCountriesReachTheSelectionOnceTheFleetIsLoaded)
{
    catalog->fleetOnSuccess = {server(QStringLiteral("de-1")), server(QStringLiteral("fr-1"))};
    // No onboarding codes are stored yet, so nothing is handed on.
    runTask(initializer->performInitialSetup());
    EXPECT_TRUE(onboardingLocations.isEmpty());

    // Unusable items are dropped; none left hands nothing on.
    for (const auto& [stored, expected] : std::vector<std::pair<QString, QStringList>>{
             {"[\"de\", 49, {}, \"fr\"]", {"DE,49,FR@2"}}, {"{\"de\": true}", {}}}) {
        onboardingLocations.clear();
        // The fleet is emptied each round so the setup loads it again; the "@2" shows the codes
        // arrive after the two servers are in.
        world.serverList.commit({.servers = QList<VpnServer>()});
        preferences->setString("onboarding_favorite_country_codes", stored);
        runTask(initializer->performInitialSetup());
        EXPECT_EQ(onboardingLocations, expected) << stored.toStdString();
        EXPECT_TRUE(errors.isEmpty());
    }
}

TEST_F(InitializerTest, CachedFleetIsNotReloaded)
{
    world.serverList.commit({.servers = QList<VpnServer>{server(QStringLiteral("de-1"))}});
    runTask(initializer->performInitialSetup());
    // A non-empty fleet skips the launch refresh and never shows loading.
    EXPECT_TRUE(loadingFlags.isEmpty());
    EXPECT_FALSE(catalog->calls.contains(QStringLiteral("refresh:launch")));
}

TEST_F(InitializerTest, LaunchLookupOnlyWhenNotConnected)
{
    struct Case {
        VpnConnectionState state;
        bool unreadable;
        int lookups;
    };
    // The lookup is requested only when not connected; an unreadable state counts as not
    // connected, so that row also looks up once.
    for (const Case& c : {Case{VpnConnectionState::connected, false, 0},
                          Case{VpnConnectionState::disconnected, false, 1},
                          Case{VpnConnectionState::connected, true, 1}}) {
        launchLookups = 0;
        vpnState = c.state;
        stateUnreadable = c.unreadable;
        initializer->waitForVpnInitializationAndRefreshLocation();
        EXPECT_EQ(launchLookups, c.lookups);
    }
}

TEST_F(InitializerTest, SavedConnectIntents)
{
    world.serverList.commit({.servers = QList<VpnServer>{server(QStringLiteral("de-1"))}});
    struct Case {
        const char* name;
        nlohmann::json payload;
        QString type;
        QStringList pickers;
        QStringList connects;
    };
    // Only connect intents act. Without a text serverId, or with one absent from the fleet, the
    // picker opens with "0/0". A known server connects without a preferred server ("default").
    // Other types are consumed and do nothing.
    const std::vector<Case> cases = {
        {"NoServer", nlohmann::json::object(), "connect", {"0/0"}, {}},
        {"NotText", {{"serverId", 7}}, "connect", {"0/0"}, {}},
        {"MissingServer", {{"serverId", "gone-1"}}, "connect", {"0/0"}, {}},
        {"KnownServer", {{"serverId", "de-1"}}, "connect", {}, {"default"}},
        {"OtherType", {{"serverId", "de-1"}}, "favorite", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pickers.clear();
        connects.clear();
        savedIntent = ActionIntent{c.type, c.payload};
        runTask(initializer->resumePendingIntentIfAny());
        // Each intent is taken, whatever its outcome.
        EXPECT_FALSE(savedIntent.has_value());
        EXPECT_EQ(pickers, c.pickers);
        EXPECT_EQ(connects, c.connects);
    }
    EXPECT_EQ(world.serverList.selected()->id, QStringLiteral("de-1"));
}

TEST_F(InitializerTest, SetupResumesTheSavedIntentOnce)
{
    world.serverList.commit({.servers = QList<VpnServer>{server(QStringLiteral("de-1"))}});
    savedIntent = ActionIntent{QStringLiteral("connect"), {{"serverId", "de-1"}}};
    runTask(initializer->performInitialSetup());
    // The second setup finds the intent already taken, so only one connect is recorded.
    runTask(initializer->performInitialSetup());
    EXPECT_EQ(connects, QStringList{QStringLiteral("default")});
}

TEST_F(InitializerTest, BackgroundPreloadingFollowsTheSettingAndFallsBackToFive)
{
    QList<VpnServer> fleet;
    for (int i = 0; i < 8; ++i)
        fleet << server(QStringLiteral("s-%1").arg(i));

    // With nothing stored the setting counts as enabled, so the catalog preloads once.
    runTask(initializer->performBackgroundPreloading(fleet));
    EXPECT_EQ(catalog->calls.count(QStringLiteral("preload")), 1);

    // With the setting off no further catalog preload happens.
    preferences->setBool(QStringLiteral("background_optimization_enabled"), false);
    runTask(initializer->performBackgroundPreloading(fleet));
    EXPECT_EQ(catalog->calls.count(QStringLiteral("preload")), 1);

    preferences->setBool(QStringLiteral("background_optimization_enabled"), true);
    // When the catalog preload fails, the fallback hands five of the eight servers to
    // preloadConfigs.
    catalog->failPreloading = true;
    runTask(initializer->performBackgroundPreloading(fleet));
    EXPECT_EQ(fallbackPreloads, QList<qsizetype>{5});
}

TEST_F(InitializerTest, NoPreloadingWithoutAUsableTunnelSession)
{
    // Without a usable tunnel session the setup starts no preload, even after the event loop
    // drains.
    sessionUsable = false;
    world.serverList.commit({.servers = QList<VpnServer>{server(QStringLiteral("de-1"))}});
    runTask(initializer->performInitialSetup());
    drainEvents();
    EXPECT_FALSE(catalog->calls.contains(QStringLiteral("preload")));
}

TEST_F(InitializerTest, SetupFailureGoesToTheErrorHandler)
{
    authError = QStringLiteral("Not authenticated");
    runTask(initializer->performInitialSetup());
    // The auth error stops the setup before the TAP check and reaches handleError under the label
    // "Initial setup".
    EXPECT_EQ(errors, QStringList{QStringLiteral("Initial setup: Not authenticated")});
    EXPECT_EQ(tapChecks, 0);
}

TEST(MainScreenInitializerHolder, RefusesUseBeforeTheInitializerExists)
{
    MainScreenInitializerHolder holder;
    // Both get() and triggerBackgroundPreloading throw StateError while no initializer has been
    // set.
    EXPECT_THROW(holder.get(), StateError);
    EXPECT_THROW(holder.triggerBackgroundPreloading({}), StateError);
}

TEST(PostConnectPrompts, NoneOnTheDesktopAndShownOnesAreRemembered)
{
    QTemporaryDir folder;
    auto store = JsonFilePreferencesStore::open(folder.filePath(QStringLiteral("prefs.json")));
    // The coordinator reaches its store only through this function, here always the temporary one.
    PostConnectPromptsCoordinator prompts(
        [store]() -> std::shared_ptr<PreferencesStore> { return store; });
    // No prompt is offered here, and neither platform prompt shows.
    EXPECT_FALSE(prompts.nextPrompt().has_value());
    EXPECT_FALSE(MainScreenPlatformPrompts::show(PostConnectPrompt::notifications));
    EXPECT_FALSE(MainScreenPlatformPrompts::show(PostConnectPrompt::batteryOptimization));
    // markShown stores a flag under a per-prompt key; the battery key stays unset until its own
    // prompt is marked.
    prompts.markShown(PostConnectPrompt::notifications);
    EXPECT_EQ(store->getBool(QStringLiteral("post_connect_prompts_notifications_shown")), true);
    EXPECT_FALSE(store->getBool(QStringLiteral("post_connect_prompts_battery_shown")).has_value());
    prompts.markShown(PostConnectPrompt::batteryOptimization);
    EXPECT_EQ(store->getBool(QStringLiteral("post_connect_prompts_battery_shown")), true);
}

} // namespace
} // namespace velmo::test
