#pragma once

#include "core/services/home/home_world.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "support/fake_platform_vpn_service.h"
#include "support/run_task.h"

#include <chrono>

namespace velmo::test {

// The application's VPN service over a fake engine for a home world: no periodic sync, no
// device service, a tunnel device that is never up and leases that end at once.
inline UnifiedVpnService::Setup homeVpnSetup(HomeWorld& world, FakePlatformVpnService& platform,
                                             VpnSessionLeaseHooks& lease)
{
    UnifiedVpnService::Setup setup;
    setup.platform = &platform;
    setup.store = &world.vpnStore;
    setup.lifecycleTimings.syncInterval = std::chrono::hours(1);
    setup.lifecycleTimings.steadySyncInterval = std::chrono::hours(1);
    setup.controllerSetup.hooks.tapAdapterService = [] { return nullptr; };
    setup.lease = &lease;
    setup.adapterProbe = [] { return false; };
    lease.endActive = [](QString, bool) { return readyTask(); };
    return setup;
}

} // namespace velmo::test
