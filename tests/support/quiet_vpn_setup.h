#pragma once

#include "core/services/vpn/unified_vpn_service.h"

#include <chrono>

namespace velmo::test {

// The VPN service over a fake engine with no periodic sync pass and no adapter service, so
// that a test's own steps make every change.
inline UnifiedVpnService::Setup quietVpnSetup(PlatformVpnService& platform,
                                              VpnConnectionStateStore& store)
{
    UnifiedVpnService::Setup setup;
    setup.platform = &platform;
    setup.store = &store;
    setup.lifecycleTimings.syncInterval = std::chrono::hours(1);
    setup.lifecycleTimings.steadySyncInterval = std::chrono::hours(1);
    setup.controllerSetup.hooks.tapAdapterService = [] { return nullptr; };
    return setup;
}

} // namespace velmo::test
