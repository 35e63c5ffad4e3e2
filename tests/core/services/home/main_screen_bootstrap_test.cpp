/*
 * Tests for the home screen's bootstrap and its lifecycle binding. They cover UI updates scheduled
 * through the frame scheduler and gated on the screen being shown, and recovery to a requested
 * stage clearing the connect presentation and the server switch. They also check that the
 * assembled components are built over the home state, and that a switch started from the screen
 * finishes on the collaborators it kept after those components are destroyed. BootstrapBed pairs a
 * HomeWorld with a real UnifiedVpnService over a fake platform and builds the bootstrap input a
 * screen would pass.
 */
#include "core/services/home/main_screen_bootstrap.h"
#include "core/services/home/main_screen_lifecycle.h"

#include "core/managers/gated_tasks.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/utils/uncaught_errors.h"
#include "home_catalog_double.h"
#include "home_world.h"
#include "platform/json_file_preferences_store.h"
#include "support/fake_platform_vpn_service.h"
#include "support/quiet_vpn_setup.h"
#include "support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

// A scheduled update runs only once the frame ends, not when it is scheduled. It runs only if the
// shown predicate still holds then, and each run raises world.notifications by exactly one.
TEST(MainScreenBootstrap, UiUpdatesRunAfterTheFrameOnlyWhileShown)
{
    HomeWorld world;
    bool shown = true;
    int runs = 0;
    const auto schedule = MainScreenBootstrap::makeScheduleUiUpdate(
        [&shown] { return shown; }, world.scheduler, world.provider);

    // Taken as a baseline so the count checks only what these scheduled updates add.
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
    // Two updates are queued here: one while still shown and one after hiding. Neither runs, so
    // runs stays at 1 and notifications stays at before + 1, because the shown check is made again
    // when the frame ends.
    schedule([&runs] { ++runs; });
    world.scheduler.beginFrame();
    world.scheduler.endFrame();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(world.notifications, before + 1);
}

TEST(MainScreenBootstrap, RecoveryToATerminalStateEndsTheConnectPresentationAndTheSwitch)
{
    // For the three terminal stages both flags are cleared; "connecting" is the one stage that
    // leaves them set.
    for (const char* stage : {"disconnected", "error", "denied", "connecting"}) {
        SCOPED_TRACE(stage);
        HomeWorld world;
        // Both the intent and the switch are set first, so the checks below can see whether
        // recovery clears each one.
        world.provider.beginConnectUiIntent(QStringLiteral("Switching"));
        world.provider.beginServerSwitch(QStringLiteral("de-1"));
        MainScreenBootstrap::onRecoveryRequestedState(world.provider, QString::fromLatin1(stage));
        // For example "error" gives terminal == true, so both flags must read false after
        // recovery.
        const bool terminal = QString::fromLatin1(stage) != QStringLiteral("connecting");
        EXPECT_EQ(world.provider.connectUiIntent(), !terminal);
        EXPECT_EQ(world.provider.isServerSwitchInProgress(), !terminal);
    }
}

// Counts the pulse requests of the switching service.
struct PulseDouble final : PulseAnimationPort {
    void startPulseAnimation() override { ++starts; }
    void stopPulseAnimation() override { ++stops; }
    // The switch test expects exactly one start and one stop after the switch ends.
    int starts = 0;
    int stops = 0;
};

// The home's state over a fake engine, with the input a screen would give the bootstrap.
struct BootstrapBed {
    // Runs after all members are built, so the temporary folder already exists for prefs.json. The
    // VPN service is built over the world's locks, bus and VPN store and the fake platform.
    BootstrapBed()
    {
        PreferencesStore::setShared(JsonFilePreferencesStore::open(folder.filePath("prefs.json")));
        vpn = std::make_unique<UnifiedVpnService>(nullptr, world.locks, world.bus,
                                                  quietVpnSetup(platform, world.vpnStore));
    }
    ~BootstrapBed()
    {
        // The body runs before members are destroyed, so the service is disposed and awaited while
        // world and platform are still alive. The shared store is cleared last.
        runTask(vpn->dispose());
        vpn.reset();
        PreferencesStore::setShared(nullptr);
    }

    // Fills every input from the bed: the screen always counts as mounted, only "connected" counts
    // as a connected stage, and sign-in navigation does nothing. The caller supplies the server
    // save and the stage callback.
    MainScreenBootstrapInput input(std::function<QCoro::Task<void>(VpnServer)> save,
                                   std::function<void(const QString&)> stageChanged)
    {
        return {
            .locks = world.locks,
            .vpn = *vpn,
            .stateProvider = world.provider,
            .loading = world.loading,
            .l10n = {},
            .isMounted = [] { return true; },
            .isConnectedState = [](const QString& stage) { return stage == "connected"; },
            .navigateToSignIn = [] {},
            .saveSelectedServer = std::move(save),
            .preloadConfigs = {},
            .makeVisuals =
                [pulse = pulse, stageChanged = std::move(stageChanged)] {
                    // Hands the bed's own pulse into the visuals, so the counts the tests read are
                    // the ones the switching service drives.
                    return MainScreenVisuals{pulse, stageChanged, {}};
                },
            .bus = &world.bus,
            .frames = &world.scheduler,
            .vpnStateStore = &world.vpnStore,
            .switchStore = &world.switchStore,
            .serverListStore = &world.serverList,
            .catalog = std::make_unique<HomeCatalogDouble>(world.serverList),
            .adjustLocation =
                [](LocationServices::Dependencies& deps) {
                    // Location lookups finish at once with no stream, and they find neither a
                    // server by id nor a selected server.
                    deps.lookup = [] { return readyTask(); };
                    deps.lookupStream = nullptr;
                    deps.serverById = [](const QString&) { return std::optional<VpnServer>(); };
                    deps.selectedServer = [] { return std::optional<VpnServer>(); };
                },
        };
    }

    QTemporaryDir folder;
    HomeWorld world;
    FakePlatformVpnService platform;
    std::unique_ptr<UnifiedVpnService> vpn;
    // Shared between the bed and every visuals object the input makes, so it outlives the
    // components.
    std::shared_ptr<PulseDouble> pulse = std::make_shared<PulseDouble>();
};

TEST(MainScreenBootstrap, BuildsTheComponentsOverTheHomeStateAndEndsCleanly)
{
    BootstrapBed bed;
    QStringList stages;
    PulseAnimationPort* builtWith = nullptr;
    {
        MainScreenBootstrapInput input =
            bed.input([](VpnServer) { return readyTask(); },
                      [&stages](const QString& stage) { stages << stage; });
        // Records the port it was given, so the test can check the builder got the bed's pulse.
        input.makeUiBuilder = [&builtWith](PulseAnimationPort& port) -> std::shared_ptr<void> {
            builtWith = &port;
            return std::make_shared<int>(0);
        };
        MainScreenComponents components = MainScreenBootstrap::initialize(std::move(input));
        EXPECT_EQ(builtWith, bed.pulse.get());
        EXPECT_NE(components.locationServices, nullptr);
        EXPECT_NE(components.serverCoordinator, nullptr);
        EXPECT_NE(components.switchingService, nullptr);
        EXPECT_NE(components.viewModel, nullptr);
        EXPECT_TRUE(components.uiBuilder);
        // Trace: the visuals forward "connecting" to the stage callback, so stages becomes exactly
        // ["connecting"].
        components.visuals.handleAnimationStateChange(QStringLiteral("connecting"));
        EXPECT_EQ(stages, QStringList{QStringLiteral("connecting")});
    }
}

// Sign-out or the update gate may replace the home screen while a switch waits (up to about
// a minute); the switch then finishes on what it holds, never on what the screen freed.
TEST(MainScreenBootstrap, ASwitchUnderWayOutlivesTheScreenThatStartedIt)
{
    BootstrapBed bed;
    // Holds the save coroutine open, so the switch is still waiting when the components go out of
    // scope.
    Gate saving;
    QStringList saved;
    QStringList recovered;
    VpnServer target;
    target.id = QStringLiteral("de-2");
    target.name = QStringLiteral("Frankfurt 2");
    target.isActive = true;
    // Declared outside the scope, so the switch's outcome can still be awaited after the
    // components are destroyed.
    Completer<void> switching;
    {
        MainScreenBootstrapInput input = bed.input(
            [&saved, &saving](VpnServer server) -> QCoro::Task<void> {
                saved << server.id;
                co_await saving.wait();
            },
            [](const QString&) {});
        // Records each recovered failure as "id: description", for the checks after the scope.
        input.switchParts.later.recoverFailure =
            [&recovered](VpnServer failed, std::exception_ptr error) -> QCoro::Task<void> {
            recovered << failed.id + QStringLiteral(": ") + describeException(error);
            co_return;
        };
        MainScreenComponents components = MainScreenBootstrap::initialize(std::move(input));
        // The tunnel is down: the pick becomes a first connect, which waits on the save.
        switching = launch(components.switchingService->switchToServer(target));
        ASSERT_TRUE(waitUntil([&saved] { return !saved.isEmpty(); }));
        // A connect of the user's own is under way meanwhile, so the switch's connect steps
        // aside instead of reaching the service.
        bed.world.held.hold(VpnLockOperations::connectVpn);
    }

    // Opened only after the components are destroyed: the save finishes and the switch goes on
    // with nothing of the screen left.
    saving.open();
    ASSERT_TRUE(waitUntil([&switching] { return switching.isCompleted(); }));
    // Exactly one recovery for de-2, and its message carries the refusal caused by the held
    // connect lock.
    ASSERT_EQ(recovered.size(), 1);
    EXPECT_TRUE(recovered[0].startsWith("de-2: ")) << recovered[0].toStdString();
    EXPECT_TRUE(recovered[0].contains("Connection already in progress"))
        << recovered[0].toStdString();
    // The switch's feedback ran and ended on the collaborators it kept.
    EXPECT_EQ(bed.pulse->starts, 1);
    EXPECT_EQ(bed.pulse->stops, 1);
    // The connection loading flag set during the switch is cleared again.
    EXPECT_FALSE(bed.world.loading.isLoading(LoadingStateManager::connectionKey));
}

// Going inactive, raising resumed and becoming resumed again yield exactly one "paused" then one
// "resumed". Once the binding is destroyed, the same events add no calls.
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
