/*
 * Wires the home screen to two streams: setup subscribes to the event bus and the lock service,
 * and each bus event is routed by its exact dynamic type to one handler, while lock events for the
 * connect and switch operations only make the state provider notify its listeners. Handlers act
 * through the screen and switch-tracking ports and start fire-and-forget tasks whose errors are
 * dropped. The switch-started, switch-completed and state-changed handlers share the switch state:
 * start time, target id and in-progress flag. A successful connect starts at most one post-connect
 * prompt run at a time, which checks a weak liveness token after each wait before touching the
 * coordinator again.
 */
#include "core/services/home/main_screen_event_coordinator.h"

#include "core/events/app_event_bus.h"
#include "core/managers/unified_lock_service.h"
#include "core/services/home/location_services.h"
#include "core/services/home/main_screen_server_coordinator.h"
#include "core/services/home/main_screen_state_provider.h"
#include "core/services/home/required_port.h"
#include "core/utils/async_utils.h"
#include "core/utils/uncaught_errors.h"
#include "core/utils/logging/app_logger.h"
#include "utils/format_utils.h"

#include <QCoroTimer>

#include <exception>

namespace velmo {

namespace {

// The log category for warnings, plus the stage and lock-operation names that event strings are
// compared against.
const QString kUi = QStringLiteral("ui");
const QString kConnected = QStringLiteral("connected");
const QString kSwitchServer = QStringLiteral("switch_server");

// Only a real flag counts: a "true" text or a number is not an opt-in.
bool isTrue(const QVariantMap& map, const QString& key)
{
    const QVariant value = map.value(key);
    // A missing key gives an invalid QVariant, whose type is not Bool, so it counts as false, as
    // does a real bool false.
    return value.typeId() == QMetaType::Bool && value.toBool();
}

} // namespace

// Members bind in declaration order, so m_deps is moved in first and the screen and
// switch-tracking references point into the shared pointers m_deps now holds. A null clock falls
// back to the system clock.
MainScreenEventCoordinator::MainScreenEventCoordinator(Dependencies deps)
    : m_deps(std::move(deps)), m_screen(requiredPort(m_deps.screen, "The home events", "screen")),
      m_switches(requiredPort(m_deps.switchTracking, "The home events", "switch tracking")),
      m_clock(m_deps.clock ? *m_deps.clock : Clock::system()),
      m_postConnectPrompts(m_deps.preferences)
{
    // Filled here so runPostConnectPrompts can always call m_deps.sleep without a null check.
    if (!m_deps.sleep)
        m_deps.sleep = [](std::chrono::milliseconds delay) -> QCoro::Task<void> {
            co_await QCoro::sleepFor(delay);
        };
}

MainScreenEventCoordinator::~MainScreenEventCoordinator()
{
    *m_alive = false;
    // dispose cancels both subscriptions, whose lambdas hold a raw this. A running prompt
    // coroutine sees its weak token expire once m_alive is destroyed with the object.
    dispose();
}

void MainScreenEventCoordinator::setup()
{
    // A null event pointer is skipped. Both listeners capture this, so dispose or the destructor
    // must run before the coordinator goes away.
    m_busSubscription = m_deps.eventBus.events().listen([this](const AppEventBus::EventPtr& event) {
        if (event)
            dispatch(*event);
    });
    m_lockSubscription = m_deps.lockService.lockEvents().listen([this](const LockEvent& event) {
        // Only the connect and server-switch operations matter, and only while mounted; then the
        // provider notifies its listeners. Other operations, and any operation while unmounted,
        // are ignored.
        if ((event.operation == QStringLiteral("connect_vpn") ||
             event.operation == kSwitchServer) &&
            mounted())
            m_screen.stateProvider().notifyListeners();
    });
}

void MainScreenEventCoordinator::dispose()
{
    m_busSubscription.cancel();
    m_lockSubscription.cancel();
}

// By exact kind: a subclass of a handled event is not that event.
void MainScreenEventCoordinator::dispatch(const AppEvent& event)
{
    // An event of any type not listed here falls through without effect.
    const std::type_info& kind = typeid(event);
    if (kind == typeid(NavigationRequestEvent))
        handleNavigationEvent(static_cast<const NavigationRequestEvent&>(event));
    else if (kind == typeid(ServerSelectionRequestEvent))
        handleServerSelectionEvent(static_cast<const ServerSelectionRequestEvent&>(event));
    else if (kind == typeid(ServerListRefreshRequestEvent))
        handleServerListRefreshEvent(static_cast<const ServerListRefreshRequestEvent&>(event));
    else if (kind == typeid(VpnStateChangedEvent))
        handleVpnStateChangedEvent(static_cast<const VpnStateChangedEvent&>(event));
    else if (kind == typeid(ConnectionMetricsEvent))
        handleConnectionMetricsEvent(static_cast<const ConnectionMetricsEvent&>(event));
    else if (kind == typeid(VpnServerSwitchStartedEvent))
        handleServerSwitchStartedEvent(static_cast<const VpnServerSwitchStartedEvent&>(event));
    else if (kind == typeid(VpnServerSwitchCompletedEvent))
        handleServerSwitchCompletedEvent(static_cast<const VpnServerSwitchCompletedEvent&>(event));
    else if (kind == typeid(VpnConnectionCompletedEvent))
        handleVpnConnectionCompletedEvent(static_cast<const VpnConnectionCompletedEvent&>(event));
}

bool MainScreenEventCoordinator::mounted() const
{
    return m_screen.isMounted();
}

void MainScreenEventCoordinator::refreshLocation() const
{
    // Without location services nothing happens. Otherwise the lookup runs detached and its
    // failure is dropped, so no handler waits on it.
    if (m_deps.locationServices)
        startDetached(ignoringErrors(m_deps.locationServices->getCurrentLocation()),
                      QStringLiteral("home location refresh"));
}

void MainScreenEventCoordinator::push(const QString& route, const QVariantMap& arguments,
                                      std::function<void()> onPopped)
{
    // An unmounted screen opens nothing and logs nothing; a mounted one with an unregistered route
    // logs a warning instead.
    if (!mounted())
        return;
    if (!m_deps.navigator.pushNamed(route, arguments, std::move(onPopped)))
        AppLogger::warning(QStringLiteral("No page registered for route: ") + route, kUi);
}

void MainScreenEventCoordinator::handleNavigationEvent(const NavigationRequestEvent& event)
{
    const QString& destination = event.destination();
    const QVariantMap& parameters = event.parameters();
    const QVariant message = parameters.value(QStringLiteral("message"));
    if (destination == QStringLiteral("settings")) {
        push(QStringLiteral("settings"));
    } else if (destination == QStringLiteral("referrals")) {
        push(QStringLiteral("settings_referrals"));
    } else if (destination == QStringLiteral("logs")) {
        push(QStringLiteral("logs"));
    } else if (destination == QStringLiteral("notifications")) {
        AppEventBus* bus = &m_deps.eventBus;
        // The pop callback captures the bus, not this, so closing the notifications page publishes
        // the change event even if the coordinator is gone by then, as long as the bus still
        // lives.
        push(QStringLiteral("notifications"), {},
             [bus] { bus->publish(AppNotificationsChangedEvent()); });
    } else if (destination == QStringLiteral("contact_support")) {
        if (mounted())
            m_screen.showContactSupport(message.typeId() == QMetaType::QString ? message.toString()
                                                                               : QString());
    } else if (destination == QStringLiteral("support_tickets")) {
        QVariantMap arguments;
        if (message.typeId() == QMetaType::QString)
            arguments.insert(QStringLiteral("message"), message.toString());
        push(QStringLiteral("settings_support"), arguments);
    } else if (destination == QStringLiteral("support_ticket")) {
        const QVariant ticket = parameters.value(QStringLiteral("ticket_id"));
        // Only a text names a ticket; a number or a list is not taken for one.
        const QString ticketId =
            ticket.typeId() == QMetaType::QString ? ticket.toString().trimmed() : QString();
        // Example: a ticket_id of "  " trims to empty, so no page opens and no warning is logged.
        if (!ticketId.isEmpty())
            push(QStringLiteral("settings_support_detail"),
                 {{QStringLiteral("ticket_id"), ticketId}});
    } else {
        AppLogger::warning(QStringLiteral("Unknown navigation destination: ") + destination, kUi);
    }
}

void MainScreenEventCoordinator::handleServerSelectionEvent(
    const ServerSelectionRequestEvent& event)
{
    // While the server list is disabled, every selection request is dropped, header taps included.
    if (m_screen.stateProvider().serverListDisabled())
        return;
    // A header tap never opens the picker here; it only starts a fleet load when the list is still
    // empty.
    if (event.source() == QStringLiteral("main_screen_header")) {
        if (m_deps.serverCoordinator.serverList().isEmpty())
            startDetached(ignoringErrors(m_screen.loadServerList()),
                          QStringLiteral("home fleet load"));
        return;
    }
    const QVariantMap& metadata = event.metadata();
    const QString serverId = metadata.value(QStringLiteral("serverId")).toString();
    // autoConnect must be a real bool true and serverId must be non-empty. Example: autoConnect
    // true with an id not in the current fleet falls through to opening the picker.
    if (isTrue(metadata, QStringLiteral("autoConnect")) && !serverId.isEmpty()) {
        const QList<VpnServer> fleet = m_deps.serverCoordinator.serverList();
        for (const VpnServer& server : fleet) {
            if (server.id == serverId) {
                m_screen.selectServer(server);
                return;
            }
        }
    }
    m_screen.openServerPicker(isTrue(metadata, QStringLiteral("focusSearch")),
                              isTrue(metadata, QStringLiteral("openFavorites")));
}

void MainScreenEventCoordinator::handleServerListRefreshEvent(
    const ServerListRefreshRequestEvent& event)
{
    // The event's source is passed to the server coordinator, which decides whether the list is
    // stale; any failure is dropped.
    startDetached(ignoringErrors(m_deps.serverCoordinator.refreshIfStale(event.source())),
                  QStringLiteral("home fleet refresh"));
}

void MainScreenEventCoordinator::handleConnectionMetricsEvent(const ConnectionMetricsEvent& event)
{
    m_screen.stateProvider().updateDataUsage(event.bytesIn(), event.bytesOut());
}

void MainScreenEventCoordinator::handleVpnStateChangedEvent(const VpnStateChangedEvent& event)
{
    const QString& stage = event.newState();
    // Taken from the event's previous stage, so a repeated connected-to-connected event does not
    // count as a new connect.
    const bool wasConnected = event.previousState() == kConnected;
    if (mounted())
        m_screen.handleAnimationStateChange(stage);

    if (stage == kConnected && mounted()) {
        m_screen.removeCurrentBanner();
        m_screen.clearSnackBars();
    }
    if (stage == QStringLiteral("disconnected")) {
        if (wasConnected && mounted()) {
            m_screen.removeCurrentBanner();
            m_screen.clearSnackBars();
        }
        // During a switch, whether the lock service or the tracking flag reports it, a disconnect
        // does not refresh the location. The switch's completion and the next connected stage
        // refresh it instead.
        if (!m_deps.lockService.isOperationActive(kSwitchServer) &&
            !m_switches.isServerSwitchInProgress())
            refreshLocation();
    }
    // Reaching connected clears the switch flag. The post-connect prompts start only on a
    // transition into connected.
    if (stage == kConnected) {
        m_switches.setServerSwitchInProgress(false);
        refreshLocation();
        if (!wasConnected)
            maybeRunPostConnectPrompt();
    }
}

void MainScreenEventCoordinator::handleServerSwitchStartedEvent(
    const VpnServerSwitchStartedEvent& event)
{
    m_switches.setSwitchStartedAt(m_clock.monotonicMs());
    MainScreenStateProvider& provider = m_screen.stateProvider();
    provider.setSwitchingTargetServerId(event.to());
    // The switch counts as in progress only when the tunnel was up at its start, by either the
    // runtime state or the last stage. A switch started while disconnected leaves the flag false,
    // so its disconnect still refreshes the location.
    m_switches.setServerSwitchInProgress(m_switches.vpnRuntimeState() ==
                                             VpnConnectionState::connected ||
                                         m_switches.vpnStage() == kConnected);
    // A failure while resetting connection data is swallowed so the snack bars still clear.
    try {
        provider.resetConnectionData();
    } catch (...) {
    }
    if (mounted())
        m_screen.clearSnackBars();
}

void MainScreenEventCoordinator::handleServerSwitchCompletedEvent(
    const VpnServerSwitchCompletedEvent& event)
{
    MainScreenStateProvider& provider = m_screen.stateProvider();
    // The duration is logged only when a start time was recorded, and a failure while logging is
    // swallowed. Example: a start at 10,000 ms and completion at 12,500 ms logs 2,500 ms.
    if (const auto startedAt = m_switches.switchStartedAt()) {
        try {
            const auto elapsed = std::chrono::milliseconds(m_clock.monotonicMs() - *startedAt);
            AppLogger::performance(
                QStringLiteral("Server switch duration=") + FormatUtils::formatDuration(elapsed) +
                QStringLiteral(" target=") +
                provider.switchingTargetServerId().value_or(QStringLiteral("unknown")) +
                QStringLiteral(" result=") + event.newServerId().value_or(QString()));
        } catch (...) {
        }
    }
    // A late success of an earlier switch.
    const auto& target = provider.switchingTargetServerId();
    // Returns before touching any switch state, so the current switch keeps its flag, target and
    // start time. Example: target "b" with a successful event for "a" is ignored, as is a success
    // naming no server. A failed event, or any event with no target recorded, proceeds.
    if (event.success() && target && event.newServerId() != target)
        return;

    m_switches.setServerSwitchInProgress(false);
    try {
        provider.completeServerSwitch();
    } catch (...) {
    }
    if (event.success()) {
        std::optional<VpnServer> server;
        const QString newId = event.newServerId().value_or(QString());
        const QList<VpnServer> fleet = m_deps.serverCoordinator.serverList();
        // The new server is looked up in the current fleet by id. An empty or unknown id falls
        // back to the coordinator's selected server; with neither, nothing is applied.
        for (const VpnServer& candidate : fleet) {
            if (!newId.isEmpty() && candidate.id == newId) {
                server = candidate;
                break;
            }
        }
        if (!server)
            server = m_deps.serverCoordinator.selectedServer();
        if (server)
            startDetached(ignoringErrors(m_deps.serverCoordinator.switchToServer(*server)),
                          QStringLiteral("home switch apply"));
    }
    // Cleared on both success and failure, after the apply is started, so the next switch begins
    // with no target and no start time.
    provider.setSwitchingTargetServerId(std::nullopt);
    m_switches.setSwitchStartedAt(std::nullopt);
    refreshLocation();
    if (mounted())
        m_screen.clearSnackBars();
}

void MainScreenEventCoordinator::handleVpnConnectionCompletedEvent(
    const VpnConnectionCompletedEvent& event)
{
    // This event and the connected stage change can both ask for the prompts; the running flag
    // lets only one run proceed.
    if (event.success())
        maybeRunPostConnectPrompt();
}

void MainScreenEventCoordinator::maybeRunPostConnectPrompt()
{
    // A second request while a run is active is dropped, not queued.
    if (m_postConnectPromptRunning)
        return;
    m_postConnectPromptRunning = true;
    startDetached(runPostConnectPrompts(), QStringLiteral("post-connect prompts"));
}

QCoro::Task<void> MainScreenEventCoordinator::runPostConnectPrompts()
{
    // Once the coordinator is destroyed, lock() yields null and the coroutine returns without
    // touching any member.
    std::weak_ptr<bool> alive = m_alive;
    bool ended = false;
    try {
        bool first = true;
        while (mounted()) {
            const auto prompt = m_postConnectPrompts.nextPrompt();
            if (!prompt)
                break;
            // Example with default timings: two due prompts wait 900 ms, show the first, wait 400
            // ms, show the second, and the loop ends when nextPrompt returns none.
            co_await m_deps.sleep(first ? m_deps.timings.firstPromptDelay
                                        : m_deps.timings.nextPromptDelay);
            if (!alive.lock())
                co_return;
            first = false;
            // Unmounting during the wait ends the run without the promo. A prompt that fails to
            // show stops the loop but still lets the promo be scheduled.
            if (!mounted()) {
                ended = true;
                break;
            }
            if (!MainScreenPlatformPrompts::show(*prompt))
                break;
            m_postConnectPrompts.markShown(*prompt);
        }
        // Reached when no prompt is left or one failed to show, as long as the screen is still
        // mounted.
        if (!ended && mounted())
            m_screen.scheduleAfterVpnConnectPromo();
    } catch (...) {
        AppLogger::warning(QStringLiteral("Post-connect prompt failed: ") +
                               describeException(std::current_exception()),
                           kUi);
    }
    // Reset only while the coordinator lives. It is also cleared after a caught exception, so
    // later connects can prompt again.
    if (alive.lock())
        m_postConnectPromptRunning = false;
}

} // namespace velmo
