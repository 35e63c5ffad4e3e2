#pragma once

#include "core/models/switch_phase.h"
#include "core/models/vpn_server.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace velmo {

// What a server switch drives of the home screen's state provider: the switching mask, its
// phase, the connect intent and the VPN state string the screen shows.
class MainScreenSwitchingPort {
public:
    virtual ~MainScreenSwitchingPort() = default;

    // Mask active with the target, phase initiated; begins the UI switch in the app-wide store.
    virtual void startSwitchingMask(const QString& serverId, const QString& serverName) = 0;
    // Only while the mask is active.
    virtual void updateSwitchingPhase(SwitchPhase phase) = 0;
    // Mask inactive, target cleared; completes the UI switch in the app-wide store.
    virtual void clearSwitchingMask() = 0;
    virtual void completeServerSwitch() = 0;
    virtual void endConnectUiIntent() = 0;

    virtual std::optional<QString> switchingTargetId() const = 0;
    virtual QString vpnState() const = 0;
};

// The home screen's server selection.
class MainScreenServerPort {
public:
    virtual ~MainScreenServerPort() = default;

    // The store's selected server, else the server manager's current one.
    virtual std::optional<VpnServer> selectedServer() const = 0;
    // Nothing when the server is already selected everywhere.
    virtual QCoro::Task<void> switchToServer(VpnServer server) = 0;
};

// The pulse of the home screen's connect control.
class PulseAnimationPort {
public:
    virtual ~PulseAnimationPort() = default;

    virtual void startPulseAnimation() = 0;
    virtual void stopPulseAnimation() = 0;
};

} // namespace velmo
