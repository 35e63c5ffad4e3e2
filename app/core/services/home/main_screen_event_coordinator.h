/*
 * Declares the coordinator that turns app events into home-screen actions, the navigator port it
 * opens pages through, and the default post-connect prompt delays. The owner builds it from
 * Dependencies, calls setup to subscribe, and calls dispose or destroys it to unsubscribe. The
 * handlers are public, so events can also be fed in directly. The bus, lock service, navigator and
 * server coordinator are held by reference and must outlive it, while the screen and switch
 * tracking are shared pointers it keeps alive.
 */
#pragma once

#include "core/models/vpn_server.h"
#include "core/services/home/home_event_ports.h"
#include "core/services/home/post_connect_prompts.h"
#include "core/utils/broadcast_stream.h"
#include "core/utils/clock.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class AppEvent;
class AppEventBus;
class ConnectionMetricsEvent;
class LocationServices;
class MainScreenServerCoordinator;
class MainScreenStateProvider;
class NavigationRequestEvent;
class ServerListRefreshRequestEvent;
class ServerSelectionRequestEvent;
class UnifiedLockService;
class VpnConnectionCompletedEvent;
class VpnServerSwitchCompletedEvent;
class VpnServerSwitchStartedEvent;
class VpnStateChangedEvent;

// Opens pages by route name over the home screen.
class HomeNavigatorPort {
public:
    virtual ~HomeNavigatorPort() = default;
    // False, and nothing opens, when no page is registered under the route. `onPopped` runs
    // when the opened page closes.
    virtual bool pushNamed(const QString& route, const QVariantMap& arguments,
                           std::function<void()> onPopped) = 0;
};

struct MainScreenEventTimings {
    // The wait before the first prompt after a connect; nextPromptDelay is the wait between later
    // prompts.
    std::chrono::milliseconds firstPromptDelay{900};
    std::chrono::milliseconds nextPromptDelay{400};
};

// Turns the application's events into what the home screen does: pages, picks, picker
// openings, fleet refreshes, home state updates, the visible location and the pulse, and the
// follow-ups of a connect.
class MainScreenEventCoordinator {
public:
    struct Dependencies {
        AppEventBus& eventBus;
        UnifiedLockService& lockService;
        HomeNavigatorPort& navigator;
        // May be null; the location refresh is then skipped.
        LocationServices* locationServices;
        MainScreenServerCoordinator& serverCoordinator;
        std::shared_ptr<HomeEventScreen> screen;
        std::shared_ptr<HomeSwitchTracking> switchTracking;
        // The post-connect prompts' waits; a timer when unset.
        std::function<QCoro::Task<void>(std::chrono::milliseconds)> sleep = {};
        // The system clock when null; used to time server switches.
        const Clock* clock = nullptr;
        MainScreenEventTimings timings = {};
        // Handed to the post-connect prompts coordinator at construction.
        std::function<std::shared_ptr<PreferencesStore>()> preferences = {};
    };

    explicit MainScreenEventCoordinator(Dependencies deps);
    ~MainScreenEventCoordinator();
    // Not copyable: the subscription lambdas and the prompt coroutine refer to this instance.
    MainScreenEventCoordinator(const MainScreenEventCoordinator&) = delete;
    MainScreenEventCoordinator& operator=(const MainScreenEventCoordinator&) = delete;

    void setup();
    void dispose();

    void handleNavigationEvent(const NavigationRequestEvent& event);
    void handleServerSelectionEvent(const ServerSelectionRequestEvent& event);
    void handleServerListRefreshEvent(const ServerListRefreshRequestEvent& event);
    void handleVpnStateChangedEvent(const VpnStateChangedEvent& event);
    void handleConnectionMetricsEvent(const ConnectionMetricsEvent& event);
    void handleServerSwitchStartedEvent(const VpnServerSwitchStartedEvent& event);
    void handleServerSwitchCompletedEvent(const VpnServerSwitchCompletedEvent& event);
    void handleVpnConnectionCompletedEvent(const VpnConnectionCompletedEvent& event);

    bool postConnectPromptRunning() const { return m_postConnectPromptRunning; }

private:
    void dispatch(const AppEvent& event);
    bool mounted() const;
    void refreshLocation() const;
    void push(const QString& route, const QVariantMap& arguments = {},
              std::function<void()> onPopped = {});
    void maybeRunPostConnectPrompt();
    QCoro::Task<void> runPostConnectPrompts();

    Dependencies m_deps;
    HomeEventScreen& m_screen;
    HomeSwitchTracking& m_switches;
    const Clock& m_clock;
    PostConnectPromptsCoordinator m_postConnectPrompts;
    Subscription m_busSubscription;
    Subscription m_lockSubscription;
    bool m_postConnectPromptRunning = false;
    // The liveness token. The prompt coroutine holds only a weak_ptr to it and stops after a wait
    // once it has expired.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velmo
