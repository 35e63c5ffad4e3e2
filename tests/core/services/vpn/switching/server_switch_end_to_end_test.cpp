/*
 * Runs one server switch end to end over a real UnifiedVpnService on the bed's OpenVPN engine,
 * with the real lock service, event bus, state stores and home state provider. Connects go through
 * the bed helper, and a screen double stands in for selection and animation. The test connects to
 * server 1 and switches to server 2, then waits until the connect started by the switch has
 * released its lock. It then checks the tunnel, the single completed event, the saved and selected
 * server, the cleared switching state and locks, and that no lease end was requested. When the bed
 * cannot be created, the test is skipped with the reason.
 */
#include "core/events/app_event_bus.h"
#include "core/managers/unified_lock_service.h"
#include "core/services/catalog/server_list_store.h"
#include "core/services/home/main_screen_state_provider.h"
#include "core/services/vpn/switching/server_switching_service.h"
#include "core/services/vpn/switching/switch_event_publisher.h"
#include "core/services/vpn/switching/switch_vpn_port.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/state/loading_state_manager.h"
#include "core/state/server_switch_state_store.h"
#include "core/state/vpn_connection_state_store.h"
#include "platform/json_file_preferences_store.h"
#include "support/fake_switch_home_screen.h"
#include "support/open_vpn_test_bed.h"
#include "support/run_task.h"
#include "support/service_disposal.h"
#include "support/unified_vpn_on_test_bed.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

// An interstitial that shows nothing, so the switch continues at once.
QCoro::Task<void> nothingToShow()
{
    co_return;
}

// A switch of a running tunnel from the bed's user/password server to its certificate
// server, through the real service, engine and OpenVPN in network namespaces.
TEST(ServerSwitchEndToEnd, MovesTheRunningTunnelToTheOtherServer)
{
    QString reason;
    // When the bed cannot be built, it reports why in reason, which is printed with the skip.
    const auto bed = OpenVpnTestBed::create(reason);
    if (!bed)
        GTEST_SKIP() << "needs root and a real OpenVPN server: " << reason.toStdString();
    QTemporaryDir folder;
    // A shared preferences store on a temporary file backs the service. It is reset to null only
    // after the inner scope, once the objects using it have been destroyed.
    PreferencesStore::setShared(
        JsonFilePreferencesStore::open(folder.filePath("preferences.json")));
    {
        // Everything in this scope runs inside the client side of the bed, which is left when
        // inClient is destroyed.
        OpenVpnTestBed::EnterClient inClient(*bed);
        ASSERT_TRUE(inClient.entered());
        QTemporaryDir profileDir;
        AppEventBus bus;
        UnifiedLockService locks;
        VpnConnectionStateStore store;
        VpnSessionLeaseHooks lease;
        QStringList leaseEnds;
        // Records lease-end reasons instead of reaching a coordinator, and returns a finished
        // task.
        lease.endActive = [&leaseEnds](QString leaseReason, bool) {
            leaseEnds << leaseReason;
            return readyTask();
        };
        const auto engine = makeBedVpnService(profileDir.path());
        UnifiedVpnService service(nullptr, locks, bus,
                                  bedServiceSetup(*bed, *engine, store, lease));
        // Declared after the service and engine, so it is destroyed before either of them.
        const ServiceDisposal disposal(service, *engine);
        runTask(service.initialize(), kHangLimit);
        // Allows 60 seconds for a real OpenVPN handshake.
        runTask(service.connectVpn(AuthData::velmoGuest(), bedServer(QStringLiteral("1"))), 60s);
        ASSERT_EQ(service.connectionState(), VpnConnectionState::connected);

        std::vector<VpnServerSwitchCompletedEvent> completed;
        bus.subscribeToTypeCallback<VpnServerSwitchCompletedEvent>(
            [&completed](const auto& event) { completed.push_back(event); });
        ServerSwitchStateStore switchStore(bus);
        ServerListStore listStore;
        listStore.commit({.servers = QList<VpnServer>{bedVpnServer(QStringLiteral("1")),
                                                      bedVpnServer(QStringLiteral("2"))}});
        LoadingStateManager loading;
        // The real home state; the screen double stands in for the selection and the pulse.
        MainScreenStateProvider home(loading, {.vpnStateStore = &store,
                                               .serverListStore = &listStore,
                                               .switchStateStore = &switchStore,
                                               .lockService = &locks});
        FakeMainScreen screen(&switchStore);
        screen.selected = bedVpnServer(QStringLiteral("1"));
        screen.screenVpnState = QStringLiteral("connected");
        LinuxVpnService* platform = engine.get();
        // The port asks the platform engine directly whether it is connected, independently of the
        // unified service's state.
        UnifiedVpnSwitchPort port(service, [platform] { return platform->isConnected(); });

        SwitchConnectFacadeParts facadeParts;
        facadeParts.locks = &locks;
        facadeParts.stateProvider = &home;
        facadeParts.visibleServers = [&listStore] { return listStore.servers(); };
        facadeParts.selectedServer = [&screen] { return screen.selected; };
        facadeParts.switchingTargetId = [&home] { return home.switchingTargetId(); };
        UnifiedVpnService* vpn = &service;
        // Both connect paths go to the bed helper with the target id; an absent selection passes
        // an empty id.
        facadeParts.connectSeamless = [vpn](std::optional<VpnServer>, QList<VpnServer>,
                                            SessionStartIntent, QString targetId) {
            return connectOnBed(vpn, targetId);
        };
        facadeParts.connectStandard = [vpn](std::optional<VpnServer> selected) {
            return connectOnBed(vpn, selected ? selected->id : QString());
        };
        facadeParts.isSignedIn = [] { return true; };
        facadeParts.store = &switchStore;
        SwitchConnectFacade switchConnect(nullptr, facadeParts);

        QStringList savedIds;
        ServerSwitchDependencies deps;
        deps.stateProvider = &home;
        deps.loadingStateManager = &loading;
        deps.animationManager = &screen;
        deps.serverCoordinator = &screen;
        deps.vpnService = &port;
        deps.saveSelectedServer = [&savedIds](VpnServer saved) {
            savedIds << saved.id;
            return readyTask();
        };
        deps.switchConnect = &switchConnect;
        deps.isConnectedState = [](const QString& state) {
            return state == QStringLiteral("connected");
        };
        deps.requestVpnState = [](const QString&) {};

        // The reporting callback does nothing, so switch events only reach the bus.
        SwitchEventPublisher publisher(&bus, Clock::system(),
                                       [](std::optional<qint64>, std::optional<QString>, bool,
                                          QString) { return readyTask(); });
        ServerSwitchingServiceParts parts;
        parts.locks = &locks;
        parts.bus = &bus;
        parts.publisher = &publisher;
        // Preflight always finds the profile cached, so nothing is fetched.
        parts.preflight.isCached = [](QString) { return readyTask(true); };
        parts.preflight.fetch = [](QString) { return readyTask(true); };
        parts.catalog.serverById = [](const QString& id) -> std::optional<VpnServer> {
            return bedVpnServer(id);
        };
        parts.catalog.listStore = &listStore;
        parts.catalog.switchStore = &switchStore;
        parts.preSwitchInterstitial = nothingToShow;
        ServerSwitchingService switching(deps, parts);

        // Allows up to 120 seconds for the real disconnect and the reconnect to the second server.
        runTask(switching.switchToServer(bedVpnServer(QStringLiteral("2"))), 120s);
        // The switch ends on the tunnel's connected event; the connect it kicked off winds
        // down (state, lock) on its own turns of the loop after that.
        test::waitUntil(
            [&] {
                return service.connectionState() == VpnConnectionState::connected &&
                       !locks.isOperationActive(VpnLockOperations::connectVpn);
            },
            kHangLimit);

        EXPECT_EQ(service.connectionState(), VpnConnectionState::connected);
        ASSERT_TRUE(service.connectedServer());
        EXPECT_EQ(service.connectedServer()->id, "2");
        EXPECT_TRUE(runTask(engine->isConnected()));
        ASSERT_EQ(completed.size(), 1u);
        EXPECT_TRUE(completed[0].success());
        EXPECT_EQ(completed[0].newServerId(), "2");
        EXPECT_EQ(screen.selected->id, "2");
        ASSERT_FALSE(savedIds.isEmpty());
        EXPECT_EQ(savedIds.last(), "2");
        EXPECT_FALSE(home.switchingMaskActive());
        EXPECT_FALSE(home.switchingTargetServerId());
        EXPECT_FALSE(switchStore.isInProgress(locks));
        EXPECT_FALSE(switching.session().activeSwitchId);
        EXPECT_FALSE(locks.isOperationActive(VpnLockOperations::switchServer));
        EXPECT_FALSE(locks.isOperationActive(VpnLockOperations::connectVpn));
        // The switch keeps the lease of the old tunnel for the new one.
        EXPECT_TRUE(leaseEnds.isEmpty()) << leaseEnds.join(' ').toStdString();

        // Ends with a non-forced user disconnect and checks that the engine agrees the tunnel is
        // down.
        runTask(service.disconnectVpn(false, QStringLiteral("user")), kHangLimit);
        EXPECT_FALSE(runTask(engine->isConnected()));
    }
    // Cleared after the scope, before folder removes the temporary file behind the store.
    PreferencesStore::setShared(nullptr);
}

} // namespace
} // namespace velmo::test
