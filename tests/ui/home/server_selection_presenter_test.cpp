/*
 * Exercises the presenter that opens the server picker sheet over an overlay host. The fixture
 * builds a home world, hands a catalog double to a server coordinator, and shows a 420×800 window
 * with an overlay host. `presenter()` wires every dependency into a fresh presenter. Its callbacks
 * record loading toggles, picked server ids and each sheet request, and they build a stub widget
 * in place of a real sheet. The tests then drive the sheet's own callbacks straight from the
 * captured arguments.
 */
#include "ui/home/server_selection_presenter.h"

#include "core/services/home/home_catalog_double.h"
#include "core/services/home/home_world.h"
#include "core/services/home/main_screen_server_coordinator.h"
#include "support/fake_switch_home_screen.h"
#include "support/run_task.h"
#include "ui/navigation/overlay_host.h"
#include "ui/ui_motion.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace velmo::test {
namespace {

// Fills id, name and country with the same string, so assertions can compare servers by id alone.
VpnServer server(const QString& id)
{
    VpnServer result;
    result.id = id;
    result.name = id;
    result.country = id;
    return result;
}

class ServerSelectionPresenterTest : public ::testing::Test {
protected:
    ServerSelectionPresenterTest() : host(new OverlayHost(&window))
    {
        // With animations off, overlays open and close without waiting on motion. The destructor
        // turns them back on.
        UiMotion::setAnimationsEnabled(false);
        // The coordinator takes ownership of the double. The raw pointer stays valid only while
        // `coordinator` lives and lets tests set fleets and failures and read the recorded calls.
        auto owned = std::make_unique<HomeCatalogDouble>(store);
        catalog = owned.get();
        coordinator = std::make_unique<MainScreenServerCoordinator>(
            MainScreenServerCoordinator::Callbacks{}, std::move(owned), &store);
        window.resize(420, 800);
        window.show();
        // The window must be exposed so the sheet's container has real geometry for the height
        // check.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    ~ServerSelectionPresenterTest() override
    {
        // Closing every overlay lets pending `show()` tasks finish before the members they use are
        // destroyed. `closeTop()` returns false once the host is empty.
        while (host->closeTop()) {
        }
        drainEvents();
        UiMotion::setAnimationsEnabled(true);
    }

    // Each call builds a new presenter over the same host, store and locks, so a second instance
    // sees the first one's open picker.
    ServerSelectionPresenter presenter()
    {
        return ServerSelectionPresenter({
            .overlayHost = *host,
            .coordinator = *coordinator,
            .loading = loading,
            .locks = locks,
            .vpn = vpn,
            .stateProvider = [this]() -> MainScreenStateProvider& { return provider; },
            .setLoadingServers = [this](bool on) { loadingSets << on; },
            .selectServer = [this](const VpnServer& picked) { picks << picked.id; },
            .makeSheet =
                [this](ServerPickerSheetArgs args) {
                    // Counting and keeping the arguments lets tests call `onServerSelected`,
                    // `onRefresh` and `onDisconnect` as the sheet would.
                    ++sheets;
                    lastArgs = std::move(args);
                    auto* sheet = new QWidget;
                    sheet->setObjectName(QStringLiteral("pickerStub"));
                    return sheet;
                },
        });
    }

    // Declared before the reference members so they bind to parts of an already constructed world.
    HomeWorld world;
    ServerListStore& store = world.serverList;
    ServerSwitchStateStore& switchStore = world.switchStore;
    UnifiedLockService& locks = world.locks;
    LoadingStateManager& loading = world.loading;
    MainScreenStateProvider& provider = world.provider;
    VpnLockHolder& held = world.held;
    FakeSwitchVpn vpn{world.bus};
    HomeCatalogDouble* catalog = nullptr;
    std::unique_ptr<MainScreenServerCoordinator> coordinator;
    QWidget window;
    OverlayHost* host;

    int sheets = 0;
    ServerPickerSheetArgs lastArgs;
    QList<bool> loadingSets;
    QStringList picks;
};

TEST_F(ServerSelectionPresenterTest, OpensOnePickerAtItsHeightAndNoneOverIt)
{
    store.commit({.servers = QList<VpnServer>{server("a"), server("b")}, .selected = server("b")});
    auto first = launch(presenter().show(true, false));
    ASSERT_EQ(sheets, 1);
    EXPECT_TRUE(host->isOpen(QStringLiteral("server_picker")));
    EXPECT_EQ(lastArgs.servers.size(), 2);
    EXPECT_EQ(lastArgs.selectedServer->id, "b");
    EXPECT_TRUE(lastArgs.focusSearch);
    EXPECT_EQ(lastArgs.vpnState, "disconnected");
    QWidget* sheet = window.findChild<QWidget*>(QStringLiteral("pickerStub"));
    ASSERT_TRUE(sheet);
    // The sheet's container is 88% of the window height: `lround(800 * 0.88)` is 704.
    EXPECT_EQ(sheet->parentWidget()->height(), int(std::lround(800 * 0.88)));

    // This `show()` completes at once and builds no sheet, because a picker is already open.
    auto second = launch(presenter().show());
    EXPECT_TRUE(second.isCompleted());
    EXPECT_EQ(sheets, 1) << "a second picker stacked over the first";
    EXPECT_TRUE(loadingSets.isEmpty()) << "the fleet is there";

    lastArgs.onServerSelected(server("a"));
    EXPECT_EQ(picks, QStringList({"a"}));

    host->closeTop();
    // The first `show()` task stays pending until its overlay is closed.
    EXPECT_TRUE(waitUntil([&] { return first.isCompleted(); }));
}

TEST_F(ServerSelectionPresenterTest, NothingOpensUnderThePickerLock)
{
    store.commit({.servers = QList<VpnServer>{server("a")}});
    // A connect UI intent disables the server list, so `show()` returns at once without a sheet.
    provider.beginConnectUiIntent({});
    ASSERT_TRUE(provider.serverListDisabled());
    auto shown = launch(presenter().show());
    EXPECT_TRUE(shown.isCompleted());
    EXPECT_EQ(sheets, 0);
    EXPECT_FALSE(host->isOpen(QStringLiteral("server_picker")));
}

TEST_F(ServerSelectionPresenterTest, AnEmptyFleetStartsOneLoadUnlessOneRuns)
{
    // The store starts empty here, so opening the picker triggers a manual refresh that yields
    // this fleet.
    catalog->fleetOnSuccess = {server("a")};
    auto shown = launch(presenter().show());
    EXPECT_EQ(sheets, 1);
    EXPECT_TRUE(waitUntil([&] { return loadingSets.size() == 2; }));
    EXPECT_EQ(loadingSets, QList<bool>({true, false}));
    EXPECT_EQ(catalog->calls, QStringList({"refresh:manual"}));
    host->closeTop();
    ASSERT_TRUE(waitUntil([&] { return shown.isCompleted(); }));

    store.commit({.servers = QList<VpnServer>{}});
    // Holding the `load_servers` lock makes the presenter skip a second refresh, though the sheet
    // still opens.
    held.hold(QStringLiteral("load_servers"));
    auto again = launch(presenter().show());
    drainEvents();
    EXPECT_EQ(sheets, 2);
    EXPECT_EQ(catalog->calls, QStringList({"refresh:manual"})) << "a load already runs";
    EXPECT_EQ(loadingSets.size(), 2);
}

TEST_F(ServerSelectionPresenterTest, RefreshHandsTheNewFleetAndDisconnectOnlyWhenIdle)
{
    store.commit({.servers = QList<VpnServer>{server("a")}});
    auto shown = launch(presenter().show());
    ASSERT_EQ(sheets, 1);

    catalog->fleetOnSuccess = {server("a"), server("b")};
    QList<VpnServer> handed;
    QList<bool> sheetLoading;
    // The sheet's refresh goes through the catalog's `load`, not `refresh:manual`. It hands the
    // new list to the first callback and toggles the sheet's loading flag through the second.
    runTask(lastArgs.onRefresh([&](QList<VpnServer> servers) { handed = servers; },
                               [&](bool on) { sheetLoading << on; }));
    EXPECT_EQ(handed.size(), 2);
    EXPECT_EQ(sheetLoading, QList<bool>({true, false}));
    EXPECT_EQ(catalog->calls, QStringList({"load"}));

    // A failed load propagates as `std::runtime_error`, yet loading is still switched back off.
    catalog->loadFailures = {"Not authenticated"};
    sheetLoading.clear();
    EXPECT_THROW(
        runTask(lastArgs.onRefresh([](QList<VpnServer>) {}, [&](bool on) { sheetLoading << on; })),
        std::runtime_error);
    EXPECT_EQ(sheetLoading, QList<bool>({true, false}));

    vpn.state = VpnConnectionState::connected;
    // While a connect holds its lock, a disconnect from the sheet is ignored.
    held.hold(QStringLiteral("connect_vpn"));
    lastArgs.onDisconnect();
    drainEvents();
    EXPECT_TRUE(vpn.disconnects.isEmpty()) << "a connect holds its lock";

    locks.releaseLock(QStringLiteral("connect_vpn"));
    // With the lock released, a disconnect goes through with reason `user` and also clears an
    // active switching mask and the switch store's in-progress flag.
    provider.startSwitchingMask(QStringLiteral("b"), QStringLiteral("b"));
    lastArgs.onDisconnect();
    EXPECT_TRUE(waitUntil([&] { return !vpn.disconnects.isEmpty(); }));
    EXPECT_EQ(vpn.disconnects, QStringList({"user"}));
    EXPECT_FALSE(provider.switchingMaskActive());
    EXPECT_FALSE(switchStore.uiInProgress());
}

} // namespace
} // namespace velmo::test
