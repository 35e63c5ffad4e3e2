#pragma once

#include "ui/home/main_screen.h"

#include "core/services/home/home_catalog_double.h"
#include "core/services/home/home_world.h"
#include "platform/app_lifecycle.h"
#include "platform/motion_preference.h"
#include "platform/preferences_store.h"
#include "support/quiet_vpn_setup.h"
#include "support/run_task.h"

#include <QCoroTimer>

namespace velmo::test {

// Every wait of the home's services is a millisecond here, so none outlives a test.
inline QCoro::Task<void> briefly(std::chrono::milliseconds)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
}

// An active server of the fixtures that the VPN service can connect to.
inline VpnServer frankfurtServer()
{
    VpnServer s;
    s.id = QStringLiteral("de-1");
    s.name = QStringLiteral("Frankfurt #1");
    s.country = QStringLiteral("Germany");
    s.city = QStringLiteral("Frankfurt am Main");
    s.countryCode = QStringLiteral("DE");
    s.ipAddress = QStringLiteral("10.0.0.1");
    s.isActive = true;
    return s;
}

// A profile made up on the spot for the chosen server.
inline QCoro::Task<VpnConnectLoad> madeUpProfile(Server chosen)
{
    const QString profile = QStringLiteral("client\n<cert>\nx\n</cert>\n");
    co_return VpnConnectLoad{
        VpnConfig(chosen.name, {}, {}, profile, chosen.id, chosen.alias, chosen.country), profile};
}

// The VPN service under a home screen, over a fake engine: made-up profiles, no adapter, no
// lease to end and short connect waits.
inline UnifiedVpnService::Setup homeVpnSetup(PlatformVpnService& platform,
                                             VpnConnectionStateStore& store,
                                             VpnSessionLeaseHooks& lease)
{
    UnifiedVpnService::Setup setup = quietVpnSetup(platform, store);
    setup.lease = &lease;
    setup.adapterProbe = [] { return false; };
    VpnConnectProfileSource profiles;
    profiles.loadForConnect = [](Server chosen, bool) { return madeUpProfile(chosen); };
    profiles.downloadFreshProfile = [](QString) { return readyTask(std::optional<QString>()); };
    setup.profiles = profiles;
    setup.connectTimings.afterPrepare = std::chrono::milliseconds(1);
    setup.connectTimings.waitPoll = std::chrono::milliseconds(2);
    lease.endActive = [](QString, bool) { return readyTask(); };
    return setup;
}

// The screen's setup without the flag warm-up.
struct WithoutFlags final : HomeSetupScreen {
    explicit WithoutFlags(std::shared_ptr<HomeSetupScreen> real) : screen(std::move(real)) {}
    bool isMounted() const override { return screen->isMounted(); }
    void setLoadingServers(bool loading) override { screen->setLoadingServers(loading); }
    QCoro::Task<void> checkTapAdapterOnResume() override
    {
        return screen->checkTapAdapterOnResume();
    }
    QCoro::Task<void> connectToVpn(std::optional<VpnServer> preferredServer) override
    {
        return screen->connectToVpn(std::move(preferredServer));
    }
    void openServerPicker(bool focusSearch, bool openFavorites) override
    {
        screen->openServerPicker(focusSearch, openFavorites);
    }
    void handleError(const QString& label, const QString& error) override
    {
        screen->handleError(label, error);
    }
    QCoro::Task<void> precachePriorityFlags(QStringList, QString, std::optional<VpnServer>,
                                            QList<VpnServer>) override
    {
        return readyTask();
    }
    std::shared_ptr<HomeSetupScreen> screen;
};

// No sign-in check, no tunnel session and nothing to resume; the setup's end is noted.
struct AccountAtRest final : HomeSetupAccount {
    explicit AccountAtRest(bool& done) : setupDone(done) {}
    QCoro::Task<void> initializeAuth() override { return readyTask(); }
    void scheduleTunnelSessionMonitoring() override {}
    QCoro::Task<bool> hasUsableTunnelSession() override { return readyTask(false); }
    QCoro::Task<bool> canFetchServerConfig() override { return readyTask(false); }
    QCoro::Task<std::optional<ActionIntent>> peekIntent() override
    {
        setupDone = true;
        return readyTask(std::optional<ActionIntent>());
    }
    QCoro::Task<std::optional<ActionIntent>> takeIntent() override
    {
        return readyTask(std::optional<ActionIntent>());
    }
    bool& setupDone;
};

// The process's launch work without the cache, the lookups and the favourites.
struct LaunchWithoutLookups final : ProcessHomeLaunchServices {
    void applyCachedServerList() override {}
    QCoro::Task<void> restoreSelectedServerFromPrefs() override { return readyTask(); }
    bool hasAnySelection() override { return true; }
    std::optional<VpnConnectionState> vpnConnectionState() override
    {
        return VpnConnectionState::disconnected;
    }
    void requestLaunchLocationRefresh() override {}
    QCoro::Task<QStringList> favoriteServerIds() override { return readyTask(QStringList()); }
};

// What a home screen under test stands on: the real home state of a world of its own, a
// catalog double, a still sky, and the start's outside work (location lookups, sign-in
// checks, flags, the fleet load) replaced by nothing. Each test adds its own ways out.
struct HomeScreenStage {
    MainScreenDependencies dependencies(UnifiedVpnService& vpn, LocalizationHost& localization)
    {
        MainScreenDependencies d;
        d.localization = &localization;
        d.locks = &world.locks;
        d.loading = &world.loading;
        d.vpn = &vpn;
        d.stateProvider = &world.provider;
        d.bus = &world.bus;
        d.lifecycle = &lifecycle;
        d.switchStore = &world.switchStore;
        d.serverList = &world.serverList;
        d.frames = &world.scheduler;
        d.vpnStateStore = &world.vpnStore;
        d.authState = &authState;
        d.adjustBootstrap = [this](MainScreenBootstrapInput& input) {
            auto owned = std::make_unique<HomeCatalogDouble>(world.serverList);
            catalog = owned.get();
            input.catalog = std::move(owned);
            input.adjustLocation = [](LocationServices::Dependencies& deps) {
                deps.sleep = briefly;
                deps.lookup = [] { return readyTask(); };
                deps.lookupStream = nullptr;
                deps.serverById = [](const QString&) { return std::optional<VpnServer>(); };
                deps.selectedServer = [] { return std::optional<VpnServer>(); };
            };
        };
        d.adjustEvents = [](MainScreenEventCoordinator::Dependencies& deps) {
            deps.sleep = briefly;
        };
        d.adjustInitializer = [this](MainScreenInitializer::Dependencies& deps) {
            deps.screen = std::make_shared<WithoutFlags>(deps.screen);
            deps.account = std::make_shared<AccountAtRest>(setupDone);
            deps.launch = std::make_shared<LaunchWithoutLookups>();
        };
        d.adjustUi = [this](MainScreenUiSources& s) {
            s.jokeFetch = [] { return readyTask(QStringLiteral("A joke")); };
            s.eyeRandom = [] { return 0.5; };
            s.background.motion = &stillSky;
            s.header.hasFullAccount = [] { return false; };
            s.bottom.preferences = [] { return PreferencesStore::shared(); };
        };
        d.adjustPicker = [](ServerPickerSources& s) {
            s.favorites = nullptr;
            s.cachedServerList = {};
            s.fetchServerList = {};
            s.serverListStream = nullptr;
        };
        return d;
    }

    // Runs the home state's frame: what waits for it reaches the screen.
    void frame()
    {
        world.scheduler.beginFrame();
        world.scheduler.endFrame();
    }

    HomeWorld world;
    AppLifecycle lifecycle;
    ChangeNotifier authState;
    FixedMotionPreference stillSky{false};
    HomeCatalogDouble* catalog = nullptr;
    // The initial setup ran to its end.
    bool setupDone = false;
};

} // namespace velmo::test
