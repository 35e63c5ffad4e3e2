/*
 * Tests the system tray service against a fake tray and window manager, a real connection state
 * store that drives the menu's status line, and setup callbacks that write the exit steps into one
 * shared journal. Most tests start the service through initialize(). They then commit store states
 * and wait for the tray to follow, send tray events, or call exitApplication(). Exit tests compare
 * the journal against the expected order of lease end, disconnect, disposal and process exit.
 * Fixture flags make chosen steps throw, so the tests can check that an exit keeps going past
 * failures.
 */
#include "core/services/desktop/desktop_window_service.h"
#include "core/services/desktop/system_tray_service.h"
#include "core/services/desktop/tray_vpn_control.h"
#include "core/state/vpn_connection_state_store.h"
#include "support/capture.h"
#include "support/fake_clock.h"
#include "support/fake_system_tray.h"
#include "support/fake_window_manager.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmo {
namespace {

using test::runTask;

// The VPN control the tray reads at exit. It answers from its public fields, throws on request,
// and writes each disconnect with its force flag and origin into the shared journal, so its place
// among the exit steps can be checked.
class FakeTrayVpn : public TrayVpnControl {
public:
    explicit FakeTrayVpn(QStringList& journal) : m_journal(journal) {}

    bool actuallyConnected = false;
    bool failConnectedCheck = false;
    bool failDisconnect = false;
    VpnConnectionState state = VpnConnectionState::disconnected;
    bool connecting = false;

    // Throws instead of answering while failConnectedCheck is set; the menu-exit case uses this to
    // make the connected check fail.
    QCoro::Task<bool> isActuallyConnected() override
    {
        if (failConnectedCheck)
            throw std::runtime_error("platform unreachable");
        co_return actuallyConnected;
    }
    VpnConnectionState connectionState() const override { return state; }
    bool isConnecting() const override { return connecting; }
    QCoro::Task<void> disconnectVpn(bool force, QString origin) override
    {
        // Recorded before the possible throw, so a failing disconnect still shows in the journal;
        // the tests expect force=1 for a forced disconnect.
        m_journal << QStringLiteral("disconnect force=%1 %2").arg(force).arg(origin);
        if (failDisconnect)
            throw std::runtime_error("disconnect failed");
        co_return;
    }

private:
    // Refers to the fixture's exitJournal, so this fake must not outlive the fixture that owns the
    // journal.
    QStringList& m_journal;
};

// The tray service over a fake tray, a fake window, a real state store and a scripted exit.
class SystemTrayServiceTest : public ::testing::Test {
protected:
    // Wires each dependency of the service to fixture state. The VPN getter throws while
    // registryReady is false, and the switch check throws while lockUnreachable is set. Lease end
    // and disposal log to exitJournal, and disposal then waits on disposeGate. exitProcess only
    // logs the code, so the test process keeps running.
    SystemTrayService::Setup setup()
    {
        return {
            .vpn = [this]() -> TrayVpnControl& {
                // Stands for a service registry not built yet; exit must then skip the disconnect
                // but still carry on.
                if (!registryReady)
                    throw std::runtime_error("Service registry not initialized");
                return vpn;
            },
            .isSwitchingServer =
                [this] {
                    if (lockUnreachable)
                        throw std::runtime_error("no lock service");
                    return switching;
                },
            .endSessionLease = [this](QString reason) -> QCoro::Task<void> {
                // Logged before the possible throw, so a failed lease end still shows as the first
                // exit step.
                exitJournal << "end lease " + reason;
                if (failLeaseEnd)
                    throw std::runtime_error("lease end failed");
                co_return;
            },
            .disposeServices = [this]() -> QCoro::Task<void> {
                exitJournal << "dispose";
                // Passes at once with the default, already completed gate; a test that swaps in an
                // open gate holds disposal here so it can start a second exit midway.
                co_await disposeGate.wait();
            },
            .exitProcess = [this](int code) { exitJournal << QStringLiteral("exit %1").arg(code); },
            .window = [this] { return &windowService; }};
    }
    void start() { runTask(service.initialize()); }
    // The status entry is the third menu line, after the show item and a separator; value() gives
    // an empty string when the menu has fewer lines.
    QString statusLine() const { return tray.menuLines().value(2); }

    QStringList exitJournal;
    // Declared after exitJournal, which it references, because members are built in declaration
    // order.
    FakeTrayVpn vpn{exitJournal};
    bool registryReady = true;
    bool failLeaseEnd = false;
    // Starts completed, so disposal normally does not wait; AnExitWhileOneRunsDoesNothing assigns
    // a fresh one to hold disposal open until it completes it.
    Completer<void> disposeGate = [] {
        Completer<void> open;
        open.complete();
        return open;
    }();
    bool switching = false;
    bool lockUnreachable = false;
    test::FakeClock clock;
    test::FakeWindowManager windows;
    test::FakeSystemTray tray;
    // A real store, so commits reach the service through the store's own notifications rather than
    // through direct calls.
    VpnConnectionStateStore store;
    DesktopWindowService windowService{windows, [] { return nullptr; }, clock};
    // Declared last, so every member it takes is built first; setup() captures this and reads
    // fixture state only when a callback runs.
    SystemTrayService service{tray, windows, store, setup()};
};

// A state committed before initialize() must already show in the first menu built, and a started
// service reports healthy.
TEST_F(SystemTrayServiceTest, StartsWithTheStoresStateInTheMenu)
{
    store.commit(VpnConnectionState::connected, "connecting", "connected");
    test::LogCapture log;
    start();
    // Creating the icon is the first call the tray records.
    EXPECT_EQ(tray.journal.value(0), "create VelmoVPN :/assets/tray/app_icon.png");
    EXPECT_EQ(tray.menuLines(),
              (QStringList{"Show VelmoVPN", "-", "[VPN Status: Connected]", "-", "Exit"}));
    EXPECT_EQ(tray.toolTip, "");
    EXPECT_TRUE(log.contains("System tray updated to connected"));
    EXPECT_EQ(runTask(service.checkHealth()), ServiceHealth::healthy);
}

// statusFor maps a connection state plus the switching flag to a status word: during a switch,
// disconnecting, disconnected, paused and unknown all read as connecting, while connected and
// error keep their own word. statusText turns a word into the menu text; upper-case CONNECTED also
// gives Connected, and error shows the same text as disconnected.
TEST_F(SystemTrayServiceTest, StatusWordsAndLabels)
{
    using S = VpnConnectionState;
    struct Case {
        S state;
        const char* idle;
        const char* switching;
    };
    const Case cases[] = {
        {S::preparing, "connecting", "connecting"},
        {S::waitingConnection, "connecting", "connecting"},
        {S::connecting, "connecting", "connecting"},
        {S::authenticating, "connecting", "connecting"},
        {S::connected, "connected", "connected"},
        {S::disconnecting, "disconnecting", "connecting"},
        {S::error, "error", "error"},
        {S::disconnected, "disconnected", "connecting"},
        {S::paused, "disconnected", "connecting"},
        {S::unknown, "disconnected", "connecting"},
    };
    for (const Case& c : cases) {
        // The state's integer value is printed on a failure to identify the row.
        EXPECT_EQ(SystemTrayService::statusFor(c.state, false), c.idle) << int(c.state);
        EXPECT_EQ(SystemTrayService::statusFor(c.state, true), c.switching) << int(c.state);
    }
    EXPECT_EQ(SystemTrayService::statusText("CONNECTED"), "Connected");
    EXPECT_EQ(SystemTrayService::statusText("connecting"), "Connecting...");
    EXPECT_EQ(SystemTrayService::statusText("disconnecting"), "Disconnecting...");
    EXPECT_EQ(SystemTrayService::statusText("error"), "Disconnected");
    EXPECT_EQ(SystemTrayService::statusText("disconnected"), "Disconnected");
}

// After start, each commit reaches the tray asynchronously, which is why every step waits.
TEST_F(SystemTrayServiceTest, FollowsTheStoreAndSwitchingReadsAsConnecting)
{
    start();
    test::LogCapture log;
    store.commit(VpnConnectionState::error, "connecting", "error");
    ASSERT_TRUE(test::waitUntil([&] { return log.contains("System tray updated to error"); }));
    // An error state appears in the menu as Disconnected.
    EXPECT_EQ(statusLine(), "[VPN Status: Disconnected]");

    // The old tunnel goes down during a server switch.
    switching = true;
    store.commit(VpnConnectionState::disconnecting, "connected", "disconnecting");
    ASSERT_TRUE(test::waitUntil([&] { return service.status() == "connecting"; }));
    // Queued events are drained so the menu reflects the new word before its line is read.
    test::drainEvents();
    EXPECT_EQ(statusLine(), "[VPN Status: Connecting...]");

    // An unreachable lock service counts as no switch.
    lockUnreachable = true;
    // With the switch check throwing, disconnected reads as disconnected rather than connecting.
    store.commit(VpnConnectionState::disconnected, "disconnecting", "disconnected");
    ASSERT_TRUE(test::waitUntil([&] { return service.status() == "disconnected"; }));
}

// A store notification or a direct update carrying the word already shown neither sets a new
// context menu nor logs an update.
TEST_F(SystemTrayServiceTest, AnUnchangedWordRebuildsNothing)
{
    start();
    // Counted after start, so only later rebuilds could change the count.
    const int menus = int(tray.journal.count("setContextMenu"));
    test::LogCapture log;
    // Another stage with the same connection state: the store notifies, the word is the same.
    store.commit(VpnConnectionState::disconnected, "disconnected", "idle");
    test::drainEvents();
    // A direct call with the same word must also be a no-op.
    runTask(service.updateVpnState("disconnected"));
    EXPECT_EQ(tray.journal.count("setContextMenu"), menus);
    EXPECT_TRUE(log.messages().filter("System tray updated").isEmpty());
}

// When the tray refuses setImage, the service logs the failure but status() still holds the new
// word.
TEST_F(SystemTrayServiceTest, AFailedUpdateIsLoggedAndKeepsTheNewWord)
{
    start();
    tray.failing << "setImage";
    test::LogCapture log;
    runTask(service.updateVpnState("connected"));
    EXPECT_EQ(service.status(), "connected");
    EXPECT_TRUE(log.contains("Failed to update system tray: setImage refused"));
}

// A click on a visible window hides it and takes it off the taskbar. A click on a hidden window
// shows it, returns it to the taskbar, resizes it from 100x100 to 420x842 and focuses it. A
// right-click pops up the menu, and the Show item behaves like a click.
TEST_F(SystemTrayServiceTest, ClicksToggleTheWindowAndRightClickOpensTheMenu)
{
    start();
    windows.visible = true;
    runTask(service.handleTrayEvent("click"));
    EXPECT_FALSE(windows.visible);
    EXPECT_TRUE(windows.skipTaskbar);

    windows.size = QSize(100, 100);
    runTask(service.handleTrayEvent("click"));
    EXPECT_TRUE(windows.visible);
    EXPECT_FALSE(windows.skipTaskbar);
    EXPECT_EQ(windows.size, QSize(420, 842));
    EXPECT_TRUE(windows.journal.contains("focus"));

    runTask(service.handleTrayEvent("right-click"));
    runTask(service.handleTrayEvent("double-click"));
    // Only the right-click popped up the menu; the double-click added no popup.
    EXPECT_EQ(tray.journal.count("popUpContextMenu"), 1);

    // The menu's Show goes the same way.
    windows.visible = false;
    // The menu choice is handled asynchronously, hence the wait.
    tray.choose("Show VelmoVPN");
    ASSERT_TRUE(test::waitUntil([&] { return windows.visible; }));
}

// Any one of three signs makes exit force a disconnect with origin system_tray_exit, placed
// between lease end and disposal: the platform reports connected, the runtime state is connected,
// or a connect is in progress. With none of them, no disconnect is logged. Every row ends with the
// window destroyed.
TEST_F(SystemTrayServiceTest, ExitDisconnectsALiveTunnelBeforeTheServicesGo)
{
    struct Case {
        const char* name;
        bool actuallyConnected;
        VpnConnectionState state;
        bool connecting;
        bool disconnects;
    };
    const Case cases[] = {
        {"platform says connected", true, VpnConnectionState::disconnected, false, true},
        {"runtime says connected", false, VpnConnectionState::connected, false, true},
        {"connect in progress", false, VpnConnectionState::connecting, true, true},
        {"no tunnel", false, VpnConnectionState::disconnected, false, false},
    };
    for (const Case& c : cases) {
        // One service exits once per row, so each row also shows that a finished exit does not
        // block the next; clearing the journal keeps the rows apart.
        exitJournal.clear();
        vpn.actuallyConnected = c.actuallyConnected;
        vpn.state = c.state;
        vpn.connecting = c.connecting;
        runTask(service.exitApplication());
        QStringList expected{"end lease system_tray_exit", "dispose", "exit 0"};
        // Inserted at index 1, right after the lease end.
        if (c.disconnects)
            expected.insert(1, "disconnect force=1 system_tray_exit");
        EXPECT_EQ(exitJournal, expected) << c.name;
        EXPECT_EQ(windows.journal.last(), "destroy") << c.name;
    }
}

// Exit keeps going past each failure shown here. A missing registry skips only the disconnect. A
// failing lease end, a failing disconnect and a failing window destroy still reach dispose and
// exit 0. From the menu, a throwing connected check counts as no tunnel.
TEST_F(SystemTrayServiceTest, ExitNeverStopsHalfWay)
{
    // No registry yet: no disconnect, still disposes, destroys and exits.
    registryReady = false;
    runTask(service.exitApplication());
    EXPECT_EQ(exitJournal, (QStringList{"end lease system_tray_exit", "dispose", "exit 0"}));
    EXPECT_TRUE(windows.journal.contains("destroy"));

    registryReady = true;
    vpn.actuallyConnected = true;
    vpn.failDisconnect = true;
    failLeaseEnd = true;
    // The window destroy throws as well, yet the journal still reaches exit 0.
    windows.failing << "destroy";
    exitJournal.clear();
    runTask(service.exitApplication());
    EXPECT_EQ(exitJournal,
              (QStringList{"end lease system_tray_exit", "disconnect force=1 system_tray_exit",
                           "dispose", "exit 0"}));

    // From the menu.
    start();
    exitJournal.clear();
    vpn.failDisconnect = false;
    // actuallyConnected is still true, but because the check throws, no disconnect is logged.
    vpn.failConnectedCheck = true;
    tray.choose("Exit");
    ASSERT_TRUE(test::waitUntil([&] { return exitJournal.contains("exit 0"); }));
    EXPECT_EQ(exitJournal, (QStringList{"end lease system_tray_exit", "dispose", "exit 0"}));
}

// A second exitApplication() while the first is held in disposal returns without adding any step,
// so the journal shows a single run.
TEST_F(SystemTrayServiceTest, AnExitWhileOneRunsDoesNothing)
{
    // The menu's Exit and a termination signal at once.
    vpn.actuallyConnected = true;
    // An open gate holds the first exit inside disposal.
    disposeGate = {};
    const auto first = test::launch(service.exitApplication());
    ASSERT_TRUE(test::waitUntil([&] { return exitJournal.contains("dispose"); }));
    // Must return at once: runTask finishes while the gate is still closed, so this call never
    // reaches disposal.
    runTask(service.exitApplication());
    disposeGate.complete();
    runTask(test::outcomeOf(first));
    EXPECT_EQ(exitJournal,
              (QStringList{"end lease system_tray_exit", "disconnect force=1 system_tray_exit",
                           "dispose", "exit 0"}));
}

// Without a tray, initialize() throws, creates no icon and leaves the service uninitialized. It
// logs exactly one failure that names the cause, and health then reads critical.
TEST_F(SystemTrayServiceTest, WithoutATrayStartFailsAndSaysWhy)
{
    tray.available = false;
    test::LogCapture log;
    EXPECT_ANY_THROW(start());
    EXPECT_FALSE(tray.created);
    EXPECT_FALSE(service.isInitialized());
    const QStringList failures = log.messages().filter("SystemTrayService initialization failed: ");
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().contains("No system tray available"))
        << failures.first().toStdString();
    EXPECT_EQ(runTask(service.checkHealth()), ServiceHealth::critical);
}

// After dispose the icon is gone, and a later store commit sets no new menu.
TEST_F(SystemTrayServiceTest, DisposalRemovesTheIconAndStopsFollowingTheStore)
{
    start();
    runTask(service.dispose());
    EXPECT_FALSE(tray.created);
    EXPECT_FALSE(service.isInitialized());
    const int menus = int(tray.journal.count("setContextMenu"));
    store.commit(VpnConnectionState::connected, "connecting", "connected");
    test::drainEvents();
    EXPECT_EQ(tray.journal.count("setContextMenu"), menus);
}

} // namespace
} // namespace velmo
