/*
 * Turns the home screen's scattered state into what the status block and the connect control show.
 * HomeStatusSources::read takes one snapshot of the screen state provider, the named operation
 * locks, the VPN runtime and the server-switch store. chooseStatusPresentation, statusSubtitle and
 * connectControlState are then pure functions of that snapshot. The same snapshot always yields
 * the same result, and results compare with their defaulted equality.
 */
#include "ui/home/vpn_status_presentation.h"

#include "core/managers/unified_lock_service.h"
#include "core/models/vpn_platform_stage.h"
#include "core/services/home/main_screen_state_provider.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/state/server_switch_state_store.h"
#include "l10n/app_localizations.h"
#include "utils/responsive_utils.h"

namespace velmo {

namespace {

// Takes the first non-empty of country (a whitespace-only country counts as empty, though a kept
// country is returned untrimmed), name and city, then the generic server word. For example,
// country "  " with name "Edge-3" reads "Edge-3".
QString serverLabel(const VpnServer& server, const AppLocalizations& l10n)
{
    if (!server.country.trimmed().isEmpty())
        return server.country;
    if (!server.name.isEmpty())
        return server.name;
    if (server.city && !server.city->isEmpty())
        return *server.city;
    return l10n.server();
}

// Disconnecting on the runtime side is not part of busy; chooseStatusPresentation checks it
// separately.
bool isBusy(const HomeStatusSources& s)
{
    return s.connectingIntent || s.disconnectingIntent || s.runtimeConnecting || s.switchUiActive ||
           s.switchInProgress;
}

} // namespace

// Reads every input once, so the choosing functions below never query the services themselves and
// all their answers come from the same moment.
HomeStatusSources HomeStatusSources::read(const MainScreenStateProvider& provider,
                                          const UnifiedLockService& locks,
                                          const UnifiedVpnService& vpn,
                                          const ServerSwitchStateStore& switches,
                                          const AppLocalizations& l10n)
{
    HomeStatusSources s;
    s.stage = provider.vpnState();
    s.connectingIntent = provider.getIsConnectingIntent();
    s.disconnectingIntent = provider.getIsDisconnectingIntent();
    s.switchUiActive = provider.isServerSwitchUiActive();
    // The switch store is asked with the same lock service that fills the lock flags below.
    s.switchInProgress = switches.isInProgress(locks);
    s.presentationTransition = provider.getIsVpnPresentationTransition();
    s.connectUiIntent = provider.connectUiIntent();
    s.serverListDisabled = provider.serverListDisabled();
    s.loadServersLock = locks.isOperationActive(QStringLiteral("load_servers"));
    s.switchServerLock = locks.isOperationActive(QStringLiteral("switch_server"));
    s.connectLock = locks.isOperationActive(QStringLiteral("connect_vpn"));
    s.disconnectLock = locks.isOperationActive(QStringLiteral("disconnect_vpn"));
    s.runtimeConnecting = vpn.isConnecting();
    s.runtimeDisconnecting = vpn.isDisconnecting();
    s.runtimeConnected = vpn.connectionState() == VpnConnectionState::connected;
    s.hasEverConnected = vpn.hasEverConnectedVpn();
    s.displayServer = provider.selectedServer();
    s.statusText = provider.getStatusText(l10n);
    return s;
}

// The first matching rule wins. A visible server switch outranks everything, and a pending connect
// outranks the stage's own wording except while disconnecting. Example: connectingIntent at stage
// prepare with no display server skips the first rule (stage not disconnected), enters the next
// block and, stage not being connected, gives hang tight.
std::optional<QString> statusSubtitle(const HomeStatusSources& s, const AppLocalizations& l10n)
{
    if (s.switchUiActive)
        return l10n.switchingServers();
    if (s.connectingIntent &&
        (s.stage == VpnStage::disconnected || s.stage == VpnStage::noConnection))
        return l10n.preparingSecureTunnel();
    if (s.connectingIntent && s.stage != VpnStage::disconnecting) {
        if (s.displayServer)
            return l10n.reconnectingTo(serverLabel(*s.displayServer, l10n));
        return s.stage == VpnStage::connected ? l10n.switchingServers() : l10n.hangTight();
    }
    if (s.stage == VpnStage::prepare)
        return l10n.preparingSecureTunnel();
    if (s.stage == VpnStage::authenticating)
        return l10n.verifyingCredentials();
    if (s.stage == VpnStage::waitConnection)
        return l10n.ensureInternetWorking();
    if (s.stage == VpnStage::connecting || s.stage == VpnStage::reconnect)
        return l10n.reconnecting();
    if (s.stage == VpnStage::disconnecting)
        return l10n.trafficReturnsAfterDisconnect();
    if (s.stage == VpnStage::error)
        return l10n.tryAgainOrChooseServer();
    if (s.stage == VpnStage::noConnection)
        return l10n.checkNetworkAndRetry();
    if (s.stage == VpnStage::disconnected)
        return s.hasEverConnected ? l10n.tapToConnectDragServers() : l10n.tapToChooseLocation();
    // Stages without a rule, such as connected and denied, get no subtitle, which the overlay
    // shows as an empty line.
    return std::nullopt;
}

StatusPresentation chooseStatusPresentation(const HomeStatusSources& s,
                                            const AppLocalizations& l10n)
{
    // Either the stage or the runtime saying connected is enough, unless a new connect has been
    // asked for; then the in-progress path below names the reconnect.
    if ((s.stage == VpnStage::connected || s.runtimeConnected) && !s.connectingIntent)
        return {StatusPresentationKind::connected, l10n.secureConnection(), std::nullopt};
    // Quiet means no activity flag of any kind is set, neither intents, locks nor runtime
    // transitions.
    const bool quiet = !isBusy(s) && !s.presentationTransition && !s.connectUiIntent &&
                       !s.connectLock && !s.disconnectLock && !s.runtimeConnecting &&
                       !s.runtimeDisconnecting;
    // Stopped alone is not idle. For example, stage disconnected while the disconnect lock is
    // still held falls through to inProgress, with the home state's status text and a subtitle.
    if ((s.stage == VpnStage::disconnected || s.stage == VpnStage::denied) && quiet) {
        return {StatusPresentationKind::idle,
                s.hasEverConnected ? l10n.tapToConnect() : l10n.chooseAServer(), std::nullopt};
    }
    return {StatusPresentationKind::inProgress, s.statusText, statusSubtitle(s, l10n)};
}

ConnectControlState connectControlState(const HomeStatusSources& s, double windowWidth)
{
    ConnectControlState state;
    state.size = ResponsiveUtils::getConnectButtonSize(windowWidth);
    state.connecting = s.connectingIntent || s.runtimeConnecting;
    // Example: stage error with connectingIntent set gives error false and enabled false, so a
    // retry in flight hides the error look.
    state.error = !state.connecting && (s.stage == VpnStage::error || s.stage == VpnStage::denied);
    const bool busy = s.switchServerLock || s.connectLock || s.disconnectLock ||
                      s.runtimeConnecting || s.runtimeDisconnecting;
    // Any running operation lock, a server load or a disabled server list makes the control
    // inactive.
    state.enabled = !s.loadServersLock && !s.serverListDisabled && !state.connecting && !busy;
    state.idle = s.stage != VpnStage::connected && !state.connecting;
    return state;
}

} // namespace velmo
