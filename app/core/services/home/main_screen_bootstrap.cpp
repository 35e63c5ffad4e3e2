/*
 * Builds one home screen's collaborators in dependency order: the location logic, the server
 * coordinator, the switch-connect facade, the switching service and the view model. Each null
 * input pointer falls back to the process instance. Objects are handed to each other as raw
 * pointers or references, while the shared owners are bundled into tuples, so the switching
 * service and the view model keep alive what they call. makeScheduleUiUpdate defers UI updates to
 * the end of the frame, and only while the screen is mounted. onRecoveryRequestedState ends the
 * connect presentation and the switch when switch recovery lands in a terminal stage.
 */
#include "core/services/home/main_screen_bootstrap.h"

#include "core/events/app_event_bus.h"
#include "core/services/catalog/server_list_store.h"
#include "core/services/catalog/server_manager.h"
#include "core/services/home/main_screen_state_provider.h"
#include "core/services/location/location_service.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/state/frame_scheduler.h"
#include "core/state/server_switch_state_store.h"
#include "core/state/vpn_connection_state_store.h"
#include "core/utils/logging/app_logger.h"

#include <tuple>

namespace velmo {

std::function<void(std::function<void()>)>
MainScreenBootstrap::makeScheduleUiUpdate(std::function<bool()> isMounted, FrameScheduler& frames,
                                          MainScreenStateProvider& stateProvider)
{
    // The mounted check runs twice: once here to skip scheduling for a screen that is already
    // gone, and again in the post-frame callback, since the screen can unmount before the frame
    // ends. The captured frames and stateProvider references must outlive the returned function.
    return
        [isMounted = std::move(isMounted), &frames, &stateProvider](std::function<void()> update) {
            if (!isMounted())
                return;
            frames.addPostFrameCallback([isMounted, &stateProvider, update = std::move(update)] {
                if (!isMounted())
                    return;
                // The update runs before notifyListeners, so listeners read the state it wrote.
                update();
                stateProvider.notifyListeners();
            });
        };
}

void MainScreenBootstrap::onRecoveryRequestedState(MainScreenStateProvider& stateProvider,
                                                   const QString& stage)
{
    AppLogger::vpn(QStringLiteral("Switch recovery requested VPN state → ") + stage);
    // Only the terminal stages "disconnected", "error" and "denied" end the connect presentation
    // and the switch. Any other stage is logged and left as it is.
    if (stage == QStringLiteral("disconnected") || stage == QStringLiteral("error") ||
        stage == QStringLiteral("denied")) {
        stateProvider.endConnectUiIntent();
        stateProvider.completeServerSwitch();
    }
}

MainScreenComponents MainScreenBootstrap::initialize(MainScreenBootstrapInput input)
{
    MainScreenStateProvider& provider = input.stateProvider;
    // Passing a pointer replaces the process instance, which is how tests inject their own
    // scheduler, fleet and lookup.
    FrameScheduler& frames = input.frames ? *input.frames : FrameScheduler::instance();
    ServerManager& serverManager =
        input.serverManager ? *input.serverManager : ServerManager::instance();
    LocationService& locationService =
        input.locationService ? *input.locationService : LocationService::instance();

    MainScreenComponents components;
    components.visuals = input.makeVisuals();

    // The designated initializers fill only the stores and callbacks. The runtime, lookup and
    // fleet callbacks are filled by the three bind calls below.
    LocationServices::Dependencies location{
        .l10n = input.l10n,
        .locks = input.locks,
        .stateProvider = provider,
        .vpnStateStore =
            input.vpnStateStore ? *input.vpnStateStore : VpnConnectionStateStore::instance(),
        .switchStore = input.switchStore ? *input.switchStore : ServerSwitchStateStore::instance(),
        .bus = input.bus ? *input.bus : AppEventBus::instance(),
        .frames = frames,
        .scheduleUiUpdate = makeScheduleUiUpdate(input.isMounted, frames, provider),
    };
    LocationServices::bindVpnService(location, input.vpn);
    LocationServices::bindLocationService(location, locationService);
    LocationServices::bindServerManager(location, serverManager);
    // adjustLocation runs after the binds, so it can overwrite any bound callback before the
    // dependencies are moved into the object.
    if (input.adjustLocation)
        input.adjustLocation(location);
    components.locationServices = std::make_unique<LocationServices>(std::move(location));

    // Selection changes trigger nothing here. When input.catalog is null, the catalog is built
    // over serverManager.
    components.serverCoordinator = std::make_shared<MainScreenServerCoordinator>(
        MainScreenServerCoordinator::Callbacks{
            .onSelectionChanged = [] {},
            .onNotAuthenticated = input.navigateToSignIn,
            .preloadConfigs = input.preloadConfigs,
        },
        input.catalog ? std::move(input.catalog) : makeServerManagerCatalog(serverManager),
        input.serverListStore);
    // The raw pointer is captured by the lambdas below. The coordinator itself is kept alive by
    // the collaborators tuples, not by this pointer.
    MainScreenServerCoordinator* coordinator = components.serverCoordinator.get();

    SwitchConnectFacadeParts facadeParts;
    facadeParts.locks = &input.locks;
    facadeParts.stateProvider = &provider;
    // These lambdas read the provider and the coordinator at each call, so the facade always sees
    // live state rather than a snapshot taken now.
    facadeParts.visibleServers = [&provider] { return provider.serverList(); };
    facadeParts.selectedServer = [coordinator] { return coordinator->selectedServer(); };
    facadeParts.switchingTargetId = [&provider] { return provider.switchingTargetServerId(); };
    facadeParts.store = input.switchStore;
    components.switchConnect =
        std::make_shared<SwitchConnectFacade>(&input.vpn, std::move(facadeParts));

    components.switchVpn = std::make_shared<UnifiedVpnSwitchPort>(input.vpn, input.engineConnected);
    ServerSwitchDependencies switchDeps;
    switchDeps.stateProvider = &provider;
    switchDeps.loadingStateManager = &input.loading;
    switchDeps.animationManager = components.visuals.pulse.get();
    switchDeps.serverCoordinator = coordinator;
    switchDeps.vpnService = components.switchVpn.get();
    switchDeps.saveSelectedServer = input.saveSelectedServer;
    switchDeps.switchConnect = components.switchConnect.get();
    switchDeps.isConnectedState = input.isConnectedState;
    // Switch recovery's state requests are routed to onRecoveryRequestedState.
    switchDeps.requestVpnState = [&provider](const QString& stage) {
        onRecoveryRequestedState(provider, stage);
    };
    ServerSwitchingServiceParts switchParts = std::move(input.switchParts);
    // Locks and bus from the caller's parts take precedence. They are filled in only where unset,
    // and the bus copy may itself be null.
    if (!switchParts.locks)
        switchParts.locks = &input.locks;
    if (!switchParts.bus)
        switchParts.bus = input.bus;
    // This tuple keeps the state provider owner, coordinator, pulse, VPN port and facade alive for
    // as long as the switching service holds its parts. Any collaborators the caller had already
    // placed in the parts are chained on as the last element.
    switchParts.collaborators = std::make_shared<
        std::tuple<std::shared_ptr<void>, std::shared_ptr<MainScreenServerCoordinator>,
                   std::shared_ptr<PulseAnimationPort>, std::shared_ptr<UnifiedVpnSwitchPort>,
                   std::shared_ptr<SwitchConnectFacade>, std::shared_ptr<void>>>(
        input.stateProviderOwner, components.serverCoordinator, components.visuals.pulse,
        components.switchVpn, components.switchConnect, std::move(switchParts.collaborators));
    components.switchingService =
        std::make_unique<ServerSwitchingService>(std::move(switchDeps), std::move(switchParts));

    // The UI builder is made only when both the factory and a pulse exist; otherwise uiBuilder
    // stays null.
    if (input.makeUiBuilder && components.visuals.pulse)
        components.uiBuilder = input.makeUiBuilder(*components.visuals.pulse);

    ServerSwitchingService* switching = components.switchingService.get();
    // switchToServer captures the raw switching pointer. The view model's own tuple keeps the VPN
    // port and the state provider owner alive.
    components.viewModel = MainScreenViewModel::create(MainScreenViewModel::Dependencies{
        .vpn = *components.switchVpn,
        .switchToServer =
            [switching](VpnServer server) { return switching->switchToServer(std::move(server)); },
        .locks = &input.locks,
        .tapAdapterService = input.tapAdapterService,
        // The home's own service: the eye and the click read the same flag.
        .hasEverConnectedVpn = [vpn = &input.vpn] { return vpn->hasEverConnectedVpn(); },
        .isMounted = input.isMounted,
        .collaborators = std::make_shared<
            std::tuple<std::shared_ptr<UnifiedVpnSwitchPort>, std::shared_ptr<void>>>(
            components.switchVpn, input.stateProviderOwner),
    });
    return components;
}

} // namespace velmo
