#pragma once

#include "address_resolution.h"
#include "firewall.h"
#include "network_adapter.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmo::killswitch {

// Everything outside itself that the kill switch reaches. Each operation takes one; the
// operations without it use SystemKillSwitchPlatform().
struct KillSwitchPlatform {
    std::shared_ptr<Firewall> firewall;
    std::function<std::vector<NetworkAdapter>()> listAdapters;
    HostResolver resolveHostIpv4;
    // Whether a file or folder exists at the path; an empty path never does.
    std::function<bool(const std::string& path)> pathExists;
    // The pauses between tries of the outbound block.
    std::function<void(std::chrono::milliseconds)> pause;
    // The service's API host, web domain and operations host, in that order, whose addresses
    // the application may reach while the kill switch is armed.
    std::vector<std::string> serviceHostNames;
    // Where OpenVPN is looked for when the given path has no rule.
    std::vector<std::string> openVpnFallbackPaths;
};

// The firewall back end of SystemFirewall(), the machine's adapters, getaddrinfo, the file
// system, real sleeps, and the service hosts of the build configuration.
KillSwitchPlatform SystemKillSwitchPlatform();

bool PathExists(const std::string& path);

} // namespace velmo::killswitch
