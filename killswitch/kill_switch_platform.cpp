/*
 * Assembles the real platform in field order: the system firewall, adapter listing, IPv4
 * resolution, file checks, thread sleeps, the build's three service hosts and four fixed OpenVPN
 * locations.
 */
#include "kill_switch_platform.h"

#include "adapter_discovery.h"
#include "firewall_backend.h"
#include "kill_switch_build_settings.h"

#include <filesystem>
#include <thread>

namespace velmo::killswitch {

KillSwitchPlatform SystemKillSwitchPlatform()
{
    return {
        SystemFirewall(),
        ListSystemAdapters,
        ResolveHostIpv4,
        PathExists,
        [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); },
        {build_settings::kApiHost, build_settings::kWebHost, build_settings::kOpsHost},
        {"/opt/VelmoVPN/openvpn_binaries/openvpn", "/opt/Velmo VPN/openvpn_binaries/openvpn",
         "/usr/sbin/openvpn", "/usr/local/sbin/openvpn"},
    };
}

bool PathExists(const std::string& path)
{
    std::error_code error;
    // Empty is rejected before the filesystem call, and errors such as a denied lookup read as
    // absent instead of throwing.
    return !path.empty() && std::filesystem::exists(path, error);
}

} // namespace velmo::killswitch
