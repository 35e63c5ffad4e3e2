/*
 * Tests the desktop window service over a fake window manager that records each call in a journal
 * and can fail or hold named operations, with a fake clock driving the timing rules. A pass of
 * fixed-size constraints appears as the six journal entries of kFullPass, so tests compare journal
 * slices against it. For the close path, startTray builds a tray service over a fake tray and
 * records its exit steps and exit code; without it, the service's tray lookup returns null.
 */
#include "core/services/desktop/desktop_window_service.h"
#include "core/services/desktop/system_tray_service.h"
#include "core/services/desktop/tray_vpn_control.h"
#include "core/state/vpn_connection_state_store.h"
#include "platform/app_lifecycle.h"
#include "support/capture.h"
#include "support/fake_clock.h"
#include "support/fake_system_tray.h"
#include "support/fake_window_manager.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// One complete constraints pass, in journal order, ending with the query of whether the window is
// maximised.
const QStringList kFullPass = {"setTitleBarHidden",      "setResizable 0",
                               "setMinimumSize 420x842", "setMaximumSize 420x842",
                               "setSize 420x842",        "isMaximized"};

// The window service over a fake window and, where a test wants one, a tray service over a
// fake tray.
class DesktopWindowServiceTest : public ::testing::Test {
protected:
    void startTray(bool available)
    {
        tray.available = available;
        SystemTrayService::Setup setup;
        setup.isSwitchingServer = [] { return false; };
        // The tray service gets back the window service under test.
        setup.window = [this] { return &service; };
        // The tray's Exit, without a VPN service or registry behind it.
        setup.vpn = []() -> TrayVpnControl& { throw std::runtime_error("no VPN service"); };
        setup.endSessionLease = [this](QString reason) -> QCoro::Task<void> {
            // Steps are recorded in call order, so the exit test can check that the lease ends
            // before disposal.
            exitSteps << "end lease " + reason;
            co_return;
        };
        setup.disposeServices = [this]() -> QCoro::Task<void> {
            exitSteps << "dispose";
            co_return;
        };
        setup.exitProcess = [this](int code) { exitCode = code; };
        trayService = std::make_unique<SystemTrayService>(tray, windows, store, std::move(setup));
        // Errors are swallowed; with no tray available the service can end up uninitialised, which
        // the no-tray test asserts.
        try {
            runTask(trayService->initialize());
        } catch (...) {
        }
    }

    test::FakeClock clock;
    test::FakeWindowManager windows;
    test::FakeSystemTray tray;
    VpnConnectionStateStore store;
    QStringList exitSteps;
    std::optional<int> exitCode;
    std::unique_ptr<SystemTrayService> trayService;
    // Declared after the members it uses; its tray lookup returns null until startTray has run.
    DesktopWindowService service{windows, [this] { return trayService.get(); }, clock};
};

TEST_F(DesktopWindowServiceTest, InitialisationPreventsCloseListensOnceAndIsHealthy)
{
    // Health is unknown before initialisation and again after disposal.
    EXPECT_EQ(runTask(service.checkHealth()), ServiceHealth::unknown);
    runTask(service.initialize());
    // A second initialisation adds nothing: one setPreventClose and one listener remain.
    runTask(service.initialize());
    EXPECT_TRUE(windows.preventClose);
    EXPECT_EQ(windows.journal.count("setPreventClose 1"), 1);
    EXPECT_EQ(windows.listeners.size(), 1u);
    EXPECT_EQ(runTask(service.checkHealth()), ServiceHealth::healthy);

    runTask(service.dispose());
    EXPECT_TRUE(windows.listeners.empty());
    EXPECT_EQ(runTask(service.checkHealth()), ServiceHealth::unknown);
}

TEST_F(DesktopWindowServiceTest, FailedInitialisationLeavesClosingUnpreventedAndIsLogged)
{
    // Making setPreventClose fail makes initialisation throw, log the failure and install no
    // listener.
    windows.failing << "setPreventClose";
    test::LogCapture log;
    EXPECT_ANY_THROW(runTask(service.initialize()));
    EXPECT_FALSE(windows.preventClose);
    EXPECT_TRUE(windows.listeners.empty());
    EXPECT_TRUE(log.contains("Failed to initialize DesktopWindowService: setPreventClose refused"));
}

TEST_F(DesktopWindowServiceTest, MaximiseRequestEndsUnmaximisedAtTheFixedSize)
{
    runTask(service.initialize());
    // After the maximise request, the service unmaximises and then runs a full pass.
    windows.requestMaximize();
    ASSERT_TRUE(test::waitUntil([&] { return windows.journal.contains("setSize 420x842"); }));
    test::drainEvents();
    EXPECT_FALSE(windows.maximized);
    EXPECT_EQ(windows.size, QSize(420, 842));
    // The six entries after unmaximize must be exactly one pass.
    EXPECT_EQ(windows.journal.mid(windows.journal.indexOf("unmaximize") + 1).mid(0, 6), kFullPass);
}

TEST_F(DesktopWindowServiceTest, ResizeRightAfterAPassIsItsOwnAndALaterOneIsUndone)
{
    // Before any pass has succeeded every resize starts one.
    windows.failing << "setSize";
    // With setSize failing, no pass completes, so each of these calls runs a pass of its own.
    runTask(service.handleWindowResize());
    runTask(service.handleWindowResize());
    EXPECT_EQ(windows.journal.count("setTitleBarHidden"), 2);

    windows.failing.clear();
    windows.journal.clear();
    runTask(service.handleWindowResize());
    EXPECT_EQ(windows.journal, kFullPass);

    // Within 299 ms of a successful pass, a resize is taken as that pass's own and ignored.
    clock.advance(299ms);
    runTask(service.handleWindowResize());
    EXPECT_EQ(windows.journal.count("setTitleBarHidden"), 1);

    // At 300 ms the resize counts as the user's and is undone by a new pass.
    clock.advance(1ms);
    runTask(service.handleWindowResize());
    EXPECT_EQ(windows.journal.count("setTitleBarHidden"), 2);
}

TEST_F(DesktopWindowServiceTest, PassDuringAPassIsDroppedAndAFailedPassStillEnds)
{
    // setResizable is held until the gate opens and then fails.
    windows.heldOperation = "setResizable";
    windows.failing << "setResizable";
    test::LogCapture log;
    auto running = test::launch(service.applyFixedWindowConstraints());
    // The second call finds a pass running and returns without starting one.
    runTask(service.applyFixedWindowConstraints());
    EXPECT_EQ(windows.journal.count("setTitleBarHidden"), 1);

    windows.gate.complete();
    // Once the gate opens, the held pass is awaited to its end, and its failure is logged.
    runTask(test::outcomeOf(running));
    EXPECT_TRUE(log.contains("Failed to apply window constraints: setResizable refused"));

    // The flag is clear and no pass counts as done: the next resize runs a whole pass.
    windows.failing.clear();
    windows.heldOperation.clear();
    windows.journal.clear();
    runTask(service.handleWindowResize());
    EXPECT_EQ(windows.journal, kFullPass);
}

TEST_F(DesktopWindowServiceTest, CloseHidesToTheTrayAndTheProcessGoesOn)
{
    startTray(true);
    runTask(service.initialize());
    windows.visible = true;
    test::LogCapture log;
    // With a working tray, close hides the window and drops it from the taskbar instead of
    // destroying it.
    windows.requestClose();
    ASSERT_TRUE(test::waitUntil([&] { return log.contains("Window minimized to tray"); }));
    EXPECT_FALSE(windows.visible);
    EXPECT_TRUE(windows.skipTaskbar);
    EXPECT_FALSE(windows.journal.contains("destroy"));
    EXPECT_TRUE(log.contains("Intercepting window close; minimizing to tray"));
    EXPECT_TRUE(log.contains("Tray notification: VelmoVPN - Application minimized to system tray. "
                             "Click the tray icon to restore."));
}

TEST_F(DesktopWindowServiceTest, WithoutATrayCloseRunsTheTraysExit)
{
    // The fake tray is unavailable, so the tray service stays uninitialised.
    startTray(false);
    ASSERT_FALSE(trayService->isInitialized());
    runTask(service.initialize());
    windows.visible = true;
    test::LogCapture log;
    windows.requestClose();
    ASSERT_TRUE(test::waitUntil([&] { return exitCode.has_value(); }));
    EXPECT_EQ(*exitCode, 0);
    // Close falls through to the tray's Exit: the lease ends with reason system_tray_exit,
    // services are disposed, and the process exits with code 0.
    EXPECT_EQ(exitSteps, (QStringList{"end lease system_tray_exit", "dispose"}));
    EXPECT_TRUE(windows.journal.contains("destroy"));
    EXPECT_FALSE(windows.journal.contains("hide"));
    EXPECT_FALSE(windows.minimized);
    EXPECT_TRUE(log.contains("Intercepting window close; no system tray, exiting"));
}

TEST_F(DesktopWindowServiceTest, WithoutATrayServiceCloseMinimisesSoTheWindowStaysReachable)
{
    // No tray service exists here, so close minimises the window and neither hides nor destroys
    // it.
    runTask(service.initialize());
    windows.visible = true;
    runTask(service.handleWindowClose());
    EXPECT_TRUE(windows.visible);
    EXPECT_TRUE(windows.minimized);
    EXPECT_FALSE(windows.journal.contains("hide"));
    EXPECT_FALSE(windows.journal.contains("destroy"));
}

TEST_F(DesktopWindowServiceTest, ShowFromTrayRestoresBringsTheTaskbarEntryBackAndResizes)
{
    // Starts minimised, off the taskbar and at the wrong size.
    windows.minimized = true;
    windows.skipTaskbar = true;
    windows.size = QSize(300, 300);
    int resumed = 0;
    const auto listener = AppLifecycle::instance().addResumedListener([&] { ++resumed; });
    runTask(service.showMainWindowFromTray());
    AppLifecycle::instance().removeResumedListener(listener);
    // Screens hear that the application is in use again.
    EXPECT_EQ(resumed, 1);
    EXPECT_FALSE(windows.minimized);
    EXPECT_TRUE(windows.visible);
    EXPECT_FALSE(windows.skipTaskbar);
    // A full pass has restored the fixed size.
    EXPECT_EQ(windows.size, QSize(420, 842));
    // The window is shown and focused before it returns to the taskbar.
    EXPECT_EQ(windows.journal.mid(0, 3), (QStringList{"show", "focus", "setSkipTaskbar 0"}));

    // A failure ends it quietly.
    windows.failing << "show";
    EXPECT_NO_THROW(runTask(service.showMainWindowFromTray()));
}

} // namespace
} // namespace velmo
