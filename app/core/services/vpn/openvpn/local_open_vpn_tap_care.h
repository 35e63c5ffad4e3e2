#pragma once

#include "core/services/vpn/openvpn/local_open_vpn_service.h"
#include "core/services/vpn/openvpn/local_open_vpn_tap_monitor.h"
#include "core/services/vpn/openvpn/local_open_vpn_tap_recovery.h"

namespace velmo {

struct LocalOpenVpnTapCareSettings {
    LocalOpenVpnTapMonitorTimings monitor;
    // The registry's service, and a fresh default one per recovery, when unset.
    LocalOpenVpnTapMonitor::TapServiceProvider tapService;
    LocalOpenVpnTapRecovery::ServiceFactory makeRecoveryService;
};

// The tunnel adapter's care of one engine: its health monitor and its automatic recovery,
// reached through the engine's tap hooks. They live as long as the hooks.
LocalOpenVpnTapHooks makeLocalOpenVpnTapCare(const LocalOpenVpnTapEngine& engine,
                                             LocalOpenVpnTapCareSettings settings = {});

} // namespace velmo
