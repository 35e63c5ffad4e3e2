#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmo::killswitch {

// What the caller asks of a rule set; the kill switch only reads it. Texts are UTF-8.
struct KillSwitchOptions {
    // Addresses of the VPN server; each must be one IPv4 or IPv6 address.
    std::vector<std::string> handshakeIps;
    // Host names (or IPv4 address texts) of the VPN server, resolved when a rule set needs them.
    std::vector<std::string> handshakeHosts;
    // Below 1 stands for 1194.
    std::int32_t handshakePort = 1194;
    // "tcp" or "udp" in any letter case; any other text means both.
    std::string handshakeProto;
    // Empty means none.
    std::string openVpnPath;
    std::string appExePath;
    bool vpnConnected = false;
    bool handshakeOnly = false;
};

} // namespace velmo::killswitch
