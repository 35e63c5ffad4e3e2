#pragma once

#include "network_adapter.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velmo::killswitch {

// The application's own tunnel adapter.
inline constexpr char kTapAdapterName[] = "VelmoVPN-TAP";

// The machine's interfaces in the order getifaddrs lists them, described from /sys/class/net.
// Empty when the interfaces cannot be listed.
std::vector<NetworkAdapter> ListSystemAdapters();

// The named interfaces described from a sysfs net class folder; names without an entry there
// are left out.
std::vector<NetworkAdapter> ReadNetworkAdapters(const std::vector<std::string>& names,
                                                const std::filesystem::path& sysClassNet);

// Hardware Ethernet and Wi-Fi adapters that are up and are not VPN adapters, each name once,
// in the system's order.
std::vector<AdapterLabel> ListBlockableAdapters(const std::vector<NetworkAdapter>& adapters);

// Every VPN adapter whatever its state, the application's own adapter first, each name once.
std::vector<AdapterLabel> ListVpnAdapters(const std::vector<NetworkAdapter>& adapters);

// The application's own adapter, or a name or description that holds one of the VPN words.
bool IsVpnAdapter(const std::string& friendlyName, const std::string& description);

// Whether the word occurs in the text, ASCII letter case aside; an empty word never does.
bool ContainsNoCase(const std::string& text, const std::string& word);

} // namespace velmo::killswitch
