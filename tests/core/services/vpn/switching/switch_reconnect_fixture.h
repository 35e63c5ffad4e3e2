/*
 * Shared fixture for tests of a switch's reconnect phase, wiring the real switch connect facade,
 * connect facade, lock service, bus, publishers and stores to the run's parts. The switch connect
 * facade's seamless connect is routed to scriptedSeamless. That runs the real lease-backed
 * seamless connect, then makes the tunnel double react as the next queued entry says.
 * switchAfterDisconnect puts every piece into the state left by the disconnect phase. Tests then
 * check the recorded intents, saved ids, requested states and completed switch events.
 */
#pragma once

#include "core/events/app_event_bus.h"
#include "core/managers/unified_lock_service.h"
#include "core/services/catalog/server_list_store.h"
#include "core/services/vpn/catalog_feedback_api_service.h"
#include "core/services/vpn/connect_event_publisher.h"
#include "core/services/vpn/connect_facade.h"
#include "core/services/vpn/session_lease_fixture.h"
#include "core/services/vpn/switching/server_switch_orchestrator.h"
#include "core/services/vpn/switching/switch_connect_facade.h"
#include "core/services/vpn/switching/switch_event_publisher.h"
#include "core/services/vpn/switching/switch_ui_coordinator.h"
#include "core/services/vpn/vpn_lock_holder.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/state/loading_state_manager.h"
#include "core/state/server_switch_state_store.h"
#include "support/fake_switch_home_screen.h"

#include <QObject>

#include <deque>
#include <memory>

namespace velmo::test {

// How the tunnel answers one seamless connect of a switch.
enum class TunnelReaction {
    // The state and the completed event arrive before the connect call returns.
    comesUp,
    // Only the engine's own flag turns on; no event at all.
    engineOnly,
    // The same, but the flag is on as soon as the connect is asked, before the lease answers.
    engineOnlyAtOnce,
    // A failed connection of another server, then the target comes up.
    otherServerFailsThenUp,
    // Publishes a state change to denied and returns a failed result, discarding what the lease
    // connect returned.
    denied,
    // Publishes a failed completed event for the connected id with an AUTH_FAILED error, then
    // returns a failed result.
    authFailed,
    // Same as authFailed, but with a Server unreachable error.
    unreachable,
};

// Phase 2 of a switch and its failure handling over the real seamless connect (lease on the
// stand-in), the real lock service, bus, publishers and stores, and the home-screen and
// tunnel doubles. The tunnel answers each connect as `reactions` says, in order.
class SwitchReconnectFixture : public SessionLeaseFixture {
protected:
    // Members are built in declaration order, not the order of this list: the lock service and
    // holder come before the bus, and deps already exists, still empty, when ui is built from it.
    // The body fills deps in afterwards.
    SwitchReconnectFixture()
        : locks(clock), holder(locks), store(bus), screen(&store), tunnel(bus),
          feedback(
              &account, [this]() -> QCoro::Task<QString> { co_return copyOf(deviceId); }, nullptr,
              clock),
          connectPublisher(&bus, clock, &feedback),
          switchPublisher(&bus, clock,
                          [](std::optional<qint64>, std::optional<QString>, bool,
                             QString) -> QCoro::Task<void> { co_return; }),
          ui(deps, &switchPublisher), session(std::make_shared<SwitchSession>())
    {
        // The static hook is made a no-op for the fixture's lifetime and cleared in the
        // destructor, after pending events are drained.
        CatalogFeedbackApiService::localDemotion = [](const QString&) {};
        bus.subscribeToTypeCallback<VpnServerSwitchCompletedEvent>(
            [this](const auto& event) { completed.push_back(event); });

        // The old server comes last, so that a failover from nl-2 picks se-3.
        listStore.commit(
            {.servers = QList<VpnServer>{server("nl-2"), server("se-3"), server("de-1")}});
        // The connect facade sees an always-signed-in user and takes the coordinator and clock
        // from the lease fixture.
        facade = std::make_unique<ConnectFacade>(
            ConnectFacadeParts{&connectPublisher, &coordinator(), [] { return true; }, &clock});

        SwitchConnectFacadeParts facadeParts;
        facadeParts.locks = &locks;
        facadeParts.stateProvider = &screen;
        // Reads the list store on each call, so the servers committed above are the candidates a
        // failover chooses from.
        facadeParts.visibleServers = [this] { return listStore.servers(); };
        facadeParts.selectedServer = [this] { return screen.selected; };
        facadeParts.switchingTargetId = [this] { return screen.targetId; };
        // Every seamless connect of a switch goes through scriptedSeamless.
        facadeParts.connectSeamless = [this](std::optional<VpnServer> selected,
                                             QList<VpnServer> servers, SessionStartIntent intent,
                                             QString targetId) {
            return scriptedSeamless(std::move(selected), std::move(servers), intent,
                                    std::move(targetId));
        };
        // The facade's own sign-in check never denies, so any auth failure in these cases comes
        // from a tunnel reaction.
        facadeParts.isSignedIn = [] { return true; };
        facadeParts.publisher = &connectPublisher;
        facadeParts.store = &store;
        switchConnect = std::make_unique<SwitchConnectFacade>(nullptr, facadeParts);

        deps.stateProvider = &screen;
        deps.loadingStateManager = &loading;
        deps.animationManager = &screen;
        deps.serverCoordinator = &screen;
        deps.vpnService = &tunnel;
        // Records each server the run saves as the selection, in order.
        deps.saveSelectedServer = [this](VpnServer saved) -> QCoro::Task<void> {
            savedIds << saved.id;
            co_return;
        };
        deps.switchConnect = switchConnect.get();
        // Only the exact state name connected counts as connected.
        deps.isConnectedState = [](const QString& state) {
            return state == QStringLiteral("connected");
        };
        // Records each state the run asks the tunnel for, in order.
        deps.requestVpnState = [this](const QString& state) { requestedStates << state; };

        parts.deps = &deps;
        parts.session = session;
        parts.ui = &ui;
        parts.locks = &locks;
        parts.bus = &bus;
        parts.clock = &clock;
        parts.killSwitch = &killSwitch;
        // Each wait that a case does not mean to reach is far beyond the test's own limit.
        parts.timings.baselinePoll = std::chrono::hours(1);
        parts.timings.connectedWait = std::chrono::hours(1);
        parts.timings.watchdogDelay = std::chrono::hours(1);
        // The only short timing, so a retry that a case does reach is not held back.
        parts.timings.retryDelay = std::chrono::milliseconds(1);
        parts.timings.retryWait = std::chrono::hours(1);
        parts.timings.rescueWait = std::chrono::hours(1);
        parts.catalog.serverById = [this](const QString& id) { return catalogById(id); };
        parts.catalog.listStore = &listStore;
        parts.catalog.switchStore = &store;
        parts.timerScope = &timerScope;
    }
    ~SwitchReconnectFixture() override
    {
        drainEvents();
        CatalogFeedbackApiService::localDemotion = nullptr;
    }

    static VpnServer server(const QString& id)
    {
        VpnServer made;
        made.id = id;
        made.name = QStringLiteral("Server ") + id;
        made.country = QStringLiteral("Germany");
        made.alias = id;
        made.isActive = true;
        return made;
    }

    // Only the three committed servers are known; any other id gives nullopt, as for a server
    // missing from the catalog.
    std::optional<VpnServer> catalogById(const QString& id) const
    {
        if (id == QStringLiteral("de-1") || id == QStringLiteral("nl-2") ||
            id == QStringLiteral("se-3"))
            return server(id);
        return std::nullopt;
    }

    // Phase 1 is over: the old tunnel to de-1 is down and the switch to nl-2 holds its lock
    // and mask.
    std::shared_ptr<SwitchRunContext> switchAfterDisconnect()
    {
        // The switch id is 1000-nl-2, with nl-2 as the target and de-1 as the server being left.
        auto context = std::make_shared<SwitchRunContext>(server("nl-2"), QStringLiteral("de-1"),
                                                          QStringLiteral("1000-nl-2"));
        // Marks this context as the session's active switch.
        session->activeSwitchId = context->switchId;
        holder.hold(VpnLockOperations::switchServer);
        // The selection still names the old server de-1.
        screen.selected = server("de-1");
        screen.startSwitchingMask(QStringLiteral("nl-2"), QStringLiteral("Server nl-2"));
        loading.startLoading(LoadingStateManager::connectionKey, QStringLiteral("Connecting..."));
        screen.startPulseAnimation();
        // The tunnel is down with a switch origin, as after the disconnect.
        tunnel.state = VpnConnectionState::disconnected;
        tunnel.lastOrigin = QStringLiteral("server_switch");
        return context;
    }

    void comeUp(const QString& id)
    {
        // The double's state is set before the events go out, so a handler that reads the tunnel
        // on delivery already sees it connected.
        tunnel.state = VpnConnectionState::connected;
        tunnel.connectedId = id;
        tunnel.engineConnected = true;
        bus.publish(
            VpnStateChangedEvent(QStringLiteral("connecting"), QStringLiteral("connected"), {}));
        bus.publish(VpnConnectionCompletedEvent(true, std::nullopt, id, std::nullopt));
    }

    ConnectResult fail(const QString& id, const QString& error)
    {
        // Publishes the failure on the bus and returns a failed result whose exception carries the
        // same text.
        bus.publish(VpnConnectionCompletedEvent(false, error, id, std::nullopt));
        return ConnectResult::failed(
            std::make_exception_ptr(std::runtime_error(error.toStdString())));
    }

    std::shared_ptr<FakeLeaseVpnService> leaseVpn() { return vpn; }

    QCoro::Task<ConnectResult> scriptedSeamless(std::optional<VpnServer> selected,
                                                QList<VpnServer> servers, SessionStartIntent intent,
                                                QString targetId)
    {
        intents << sessionStartIntentName(intent);
        // Peeks without popping: the flag must be on before the lease connect runs, and the entry
        // is consumed below like any other.
        if (!reactions.empty() && reactions.front() == TunnelReaction::engineOnlyAtOnce)
            tunnel.engineConnected = true;
        std::shared_ptr<LeaseVpnService> leaseService = vpn;
        // The real seamless connect runs first for every reaction, so the lease double always sees
        // the attempt.
        const ConnectResult leased = co_await facade->connectSeamless(
            selected, locks, servers, intent, targetId, leaseService);
        // Uses the id the lease actually connected, such as se-3 when a failover from nl-2 moves
        // on. It falls back to the target when the lease made no connect.
        const QString connectedId =
            leaseVpn()->connects.empty() ? targetId : leaseVpn()->connects.back().id;
        // An empty queue defaults to comesUp; each call consumes at most one entry.
        const TunnelReaction reaction =
            reactions.empty() ? TunnelReaction::comesUp : reactions.front();
        if (!reactions.empty())
            reactions.pop_front();
        switch (reaction) {
        case TunnelReaction::comesUp:
            comeUp(connectedId);
            break;
        case TunnelReaction::engineOnly:
        case TunnelReaction::engineOnlyAtOnce:
            tunnel.engineConnected = true;
            break;
        case TunnelReaction::otherServerFailsThenUp:
            bus.publish(VpnConnectionCompletedEvent(false, QStringLiteral("refused"),
                                                    QStringLiteral("de-1"), std::nullopt));
            comeUp(connectedId);
            break;
        case TunnelReaction::denied:
            bus.publish(
                VpnStateChangedEvent(QStringLiteral("connecting"), QStringLiteral("denied"), {}));
            co_return ConnectResult::failed(std::make_exception_ptr(std::runtime_error("denied")));
        case TunnelReaction::authFailed:
            co_return fail(connectedId, QStringLiteral("AUTH_FAILED: credentials refused"));
        case TunnelReaction::unreachable:
            co_return fail(connectedId, QStringLiteral("Server unreachable"));
        }
        // comesUp, both engine-only reactions and otherServerFailsThenUp all return the lease
        // connect's own result.
        co_return leased;
    }

    UnifiedLockService locks;
    VpnLockHolder holder;
    AppEventBus bus;
    ServerSwitchStateStore store;
    LoadingStateManager loading;
    FakeMainScreen screen;
    FakeSwitchVpn tunnel;
    CatalogFeedbackApiService feedback;
    ConnectEventPublisher connectPublisher;
    SwitchEventPublisher switchPublisher;
    ServerListStore listStore;
    std::unique_ptr<ConnectFacade> facade;
    std::unique_ptr<SwitchConnectFacade> switchConnect;
    ServerSwitchDependencies deps;
    SwitchUiCoordinator ui;
    SwitchKillSwitchPhase killSwitch;
    std::shared_ptr<SwitchSession> session;
    SwitchRunParts parts;
    QObject timerScope;

    // Consumed front first, one entry per seamless connect.
    std::deque<TunnelReaction> reactions;
    // Intent names in call order, recorded before the connect runs.
    QStringList intents;
    QStringList savedIds;
    QStringList requestedStates;
    std::vector<VpnServerSwitchCompletedEvent> completed;
};

} // namespace velmo::test
