#pragma once

#include "core/models/server.h"
#include "core/models/vpn_server.h"

#include <QString>

#include <optional>

namespace velmo {

class AppLocalizations;
class MainScreenStateProvider;
class ServerSwitchStateStore;
class UnifiedLockService;
class UnifiedVpnService;

enum class VpnVisualPhase { idle, connecting, connected };

// What the status block and the connect control are chosen from, read from the home state,
// the locks and the VPN runtime in one go.
struct HomeStatusSources {
    QString stage;
    bool connectingIntent = false;
    bool disconnectingIntent = false;
    bool switchUiActive = false;
    bool switchInProgress = false;
    bool presentationTransition = false;
    bool connectUiIntent = false;
    bool serverListDisabled = false;
    bool loadServersLock = false;
    bool switchServerLock = false;
    bool connectLock = false;
    bool disconnectLock = false;
    bool runtimeConnecting = false;
    bool runtimeDisconnecting = false;
    bool runtimeConnected = false;
    bool hasEverConnected = false;
    // The server the status names while connecting: the selected one.
    std::optional<VpnServer> displayServer;
    // The home state's own status line for the in-progress presentation.
    QString statusText;

    static HomeStatusSources read(const MainScreenStateProvider& provider,
                                  const UnifiedLockService& locks, const UnifiedVpnService& vpn,
                                  const ServerSwitchStateStore& switches,
                                  const AppLocalizations& l10n);
};

enum class StatusPresentationKind { idle, inProgress, connected };

struct StatusPresentation {
    StatusPresentationKind kind = StatusPresentationKind::idle;
    QString title;
    // None shows an empty line.
    std::optional<QString> subtitle;

    bool operator==(const StatusPresentation&) const = default;
};

StatusPresentation chooseStatusPresentation(const HomeStatusSources& sources,
                                            const AppLocalizations& l10n);
std::optional<QString> statusSubtitle(const HomeStatusSources& sources,
                                      const AppLocalizations& l10n);

// The inputs of the connect control, without its action.
struct ConnectControlState {
    int size = 168;
    bool idle = true;
    bool connecting = false;
    bool error = false;
    bool enabled = true;

    bool operator==(const ConnectControlState&) const = default;
};
ConnectControlState connectControlState(const HomeStatusSources& sources, double windowWidth);

} // namespace velmo
