/*
 * Tests UnifiedVpnService over FakePlatformVpnService, whose onStart, stage emissions and gates
 * stand in for the engine, while the state controller, timers and coordinators stay real.
 * makeService must be called before use; it wires the fake platform, state store, lease recorder
 * and a profile source. That source counts loads, can hold them on loadGate, and serves a fixed
 * certificate profile. The tests cover the connect and disconnect paths and cancelling at each
 * stage. They also cover reconciling a restored state, repeated force disconnects, the
 * reconnect-suppression rules, a slow first sync, and DisconnectFacade's ordering of lease
 * endings.
 */
#include "core/events/app_event_bus.h"
#include "core/managers/unified_lock_service.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/services/vpn/vpn_connection_context.h"
#include "core/services/vpn/vpn_disconnect_coordinator.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/state/vpn_connection_state_store.h"
#include "platform/json_file_preferences_store.h"
#include "support/capture.h"
#include "support/fake_platform_vpn_service.h"
#include "support/run_task.h"

#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;
using State = VpnConnectionState;

// Its id "de-1" is the value the tests expect in completion events and the selected server.
Server frankfurt()
{
    Server server;
    server.id = QStringLiteral("de-1");
    server.name = QStringLiteral("Frankfurt 1");
    server.alias = QStringLiteral("de-fra-1");
    server.country = QStringLiteral("Germany");
    return server;
}

// Takes the gate by value; the tests complete their own copy and expect this wait to end, so
// copies share one completion.
QCoro::Task<VpnConnectLoad> certificateProfile(Server server, std::optional<Completer<void>> gate)
{
    if (gate)
        co_await gate->wait();
    // A minimal profile with an inline certificate block, given both as the config's content and
    // as the raw profile.
    const QString profile = QStringLiteral("client\n<cert>\nx\n</cert>\n");
    co_return VpnConnectLoad{
        VpnConfig(server.name, {}, {}, profile, server.id, server.alias, server.country), profile};
}

// The service over the scriptable platform, with the real state controller, timers and
// coordinators, its preferences in a temporary file.
class UnifiedVpnServiceTest : public ::testing::Test {
protected:
    // Sets the shared store before any service is built, since the service reads and writes its
    // state through it.
    UnifiedVpnServiceTest()
    {
        PreferencesStore::setShared(
            JsonFilePreferencesStore::open(folder.filePath("preferences.json")));
        // Records lease endings as "reason:await" or "reason:detached" and returns at once.
        lease.endActive = [this](QString reason, bool awaitRemote) {
            leaseEnds << reason + (awaitRemote ? ":await" : ":detached");
            return readyTask();
        };
    }
    // The service is disposed while the shared preferences store is still set; only then is the
    // store cleared.
    ~UnifiedVpnServiceTest() override
    {
        if (service)
            runTask(service->dispose());
        service.reset();
        PreferencesStore::setShared(nullptr);
    }

    // A short initialSyncLimit lets a test hold the first sync; a long waitPoll leaves the connect
    // to end only on a stage event.
    void makeService(std::chrono::milliseconds initialSyncLimit = 5s,
                     std::chrono::milliseconds waitPoll = 2ms)
    {
        UnifiedVpnService::Setup setup;
        setup.initialSyncLimit = initialSyncLimit;
        // A held state query waits for the test, never for this limit.
        setup.lifecycleTimings.stateQueryLimit = 1h;
        setup.platform = &platform;
        setup.store = &store;
        setup.lease = &lease;
        // Reports no adapter, and no adapter service is supplied to the controller below, so no
        // TAP work runs in these tests.
        setup.adapterProbe = [] { return false; };
        VpnConnectProfileSource profiles;
        profiles.loadForConnect = [this](Server server, bool) {
            ++loads;
            return certificateProfile(std::move(server), loadGate);
        };
        // Downloads yield nothing, so a connect always uses the profile from loadForConnect.
        profiles.downloadFreshProfile = [](QString) { return readyTask(std::optional<QString>()); };
        setup.profiles = profiles;
        // Keeps the pause after preparation at 1ms so connects finish quickly.
        setup.connectTimings.afterPrepare = 1ms;
        setup.connectTimings.waitPoll = waitPoll;
        // No periodic sync pass in the middle of a test's steps.
        setup.lifecycleTimings.syncInterval = 1h;
        setup.lifecycleTimings.steadySyncInterval = 1h;
        setup.controllerSetup.hooks.tapAdapterService = [] { return nullptr; };
        service = std::make_unique<UnifiedVpnService>(nullptr, locks, bus, setup);
    }

    QTemporaryDir folder;
    AppEventBus bus;
    UnifiedLockService locks;
    VpnConnectionStateStore store;
    FakePlatformVpnService platform;
    VpnSessionLeaseHooks lease;
    QStringList leaseEnds;
    // While set, profile loads wait for it.
    std::optional<Completer<void>> loadGate;
    int loads = 0;
    std::unique_ptr<UnifiedVpnService> service;
    LogCapture logs;
};

TEST_F(UnifiedVpnServiceTest, ConnectsAndDisconnectsThroughTheEngineStages)
{
    makeService();
    // Before initialize the service reports critical health; after it, healthy.
    EXPECT_EQ(runTask(service->checkHealth()), ServiceHealth::critical);
    runTask(service->initialize());
    EXPECT_TRUE(service->isInitialized());
    EXPECT_TRUE(service->initialSyncComplete());
    // Initialize starts the sync timer even though its interval is an hour.
    EXPECT_TRUE(service->lifecycleTimers().isSyncTimerActive());
    EXPECT_EQ(runTask(service->checkHealth()), ServiceHealth::healthy);

    QStringList completions;
    bus.subscribeToTypeCallback<VpnConnectionCompletedEvent>(
        [&completions](const VpnConnectionCompletedEvent& e) {
            completions << (e.success() ? QStringLiteral("success:") : QStringLiteral("failure:")) +
                               e.serverId().value_or(QStringLiteral("none"));
        });
    // A scripted start: the platform turns connected and emits both stages within startVpn.
    platform.onStart = [this] {
        platform.connected = true;
        platform.currentState = QStringLiteral("connected");
        platform.emitStage(QStringLiteral("connecting"));
        platform.emitStage(QStringLiteral("connected"));
    };
    runTask(service->connectVpn(AuthData::velmoGuest(), frankfurt()));
    EXPECT_EQ(service->connectionState(), State::connected);
    // The tunnel that came up is told on the service's bus, with its server.
    EXPECT_TRUE(waitUntil([&] { return !completions.isEmpty(); }));
    EXPECT_EQ(completions, QStringList{"success:de-1"});
    EXPECT_TRUE(store.isConnected());
    EXPECT_TRUE(service->hasEverConnectedVpn());
    EXPECT_FALSE(locks.isOperationActive(VpnLockOperations::connectVpn));
    ASSERT_TRUE(VpnConnectionContext::selectedServer());
    EXPECT_EQ(VpnConnectionContext::selectedServer()->id, "de-1");
    EXPECT_EQ(service->currentState().serverId, "de-1");
    // While connected, a new connect is not allowed.
    EXPECT_FALSE(service->canConnect());

    // Set down before the disconnect, so the service's check afterwards finds the platform
    // stopped.
    platform.connected = false;
    platform.currentState = QStringLiteral("disconnected");
    runTask(service->disconnectVpn(false, QStringLiteral("user")));
    EXPECT_EQ(service->connectionState(), State::disconnected);
    EXPECT_EQ(leaseEnds, (QStringList{"user:await"}));
    EXPECT_TRUE(platform.calls.contains("stopVpn"));
    EXPECT_TRUE(service->canConnect());
}

// The connect ends when the engine reports the tunnel up, not at the wait's next poll.
TEST_F(UnifiedVpnServiceTest, TheConnectEndsAtTheConnectedStateWithoutWaitingForAPoll)
{
    // With waitPoll at an hour, only the "connected" stage event can end the wait within the test.
    makeService(5s, 1h);
    runTask(service->initialize());
    platform.onStart = [this] {
        platform.emitStage(QStringLiteral("connecting"));
        // After the start returned: the connect is waiting for its outcome by then.
        QTimer::singleShot(0, [this] {
            platform.connected = true;
            platform.currentState = QStringLiteral("connected");
            platform.emitStage(QStringLiteral("connected"));
        });
    };

    runTask(service->connectVpn(AuthData::velmoGuest(), frankfurt()));

    EXPECT_EQ(service->connectionState(), State::connected);
    EXPECT_TRUE(logs.contains(QStringLiteral("Connect wait: connected")))
        << logs.messages().join(u'\n').toStdString();
}

TEST_F(UnifiedVpnServiceTest, AUserDisconnectDuringTheWaitEndsTheConnectWithoutError)
{
    makeService();
    runTask(service->initialize());
    // The platform never reaches connected, so the connect stays in its wait until cancelled.
    platform.onStart = [this] { platform.emitStage(QStringLiteral("connecting")); };
    auto attempt = launch(service->connectVpn(AuthData::velmoGuest(), frankfurt()));
    // The platform's stage is delivered later; the disconnect comes once it is applied.
    ASSERT_TRUE(waitUntil([&] { return service->vpnState() == QLatin1String("connecting"); }));
    runTask(service->disconnectVpn(false, QStringLiteral("user")));
    // A user cancel ends the attempt without an error.
    runTask(outcomeOf(attempt));
    EXPECT_EQ(service->connectionState(), State::disconnected);
    EXPECT_TRUE(logs.contains(QStringLiteral("Connect wait: user cancelled")));
    // A cancelled connect leaves no lastError behind.
    EXPECT_FALSE(service->lastError());
}

TEST_F(UnifiedVpnServiceTest, AUserDisconnectWhileTheProfileLoadsStopsTheConnectBeforeTheStart)
{
    makeService();
    runTask(service->initialize());
    Completer<void> gate;
    // Holds every profile load until the gate completes, parking the connect before startVpn.
    loadGate = gate;
    auto attempt = launch(service->connectVpn(AuthData::velmoGuest(), frankfurt()));
    // One load means the connect is inside the held load, not yet at startVpn.
    ASSERT_TRUE(waitUntil([&] { return loads == 1; }));
    // The whole teardown runs, and clears the cancel flag, before the load returns.
    runTask(service->disconnectVpn(false, QStringLiteral("user")));
    gate.complete();
    runTask(outcomeOf(attempt));
    // The platform never got a start: the connect stopped after its load returned.
    EXPECT_TRUE(platform.started.isEmpty());
    EXPECT_TRUE(logs.contains(QStringLiteral("Connect aborted: cancelled before startVpn")));
    EXPECT_EQ(service->connectionState(), State::disconnected);
    EXPECT_FALSE(service->lastError());
}

TEST_F(UnifiedVpnServiceTest, ARestoredConnectedStateMeetsADisconnectedPlatform)
{
    {
        VpnRuntimeState saved;
        saved.connectionState = State::connected;
        saved.vpnState = VpnStage::connected;
        saved.connectedServer = frankfurt();
        // A minute-old connection, as a previous run would have saved it.
        saved.connectedAt = QDateTime::currentDateTime().addSecs(-60);
        VpnPersistenceAdapter().saveConnectionState(saved);
    }
    QStringList changes;
    bus.subscribeToTypeCallback<VpnStateChangedEvent>([&changes](const VpnStateChangedEvent& e) {
        changes << e.previousState().value_or(QStringLiteral("none")) + QStringLiteral("->") +
                       e.newState();
    });
    makeService();
    runTask(service->initialize());
    // The saved state was taken up, then the sync pass found the platform down and moved it.
    EXPECT_EQ(changes, QStringList{"connected->disconnected"});
    EXPECT_TRUE(logs.contains("Platform sync: UI connected but platform disconnected — "
                              "reconciling (origin=sync)"));
    EXPECT_EQ(service->connectionState(), State::disconnected);
    EXPECT_EQ(store.snapshot().connectionState, State::disconnected);
    const auto persisted = VpnPersistenceAdapter().loadConnectionState();
    ASSERT_TRUE(persisted);
    EXPECT_EQ(persisted->connectionState, State::disconnected);

    // A second initialize only re-attaches and re-syncs.
    const auto startsBefore = platform.calls.count("getCurrentState");
    runTask(service->initialize());
    EXPECT_GT(platform.calls.count("getCurrentState"), startsBefore);
}

TEST_F(UnifiedVpnServiceTest, AForceDisconnectWhileOneRunsReturnsAtOnce)
{
    makeService();
    runTask(service->initialize());
    Completer<void> gate;
    // Holds the first force disconnect inside forceKillVpn.
    platform.forceKillGate = gate;
    auto first = launch(service->forceDisconnect());
    ASSERT_TRUE(waitUntil([&] { return platform.calls.contains("forceKillVpn"); }));
    // A second force disconnect while the first is held returns at once without killing again, so
    // the count stays 1.
    runTask(service->forceDisconnect());
    EXPECT_EQ(platform.calls.count("forceKillVpn"), 1);
    gate.complete();
    runTask(outcomeOf(first));
    // Once the first finishes, the in-progress flag is cleared and the origin is recorded as
    // "force".
    EXPECT_FALSE(service->runtime().isForceDisconnecting);
    EXPECT_EQ(service->runtime().lastDisconnectOrigin, "force");
}

TEST_F(UnifiedVpnServiceTest, SelectedServerAndReconnectRules)
{
    makeService();
    runTask(service->initialize());
    EXPECT_FALSE(service->currentState().serverId);
    platform.onStart = [this] {
        platform.connected = true;
        platform.emitStage(QStringLiteral("connected"));
    };
    runTask(service->connectVpn(AuthData::velmoGuest(), frankfurt()));
    // A blank id matches nothing, so the connected server stays selected.
    service->clearSelectedServerIfId(QStringLiteral("   "));
    EXPECT_TRUE(service->connectedServer());
    // The id is trimmed before comparison, so " de-1 " clears the connected server.
    service->clearSelectedServerIfId(QStringLiteral(" de-1 "));
    EXPECT_FALSE(service->connectedServer());

    // User-driven and session-ending origins suppress an automatic reconnect.
    for (const char* origin : {"user", "user_cancel", "fcm_session_expired",
                               "session_lease_expired", "session_lease_must_disconnect"})
        EXPECT_TRUE(UnifiedVpnService::shouldSuppressReconnectAfterDisconnect(QString(origin)))
            << origin;
    // No origin, an empty one, or "switch" leave reconnect allowed.
    for (const std::optional<QString>& origin :
         {std::optional<QString>(), std::optional<QString>(QString()),
          std::optional<QString>(QStringLiteral("switch"))})
        EXPECT_FALSE(UnifiedVpnService::shouldSuppressReconnectAfterDisconnect(origin));
}

TEST_F(UnifiedVpnServiceTest, ASlowFirstSyncHoldsTheStartOnlyUpToItsLimit)
{
    // A 50ms limit on the first sync, while the platform's state query is held by the gate.
    makeService(50ms);
    Completer<void> gate;
    platform.stateGate = gate;
    runTask(service->initialize());
    // Initialize returns once the limit passes, marking the first sync complete and starting all
    // three timers.
    EXPECT_TRUE(service->initialSyncComplete());
    EXPECT_TRUE(service->lifecycleTimers().isSyncTimerActive());
    EXPECT_TRUE(service->lifecycleTimers().isHealthCheckTimerActive());
    EXPECT_TRUE(service->lifecycleTimers().isMetricsTimerActive());
    // Releases the held query and runs the queued events, so it finishes before the fixture
    // disposes the service.
    gate.complete();
    drainEvents();
}

TEST_F(UnifiedVpnServiceTest, TheDisconnectFacadeEndsTheLeaseFirstAndNeverThrows)
{
    makeService();
    // Before initialize the service has no disconnect pipeline: the failure comes back as a
    // result.
    const DisconnectResult early =
        runTask(DisconnectFacade(lease).disconnect(QStringLiteral("tap_adapter"), *service));
    EXPECT_FALSE(early.success);
    EXPECT_TRUE(early.error);
    EXPECT_EQ(leaseEnds, (QStringList{"tap_adapter:detached"}));

    runTask(service->initialize());
    leaseEnds.clear();
    // With this reason and the flag set, the facade skips ending the lease, so none is recorded.
    const DisconnectResult expired = runTask(DisconnectFacade(lease).disconnect(
        QStringLiteral("session_lease_expired"), *service, true));
    EXPECT_TRUE(expired.success);
    EXPECT_TRUE(leaseEnds.isEmpty()) << "the lease coordinator has ended it already";

    // The user path ends the lease with reason "user" and awaits the remote.
    const DisconnectResult user = runTask(DisconnectFacade(lease).disconnectForUser(*service));
    EXPECT_TRUE(user.success);
    EXPECT_EQ(leaseEnds, (QStringList{"user:await"}));
}

} // namespace
} // namespace velmo::test
