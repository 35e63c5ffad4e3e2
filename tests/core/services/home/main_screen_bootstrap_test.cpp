#include "core/services/home/main_screen_bootstrap.h"

#include "home_world.h"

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

} // namespace
} // namespace velmo::test
