#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

namespace velmo {

// The monitoring of the tunnel session's expiry, which the VPN connection lifecycle plugs into
// AuthService. An empty member means no monitoring runs.
struct TunnelSessionMonitorHooks {
    // Arms the timers for the expiry of the session now held, replacing any armed before.
    std::function<void()> scheduleMonitoring;
    std::function<void()> cancelMonitoring;
    // Handles a session found expired; `sessionAlreadyCleared` says it was dropped already.
    std::function<QCoro::Task<void>(QString source, bool sessionAlreadyCleared)>
        onTunnelSessionExpired;
};

} // namespace velmo
