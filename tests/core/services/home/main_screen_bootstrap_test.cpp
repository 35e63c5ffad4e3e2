#include "core/services/home/main_screen_bootstrap.h"
#include "core/services/home/main_screen_lifecycle.h"

#include "core/services/vpn/unified_vpn_service.h"
#include "home_catalog_double.h"
#include "home_world.h"
#include "platform/json_file_preferences_store.h"
#include "support/fake_platform_vpn_service.h"
#include "support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

TEST(MainScreenBootstrap, UiUpdatesRunAfterTheFrameOnlyWhileShown)
{
    HomeWorld world;
    bool shown = true;
    int runs = 0;
    const auto schedule = MainScreenBootstrap::makeScheduleUiUpdate(
        [&shown] { return shown; }, world.scheduler, world.provider);

    const int before = world.notifications;
    schedule([&runs] { ++runs; });
    EXPECT_EQ(runs, 0);
    world.scheduler.beginFrame();
    world.scheduler.endFrame();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(world.notifications, before + 1);

    // Gone before the frame ends, or already gone: nothing runs.
    schedule([&runs] { ++runs; });
    shown = false;
    schedule([&runs] { ++runs; });
    world.scheduler.beginFrame();
    world.scheduler.endFrame();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(world.notifications, before + 1);
}

TEST(MainScreenBootstrap, RecoveryToATerminalStateEndsTheConnectPresentationAndTheSwitch)
{
    for (const char* stage : {"disconnected", "error", "denied", "connecting"}) {
        SCOPED_TRACE(stage);
        HomeWorld world;
        world.provider.beginConnectUiIntent(QStringLiteral("Switching"));
        world.provider.beginServerSwitch(QStringLiteral("de-1"));
        MainScreenBootstrap::onRecoveryRequestedState(world.provider, QString::fromLatin1(stage));
        const bool terminal = QString::fromLatin1(stage) != QStringLiteral("connecting");
        EXPECT_EQ(world.provider.connectUiIntent(), !terminal);
        EXPECT_EQ(world.provider.isServerSwitchInProgress(), !terminal);
    }
}

// Counts the pulse requests of the switching service.
struct PulseDouble final : PulseAnimationPort {
    void startPulseAnimation() override { ++starts; }
    void stopPulseAnimation() override { ++stops; }
    int starts = 0;
    int stops = 0;
};

TEST(MainScreenBootstrap, BuildsTheComponentsOverTheHomeStateAndEndsCleanly)
{
    using namespace std::chrono_literals;
    QTemporaryDir folder;
    PreferencesStore::setShared(JsonFilePreferencesStore::open(folder.filePath("prefs.json")));
    HomeWorld world;
    FakePlatformVpnService platform;
    UnifiedVpnService::Setup setup;
    setup.platform = &platform;
    setup.store = &world.vpnStore;
    setup.lifecycleTimings.syncInterval = 1h;
    setup.lifecycleTimings.steadySyncInterval = 1h;
    setup.controllerSetup.hooks.tapAdapterService = [] { return nullptr; };
    auto vpn = std::make_unique<UnifiedVpnService>(nullptr, world.locks, world.bus, setup);

    auto pulse = std::make_shared<PulseDouble>();
    QStringList stages;
    PulseAnimationPort* builtWith = nullptr;
    {
        MainScreenComponents components = MainScreenBootstrap::initialize({
            .locks = world.locks,
            .vpn = *vpn,
            .stateProvider = world.provider,
            .loading = world.loading,
            .l10n = {},
            .isMounted = [] { return true; },
            .isConnectedState = [](const QString& stage) { return stage == "connected"; },
            .navigateToSignIn = [] {},
            .saveSelectedServer = [](VpnServer) { return readyTask(); },
            .preloadConfigs = {},
            .makeVisuals =
                [&] {
                    return MainScreenVisuals{
                        pulse, [&stages](const QString& stage) { stages << stage; }, {}};
                },
            .makeUiBuilder = [&builtWith](PulseAnimationPort& port) -> std::shared_ptr<void> {
                builtWith = &port;
                return std::make_shared<int>(0);
            },
            .bus = &world.bus,
            .frames = &world.scheduler,
            .vpnStateStore = &world.vpnStore,
            .switchStore = &world.switchStore,
            .serverListStore = &world.serverList,
            .catalog = std::make_unique<HomeCatalogDouble>(world.serverList),
            .adjustLocation =
                [](LocationServices::Dependencies& deps) {
                    deps.lookup = [] { return readyTask(); };
                    deps.lookupStream = nullptr;
                    deps.serverById = [](const QString&) { return std::optional<VpnServer>(); };
                    deps.selectedServer = [] { return std::optional<VpnServer>(); };
                },
        });
        EXPECT_EQ(builtWith, pulse.get());
        EXPECT_NE(components.locationServices, nullptr);
        EXPECT_NE(components.serverCoordinator, nullptr);
        EXPECT_NE(components.switchingService, nullptr);
        EXPECT_NE(components.viewModel, nullptr);
        EXPECT_TRUE(components.uiBuilder);
        components.visuals.handleAnimationStateChange(QStringLiteral("connecting"));
        EXPECT_EQ(stages, QStringList{QStringLiteral("connecting")});
    }
    runTask(vpn->dispose());
    vpn.reset();
    PreferencesStore::setShared(nullptr);
}

TEST(MainScreenLifecycleBinding, ResumesFromTheTrayAndPausesWhenInactiveUntilGone)
{
    AppLifecycle lifecycle;
    QStringList calls;
    {
        MainScreenLifecycleBinding binding(
            lifecycle, [&calls] { calls << QStringLiteral("resumed"); },
            [&calls] { calls << QStringLiteral("paused"); });
        lifecycle.setResumed(false);
        lifecycle.raiseResumed();
        lifecycle.setResumed(true);
        EXPECT_EQ(calls, (QStringList{QStringLiteral("paused"), QStringLiteral("resumed")}));
    }
    lifecycle.setResumed(false);
    lifecycle.raiseResumed();
    EXPECT_EQ(calls.size(), 2);
}

} // namespace
} // namespace velmo::test
