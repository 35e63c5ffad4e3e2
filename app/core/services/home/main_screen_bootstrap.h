#pragma once

#include "core/models/vpn_server.h"
#include "core/services/home/location_services.h"
#include "core/services/home/main_screen_server_coordinator.h"
#include "core/services/home/main_screen_view_model.h"
#include "core/services/vpn/switching/server_switching_service.h"
#include "core/services/vpn/switching/switch_connect_facade.h"
#include "core/services/vpn/switching/switch_vpn_port.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace velmo {

class AppEventBus;
class AppLocalizations;
class FrameScheduler;
class LoadingStateManager;
class LocationService;
class MainScreenStateProvider;
class PulseAnimationPort;
class ServerListStore;
class ServerManager;
class ServerSwitchStateStore;
class TapAdapterService;
class UnifiedLockService;
class UnifiedVpnService;
class VpnConnectionStateStore;

// The home screen's animations, made by the screen: the connect-control pulse and whatever
// else must live as long as the components (the animation controller).
struct MainScreenVisuals {
    std::shared_ptr<PulseAnimationPort> pulse;
    std::function<void(const QString& stage)> handleAnimationStateChange;
    std::shared_ptr<void> keepAlive;
};

// What the bootstrap builds with and for the home screen; the collaborators of this process
// where a pointer is left null.
struct MainScreenBootstrapInput {
    UnifiedLockService& locks;
    UnifiedVpnService& vpn;
    MainScreenStateProvider& stateProvider;
    LoadingStateManager& loading;
    std::function<const AppLocalizations&()> l10n;
    std::function<bool()> isMounted;
    // True for "connected" and "paused".
    std::function<bool(const QString& vpnState)> isConnectedState;
    std::function<void()> navigateToSignIn;
    // Writes the server's id as the last selected one; swallows its own errors.
    std::function<QCoro::Task<void>(VpnServer)> saveSelectedServer;
    std::function<void(const QList<VpnServer>&)> preloadConfigs;

    // The screen's animations, made on its side.
    std::function<MainScreenVisuals()> makeVisuals;
    // The home layout builder over the pulse; filled by the home screen.
    std::function<std::shared_ptr<void>(PulseAnimationPort& pulse)> makeUiBuilder = {};

    AppEventBus* bus = nullptr;
    FrameScheduler* frames = nullptr;
    VpnConnectionStateStore* vpnStateStore = nullptr;
    ServerSwitchStateStore* switchStore = nullptr;
    ServerListStore* serverListStore = nullptr;
    ServerManager* serverManager = nullptr;
    LocationService* locationService = nullptr;
    std::unique_ptr<HomeServerCatalog> catalog = nullptr;
    // Adjusts the location logic's collaborators before it is made (tests).
    std::function<void(LocationServices::Dependencies&)> adjustLocation = {};
    ServerSwitchingServiceParts switchParts = {};
    // The TAP adapter service the adapter check asks; the registry's when unset.
    std::function<TapAdapterService*()> tapAdapterService = {};
    // The engine's own connected flag that a click and a switch check; the platform
    // tunnel's when unset.
    std::function<QCoro::Task<bool>()> engineConnected = {};
    // Keeps the state provider alive when the screen owns it: a switch may outlive the screen.
    std::shared_ptr<void> stateProviderOwner = nullptr;
};

// The collaborators of one home screen. Members go in reverse order, so the switching
// service and the view model end before what they use; what a switch uses is shared with the
// switching service, which keeps it while a switch runs on after the screen, and the view
// model, with what its clicks and picks read, is kept by each one until it ends.
struct MainScreenComponents {
    MainScreenVisuals visuals;
    std::unique_ptr<LocationServices> locationServices;
    std::shared_ptr<MainScreenServerCoordinator> serverCoordinator;
    std::shared_ptr<void> uiBuilder;
    std::shared_ptr<UnifiedVpnSwitchPort> switchVpn;
    std::shared_ptr<SwitchConnectFacade> switchConnect;
    std::unique_ptr<ServerSwitchingService> switchingService;
    std::shared_ptr<MainScreenViewModel> viewModel;
};

class MainScreenBootstrap {
public:
    static MainScreenComponents initialize(MainScreenBootstrapInput input);

    // Runs the update after the current frame while the screen is shown, then notifies.
    static std::function<void(std::function<void()>)>
    makeScheduleUiUpdate(std::function<bool()> isMounted, FrameScheduler& frames,
                         MainScreenStateProvider& stateProvider);
    // The switch recovery asking the screen for a state.
    static void onRecoveryRequestedState(MainScreenStateProvider& stateProvider,
                                         const QString& stage);
};

} // namespace velmo
