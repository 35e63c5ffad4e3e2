#pragma once

#include "core/models/vpn_connection_state.h"

#include <QString>

#include <functional>
#include <optional>

namespace velmo {

// How the state controller reaches back into the VPN service without holding it.
struct VpnStateCallbacks {
    // Sets the runtime's connection state, commits the snapshot store, notifies.
    std::function<void(VpnConnectionState)> updateConnectionState;
    std::function<void(bool animating)> updateAnimationState;
    std::function<void(const std::optional<QString>& error)> updateErrorState;
    std::function<void()> notifyListeners;
    std::function<void()> persistState;
    std::function<void()> cancelConnectionTimeout;
    std::function<void()> markHasEverConnectedVpn;
    std::function<void()> restartConnectionDurationTicker;
};

} // namespace velmo
