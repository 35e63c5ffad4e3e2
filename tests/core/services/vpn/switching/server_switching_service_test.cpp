/*
 * Exercises ServerSwitchingService over doubles of the home screen and the VPN port, together with
 * the real lock service, event bus, publishers, switch state store and loading manager. Its
 * connect facade uses seamless and standard connects that the test scripts. Fixture lists record
 * each path's effects: connect calls, saved ids, profile fetches, recoveries, reconnect contexts,
 * refresh sources, and the started and completed events taken off the bus. The service is built
 * lazily by service() with millisecond timings, so preflight limits, disconnect waits and the lock
 * guard expire quickly. A disconnected tunnel sends a call down the standard first-connect path,
 * while a connected one goes through preflight, disconnect, the checkpoint and the reconnect hook.
 * Failures inside a run reach recoverFailure, which rethrows, whereas refusals before the start
 * are thrown as SwitchRefusedException.
 */
#include "core/events/app_event_bus.h"
#include "core/managers/unified_lock_service.h"
#include "core/services/vpn/catalog_feedback_api_service.h"
#include "core/services/vpn/connect_event_publisher.h"
#include "core/services/vpn/switching/server_switching_service.h"
#include "core/services/vpn/switching/switch_event_publisher.h"
#include "core/services/vpn/vpn_lock_holder.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/services/vpn/vpn_runtime_state.h"
#include "core/services/vpn/vpn_state_controller.h"
#include "core/state/loading_state_manager.h"
#include "core/state/server_switch_state_store.h"
#include "core/state/vpn_connection_state_store.h"
#include "platform/copy_of.h"
#include "support/capture.h"
#include "support/fake_clock.h"
#include "support/fake_platform_vpn_service.h"
#include "support/fake_switch_home_screen.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

// The name is "Server " plus the id, which the refusal-message test relies on.
VpnServer server(const QString& id, bool active = true)
{
    VpnServer made;
    made.id = id;
    made.name = QStringLiteral("Server ") + id;
    made.isActive = active;
    return made;
}

QCoro::Task<void> noInterstitial()
{
    co_return;
}

// The switching service over the home-screen and VPN doubles, the real lock service,
// event bus, switch publisher and state store, and a connect facade whose connect calls
// the test scripts.
class ServerSwitchingServiceTest : public ::testing::Test {
protected:
    // The lock service reads the fake clock, so the tests control its time with clock.advance.
    ServerSwitchingServiceTest()
        : locks(clock), store(bus), screen(&store), vpn(bus),
          connectPublisher(&bus, clock, &feedback),
          switchPublisher(&bus, clock,
                          [](std::optional<qint64>, std::optional<QString>, bool,
                             QString) -> QCoro::Task<void> { co_return; })
    {
        // Catalog demotion is static state, so it is made a no-op here and reset to null in the
        // destructor.
        CatalogFeedbackApiService::localDemotion = [](const QString&) {};
        bus.subscribeToTypeCallback<VpnServerSwitchStartedEvent>(
            [this](const auto& event) { started.push_back(event); });
        bus.subscribeToTypeCallback<VpnServerSwitchCompletedEvent>(
            [this](const auto& event) { completed.push_back(event); });
        // Refresh requests are recorded by source; the profile-miss test expects
        // config_unavailable.
        bus.subscribeToTypeCallback<ServerListRefreshRequestEvent>(
            [this](const auto& event) { refreshSources << event.source(); });

        SwitchConnectFacadeParts facadeParts;
        facadeParts.locks = &locks;
        facadeParts.stateProvider = &screen;
        facadeParts.selectedServer = [this] { return screen.selected; };
        facadeParts.switchingTargetId = [this] { return screen.targetId; };
        facadeParts.connectSeamless = [this](std::optional<VpnServer>, QList<VpnServer>,
                                             SessionStartIntent,
                                             QString targetId) -> QCoro::Task<ConnectResult> {
            seamlessCalls << targetId;
            // seamlessOutcome is called on each connect, so its result can differ between calls.
            co_return seamlessOutcome();
        };
        facadeParts.connectStandard =
            [this](std::optional<VpnServer> selected) -> QCoro::Task<ConnectResult> {
            standardCalls << (selected ? selected->id : QStringLiteral("none"));
            co_return copyOf(standardOutcome);
        };
        facadeParts.isSignedIn = [] { return true; };
        facadeParts.publisher = &connectPublisher;
        facadeParts.store = &store;
        facade = std::make_unique<SwitchConnectFacade>(nullptr, facadeParts);
    }
    ~ServerSwitchingServiceTest() override
    {
        // Queued events run while the fixture's members still exist, before the static hook is
        // cleared.
        drainEvents();
        CatalogFeedbackApiService::localDemotion = nullptr;
    }

    // Built on the first call and kept until dropService resets it.
    ServerSwitchingService& service()
    {
        if (m_service)
            return *m_service;
        ServerSwitchDependencies deps;
        deps.stateProvider = &screen;
        deps.loadingStateManager = &loading;
        deps.animationManager = &screen;
        deps.serverCoordinator = &screen;
        deps.vpnService = &vpn;
        deps.saveSelectedServer = [this](VpnServer saved) -> QCoro::Task<void> {
            savedIds << saved.id;
            co_return;
        };
        deps.switchConnect = facade.get();
        deps.isConnectedState = [](const QString& state) {
            return state == QStringLiteral("connected") || state == QStringLiteral("paused");
        };
        deps.requestVpnState = [](const QString&) {};

        ServerSwitchingServiceParts parts;
        parts.locks = &locks;
        parts.bus = &bus;
        parts.clock = &clock;
        parts.publisher = &switchPublisher;
        // Short limits make a hanging fetch, a disconnection that is never seen and a held
        // disconnect lock all time out within milliseconds.
        parts.timings.preflightLimit = 20ms;
        parts.timings.disconnectWait = 100ms;
        parts.timings.unobservedPause = 5ms;
        parts.timings.guardLimit = 60ms;
        parts.timings.guardPoll = 5ms;
        // Coroutines that take what they read as arguments, as the product's are: a coroutine
        // lambda reads its captures from its closure, which goes with the service mid-switch.
        parts.preflight.isCached = [this](QString id) {
            return profileCached(this, std::move(id));
        };
        parts.preflight.fetch = [this](QString id) { return fetchProfile(this, std::move(id)); };
        // Records a copy of the run context as it stands when the reconnect runs. It throws when
        // reconnectFails is set, so a failure inside the switch can be produced.
        parts.later.reconnect =
            [this](std::shared_ptr<SwitchRunContext> context) -> QCoro::Task<void> {
            reconnectRuns.push_back(*context);
            if (reconnectFails)
                throw std::runtime_error("Connection failed: denied");
            co_return;
        };
        // Records the target and rethrows, so a failed run still reaches switchTo as an exception.
        parts.later.recoverFailure = [this](VpnServer target,
                                            std::exception_ptr error) -> QCoro::Task<void> {
            recovered << target.id;
            std::rethrow_exception(error);
            co_return;
        };
        // interstitial is read at each switch, so a test may set it at any time before switchTo.
        parts.preSwitchInterstitial = [this] {
            return interstitial ? interstitial() : noInterstitial();
        };
        m_service = std::make_unique<ServerSwitchingService>(std::move(deps), std::move(parts));
        return *m_service;
    }

    // Answers true for ids in cachedIds, which holds only nl-2 by default, so switches to nl-2
    // skip the fetch.
    static QCoro::Task<bool> profileCached(ServerSwitchingServiceTest* test, QString id)
    {
        co_return test->cachedIds.contains(id);
    }

    // Records the id, blocks on fetchGate when a gate is set, then returns fetchYieldsProfile.
    // Because it is static and takes the test pointer, it can resume after the service is gone.
    static QCoro::Task<bool> fetchProfile(ServerSwitchingServiceTest* test, QString id)
    {
        test->fetchedIds << id;
        if (test->fetchGate)
            co_await test->fetchGate->wait();
        co_return copyOf(test->fetchYieldsProfile);
    }

    // A tunnel up to "de-1", which the home screen has selected.
    void connectedTo(const QString& id)
    {
        // Sets the VPN double and the screen together, so both the port and the home state report
        // the tunnel as up on that server.
        vpn.state = VpnConnectionState::connected;
        vpn.connectedId = id;
        vpn.engineConnected = true;
        screen.selected = server(id);
        screen.screenVpnState = QStringLiteral("connected");
    }

    // Runs one switch call to completion, building the service if needed.
    void switchTo(const VpnServer& target) { runTask(service().switchToServer(target)); }

    FakeClock clock;
    AppEventBus bus;
    UnifiedLockService locks;
    VpnLockHolder holder{locks};
    ServerSwitchStateStore store;
    LoadingStateManager loading;
    FakeMainScreen screen;
    FakeSwitchVpn vpn;
    CatalogFeedbackApiService feedback;
    ConnectEventPublisher connectPublisher;
    SwitchEventPublisher switchPublisher;
    std::unique_ptr<SwitchConnectFacade> facade;
    // Held as a function so each seamless connect gets a fresh result; the kickoff cases swap in
    // their own factories.
    std::function<ConnectResult()> seamlessOutcome = [] { return ConnectResult::succeeded(); };
    ConnectResult standardOutcome = ConnectResult::succeeded();
    QStringList cachedIds{QStringLiteral("nl-2")};
    bool fetchYieldsProfile = true;
    bool reconnectFails = false;
    // Engaged to make fetchProfile hang until the gate is opened.
    std::optional<Gate> fetchGate;
    // Empty by default, which makes the interstitial finish at once.
    std::function<QCoro::Task<void>()> interstitial;

    QStringList seamlessCalls;
    QStringList standardCalls;
    QStringList savedIds;
    QStringList fetchedIds;
    QStringList recovered;
    QStringList refreshSources;
    std::vector<SwitchRunContext> reconnectRuns;
    std::vector<VpnServerSwitchStartedEvent> started;
    std::vector<VpnServerSwitchCompletedEvent> completed;
    LogCapture logs;

    // Destroys the service while the fixture lives on, so a late fetch can be run after it.
    void dropService() { m_service.reset(); }

private:
    std::unique_ptr<ServerSwitchingService> m_service;
};

// Calls at 0ms (de-1) and 200ms (de-3) are accepted. de-2 at 100ms is debounced and does not move
// the reference time, so de-3 is measured from 0ms. de-4 comes 149ms after de-3 and is debounced
// too.
TEST_F(ServerSwitchingServiceTest, OnlyAcceptedCallsMoveTheDebounceTime)
{
    switchTo(server("de-1"));
    clock.advance(100ms);
    switchTo(server("de-2"));
    clock.advance(100ms);
    switchTo(server("de-3"));
    clock.advance(149ms);
    switchTo(server("de-4"));

    // The disconnected tunnel makes each accepted call a first connect.
    EXPECT_EQ(standardCalls, (QStringList{"de-1", "de-3"}));
    EXPECT_TRUE(logs.contains("switchToServer: Debounced rapid tap for Server de-2"));
}

// With the tunnel down, the call does a standard connect and clears a stale connect lock and a
// leftover connection loading entry. It emits no switch events, does not disconnect, and leaves no
// mask or pulse.
TEST_F(ServerSwitchingServiceTest, AFirstConnectBypassesTheSwitch)
{
    holder.hold(VpnLockOperations::connectVpn); // stale: the tunnel is down
    loading.startLoading(LoadingStateManager::connectionKey, QStringLiteral("old"));
    switchTo(server("de-2"));

    EXPECT_EQ(standardCalls, (QStringList{"de-2"}));
    EXPECT_EQ(screen.selected->id, "de-2");
    EXPECT_EQ(savedIds, (QStringList{"de-2"}));
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(completed.empty());
    EXPECT_FALSE(service().session().activeSwitchId);
    EXPECT_FALSE(locks.isOperationActive(VpnLockOperations::connectVpn));
    EXPECT_FALSE(loading.isLoading(LoadingStateManager::connectionKey));
    EXPECT_FALSE(screen.pulsing);
    EXPECT_FALSE(screen.maskActive);
    EXPECT_TRUE(screen.calls.contains("completeServerSwitch"));
    EXPECT_TRUE(vpn.disconnects.isEmpty());
}

TEST_F(ServerSwitchingServiceTest, AFailedFirstConnectGoesToTheRecovery)
{
    // A suppressed result on the first-connect path counts as a failure: it goes to recovery and
    // is rethrown, and the loading entry is still cleared.
    standardOutcome = ConnectResult::suppressedResult();
    EXPECT_ANY_THROW(switchTo(server("de-2")));
    EXPECT_EQ(recovered, (QStringList{"de-2"}));
    EXPECT_FALSE(loading.isLoading(LoadingStateManager::connectionKey));
}

// A connected tunnel is taken down with the server_switch origin and reconnected through the
// seamless path; nl-2 is cached, so nothing is fetched.
TEST_F(ServerSwitchingServiceTest, AConnectedTunnelNeverTakesTheBypassAndSwitches)
{
    connectedTo(QStringLiteral("de-1"));
    switchTo(server("nl-2"));

    EXPECT_TRUE(standardCalls.isEmpty());
    EXPECT_EQ(vpn.disconnects, (QStringList{"server_switch"}));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].from(), "de-1");
    EXPECT_EQ(started[0].to(), "nl-2");
    // One seamless connect: the handler that saw the disconnection; the checkpoint skips.
    EXPECT_EQ(seamlessCalls, (QStringList{"nl-2"}));
    ASSERT_EQ(reconnectRuns.size(), 1u);
    const SwitchRunContext& run = reconnectRuns[0];
    EXPECT_FALSE(run.aborted);
    EXPECT_TRUE(run.kickoffStarted);
    EXPECT_FALSE(run.inFlight);
    EXPECT_EQ(run.fromServerId, "de-1");
    EXPECT_TRUE(run.switchId.endsWith("-nl-2"));
    // The switch id starts with the fake clock's milliseconds times a thousand and ends with the
    // target id.
    EXPECT_EQ(run.switchId.section('-', 0, 0).toLongLong(), clock.nowMs() * 1000);
    EXPECT_TRUE(fetchedIds.isEmpty());
    EXPECT_TRUE(logs.contains("SwitchToServer: Preflight config ready (cached=true)"));
    EXPECT_EQ(screen.phases, (QList<SwitchPhase>{SwitchPhase::disconnecting}));
    EXPECT_TRUE(screen.maskActive);
    EXPECT_TRUE(loading.isLoading(LoadingStateManager::connectionKey));
    // The switch lock is released once the reconnect hook returns, but the store still reports a
    // switch in progress, and the mask and connection loading stay on.
    EXPECT_FALSE(locks.isOperationActive(VpnLockOperations::switchServer));
    EXPECT_TRUE(store.isInProgress(locks));
}

// Parameter for the preflight misses: an empty profile answer, or a fetch that hangs past
// preflightLimit.
struct ProfileMiss {
    const char* name;
    bool hangs;
};

class SwitchProfileMissTest : public ServerSwitchingServiceTest,
                              public ::testing::WithParamInterface<ProfileMiss> {};

// fr-9 is not cached, so preflight must fetch it. Either miss aborts before any disconnect and
// reports a failed completion with config_unavailable. It also requests a catalog refresh and
// clears the mask, loading, pulse, switch lock and switch id.
TEST_P(SwitchProfileMissTest, AbortsWithConfigUnavailableAndLeavesTheTunnelAlone)
{
    connectedTo(QStringLiteral("de-1"));
    if (GetParam().hangs)
        fetchGate.emplace();
    else
        fetchYieldsProfile = false;

    switchTo(server("fr-9"));

    EXPECT_EQ(fetchedIds, (QStringList{"fr-9"}));
    EXPECT_TRUE(vpn.disconnects.isEmpty());
    EXPECT_EQ(vpn.state, VpnConnectionState::connected);
    EXPECT_TRUE(seamlessCalls.isEmpty());
    EXPECT_TRUE(reconnectRuns.empty());
    EXPECT_TRUE(recovered.isEmpty());
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_FALSE(completed[0].success());
    EXPECT_EQ(completed[0].newServerId(), "fr-9");
    EXPECT_EQ(completed[0].error(), "config_unavailable");
    EXPECT_EQ(refreshSources, (QStringList{"config_unavailable"}));
    EXPECT_FALSE(screen.maskActive);
    EXPECT_EQ(screen.phases, (QList<SwitchPhase>{SwitchPhase::finalizing}));
    EXPECT_FALSE(loading.isLoading(LoadingStateManager::connectionKey));
    EXPECT_FALSE(screen.pulsing);
    EXPECT_FALSE(locks.isOperationActive(VpnLockOperations::switchServer));
    EXPECT_FALSE(service().session().activeSwitchId);
    EXPECT_FALSE(store.isInProgress(locks));
    // The fetch that ran past its limit goes on, and may outlive the service.
    dropService();
    if (fetchGate)
        fetchGate->open();
    drainEvents();
}

INSTANTIATE_TEST_SUITE_P(Preflight, SwitchProfileMissTest,
                         ::testing::Values(ProfileMiss{"emptyProfile", false},
                                           ProfileMiss{"fetchTimesOut", true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ServerSwitchingServiceTest, AUserCancelDuringTheDisconnectEndsTheRunBeforeReconnecting)
{
    connectedTo(QStringLiteral("de-1"));
    holder.hold(VpnLockOperations::connectVpn);
    // The disconnect double raises the cancel flag and takes the tunnel down with the user_cancel
    // origin, so the run stops after the disconnect. Both the switch and connect locks are
    // released, and one user_cancel completion is published.
    vpn.onDisconnect = [this](QString) -> QCoro::Task<void> {
        // The user pressed disconnect while the switch was taking the tunnel down.
        vpn.cancelRequested = true;
        co_await vpn.takeDown(QStringLiteral("user_cancel"));
    };
    switchTo(server("nl-2"));

    EXPECT_TRUE(seamlessCalls.isEmpty());
    EXPECT_TRUE(reconnectRuns.empty());
    EXPECT_TRUE(logs.contains(
        "SwitchToServer: aborted after disconnect (user cancel) — skipping reconnect"));
    EXPECT_FALSE(locks.isOperationActive(VpnLockOperations::switchServer));
    EXPECT_FALSE(locks.isOperationActive(VpnLockOperations::connectVpn));
    EXPECT_FALSE(service().session().activeSwitchId);
    // The end is reported once, as the user's cancel; the switching UI is left to the home
    // screen's own handling of the disconnect and of that event.
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_FALSE(completed[0].success());
    EXPECT_EQ(completed[0].newServerId(), "nl-2");
    EXPECT_EQ(completed[0].error(), "user_cancel");
    EXPECT_FALSE(store.isInProgress(locks));
    EXPECT_TRUE(screen.maskActive);
}

// The state controller on the same bus: it marks the runtime as switching on the started
// event and reports a switch as done when a later connect reaches connected while marked.
TEST_F(ServerSwitchingServiceTest,
       ASwitchCancelledWhileDisconnectingIsNotReportedDoneByTheNextConnect)
{
    // The controller runs over a fake platform service and a runtime and store of its own; only
    // its switching marks and the completions on the bus are checked.
    FakePlatformVpnService platform;
    VpnRuntimeState runtime;
    VpnConnectionStateStore vpnStore;
    VpnStateCallbacks callbacks;
    callbacks.updateConnectionState = [&runtime](VpnConnectionState state) {
        runtime.connectionState = state;
    };
    VpnStateControllerSetup setup;
    setup.clock = &clock;
    setup.store = &vpnStore;
    setup.hooks.switchPublisher = &switchPublisher;
    setup.hooks.tapAdapterService = [] { return nullptr; };
    VpnStateController controller(callbacks, bus, locks, platform, runtime, setup);
    controller.setupListeners();

    connectedTo(QStringLiteral("de-1"));
    vpn.onDisconnect = [this](QString) -> QCoro::Task<void> {
        vpn.cancelRequested = true;
        co_await vpn.takeDown(QStringLiteral("user_cancel"));
    };
    switchTo(server("nl-2"));
    drainEvents();
    // After the cancelled switch, the controller's switching marks are already clear.
    EXPECT_FALSE(runtime.isSwitchingServer);
    EXPECT_FALSE(runtime.switchTargetServerId);

    // The user connects again, to whatever the home screen holds.
    controller.handleVpnStateChange(QStringLiteral("connecting"), QStringLiteral("plugin"));
    controller.handleVpnStateChange(QStringLiteral("connected"), QStringLiteral("plugin"));
    drainEvents();
    ASSERT_EQ(runtime.vpnState, "connected");
    // Any completion on the bus, including one that follows the later connect, must be a failure.
    for (const VpnServerSwitchCompletedEvent& event : completed)
        EXPECT_FALSE(event.success()) << event.toString().toStdString();
    controller.disposeListeners();
}

// The cancel flag is raised, but the tunnel goes down with the switch's own origin. The flag is
// cleared and the seamless reconnect still runs.
TEST_F(ServerSwitchingServiceTest, ACancelFromAnotherOriginIsClearedAndTheReconnectGoesOn)
{
    connectedTo(QStringLiteral("de-1"));
    vpn.onDisconnect = [this](QString origin) -> QCoro::Task<void> {
        vpn.cancelRequested = true;
        co_await vpn.takeDown(origin);
    };
    switchTo(server("nl-2"));

    EXPECT_FALSE(vpn.cancelRequested);
    EXPECT_EQ(seamlessCalls, (QStringList{"nl-2"}));
    EXPECT_EQ(reconnectRuns.size(), 1u);
}

// outcome is called for each seamless connect. expectedCalls counts every connect, including a
// checkpoint re-kick, and needsRetry is the flag expected in the reconnect context.
struct KickoffCase {
    const char* name;
    ConnectResult (*outcome)();
    int expectedCalls;
    bool needsRetry;
};

class SwitchKickoffTest : public ServerSwitchingServiceTest,
                          public ::testing::WithParamInterface<KickoffCase> {};

// Only a failed connect makes the checkpoint connect again, giving two calls and a context flagged
// for retry. A succeeded or suppressed connect gives one call.
TEST_P(SwitchKickoffTest, TheCheckpointReKicksOnlyAFailedConnect)
{
    connectedTo(QStringLiteral("de-1"));
    seamlessOutcome = GetParam().outcome;
    switchTo(server("nl-2"));

    EXPECT_EQ(seamlessCalls.size(), GetParam().expectedCalls);
    ASSERT_EQ(reconnectRuns.size(), 1u);
    EXPECT_EQ(reconnectRuns[0].needsRetry, GetParam().needsRetry);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, SwitchKickoffTest,
    ::testing::Values(KickoffCase{"succeeded", [] { return ConnectResult::succeeded(); }, 1, false},
                      KickoffCase{"suppressed", [] { return ConnectResult::suppressedResult(); }, 1,
                                  false},
                      KickoffCase{"failed",
                                  [] {
                                      return ConnectResult::failed(
                                          std::make_exception_ptr(std::runtime_error("refused")));
                                  },
                                  2, true}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ServerSwitchingServiceTest, ATunnelAlreadyDownIsNotDisconnectedAndTheCheckpointConnects)
{
    // A tunnel already disconnecting is not disconnected again, and the checkpoint starts the
    // seamless reconnect right away.
    connectedTo(QStringLiteral("de-1"));
    // The service is already on its way down while the screen still shows connected.
    vpn.state = VpnConnectionState::disconnecting;
    vpn.connectedId.reset();
    switchTo(server("nl-2"));

    EXPECT_TRUE(vpn.disconnects.isEmpty());
    EXPECT_EQ(seamlessCalls, (QStringList{"nl-2"}));
    EXPECT_TRUE(
        logs.contains("SwitchToServer: Immediate reconnect kickoff after disconnect checkpoint"));
}

// The guard polls a held disconnect lock until guardLimit, then logs the timeout and reconnects.
// The lock is still held afterwards.
TEST_F(ServerSwitchingServiceTest, TheGuardGivesUpOnALingeringDisconnectLockAndReconnectsAnyway)
{
    connectedTo(QStringLiteral("de-1"));
    holder.hold(VpnLockOperations::disconnectVpn);
    switchTo(server("nl-2"));

    const QStringList messages = logs.messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const QString& m) {
        return m.startsWith("SwitchToServer: Disconnect guard timed out after ");
    }));
    EXPECT_EQ(reconnectRuns.size(), 1u);
    EXPECT_TRUE(locks.isOperationActive(VpnLockOperations::disconnectVpn));
}

TEST_F(ServerSwitchingServiceTest, AnUnobservedDisconnectionCostsTheShortPauseOnly)
{
    // The disconnect leaves the double connected. The switch logs that the disconnection was not
    // seen, waits the short pause and reconnects.
    connectedTo(QStringLiteral("de-1"));
    vpn.onDisconnect = [](QString) -> QCoro::Task<void> { co_return; }; // stays connected
    switchTo(server("nl-2"));

    EXPECT_TRUE(logs.contains("SwitchToServer: Disconnection not observed; proceeding "
                              "cautiously after short delay"));
    EXPECT_EQ(reconnectRuns.size(), 1u);
}

TEST_F(ServerSwitchingServiceTest, ACallForTheConnectedServerTouchesNothing)
{
    // Switching to the server already connected returns without touching the screen or the tunnel,
    // and publishes nothing.
    connectedTo(QStringLiteral("de-1"));
    switchTo(server("de-1"));
    EXPECT_TRUE(screen.calls.isEmpty());
    EXPECT_TRUE(vpn.disconnects.isEmpty());
    EXPECT_TRUE(started.empty());
}

TEST_F(ServerSwitchingServiceTest, ALiveSwitchLockWhileConnectingEndsTheCallAfterTheMask)
{
    // While connecting, the held switch lock is treated as live. The mask starts for the target,
    // then the call ends with a log, with no disconnect and no started event.
    vpn.state = VpnConnectionState::connecting;
    vpn.connecting = true;
    screen.selected = server("de-1");
    holder.hold(VpnLockOperations::switchServer);
    switchTo(server("nl-2"));

    EXPECT_TRUE(screen.calls.contains("startSwitchingMask:nl-2"));
    EXPECT_TRUE(logs.contains("switchToServer: Another SWITCH_SERVER operation is already active"));
    EXPECT_TRUE(vpn.disconnects.isEmpty());
    EXPECT_TRUE(started.empty());
}

TEST_F(ServerSwitchingServiceTest, AStaleSwitchLockWhileConnectedIsReleasedAndTheSwitchRuns)
{
    // While connected, the same held lock is released as stale, and the switch runs through to the
    // reconnect.
    connectedTo(QStringLiteral("de-1"));
    holder.hold(VpnLockOperations::switchServer);
    switchTo(server("nl-2"));
    EXPECT_EQ(started.size(), 1u);
    EXPECT_EQ(reconnectRuns.size(), 1u);
}

// A switch refused before it starts is reported as refused, never through the recovery,
// which would count the old tunnel as a successful switch to the refused target.
TEST_F(ServerSwitchingServiceTest, AnInactiveTargetIsRefusedWithoutRecoveryOrCompletedEvent)
{
    connectedTo(QStringLiteral("de-1"));
    try {
        switchTo(server("nl-2", false));
        FAIL() << "no refusal";
    } catch (const SwitchRefusedException& refused) {
        // The message embeds the target's name, which already starts with "Server", hence the
        // doubled word.
        EXPECT_EQ(refused.message(), "Server Server nl-2 is not active");
    }
    EXPECT_TRUE(recovered.isEmpty());
    EXPECT_TRUE(completed.empty());
    EXPECT_TRUE(vpn.disconnects.isEmpty());
}

TEST_F(ServerSwitchingServiceTest, TheLockRefusingTheSwitchIsReportedAsRefused)
{
    // The lock is taken during the interstitial, after the early checks have passed, and the
    // switch is still refused before it starts.
    connectedTo(QStringLiteral("de-1"));
    // Another switch takes the lock while this one waits for the interstitial.
    interstitial = [this]() -> QCoro::Task<void> {
        holder.hold(VpnLockOperations::switchServer);
        co_return;
    };
    EXPECT_THROW(switchTo(server("nl-2")), SwitchRefusedException);
    EXPECT_TRUE(recovered.isEmpty());
    EXPECT_TRUE(completed.empty());
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(vpn.disconnects.isEmpty());
}

TEST_F(ServerSwitchingServiceTest, AFailureInsideTheSwitchGoesToTheRecovery)
{
    connectedTo(QStringLiteral("de-1"));
    // reconnectFails makes the reconnect hook throw; the failure reaches recoverFailure for nl-2,
    // which rethrows it.
    reconnectFails = true;
    EXPECT_ANY_THROW(switchTo(server("nl-2")));
    EXPECT_EQ(recovered, (QStringList{"nl-2"}));
}

} // namespace
} // namespace velmo::test
