/*
 * Lists this machine's network interfaces and sorts them into those a kill switch may block and
 * those that look like VPN adapters. Interface names come from getifaddrs. ReadNetworkAdapters
 * then reads each one's details from its sysfs folder: the device link, link type, wireless
 * markers, operational state, and driver or tun flags. The two list functions work only on that
 * result, so they can be given adapters read from any folder. An adapter counts as VPN when its
 * name is exactly kTapAdapterName, or when a fixed word appears anywhere in its name or
 * description, ignoring case.
 */
#include "adapter_discovery.h"

#include <ifaddrs.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>

namespace velmo::killswitch {

namespace {

// Matched as substrings without case, so "tun0" matches TUN and "wg-velmo0" matches Velmo.
constexpr std::array<const char*, 6> kVpnWords = {"TAP",   "Wintun",    "OpenVPN",
                                                  "Velmo", "WireGuard", "TUN"};
// Kernel values: ARPHRD_ETHER covers Ethernet and Wi-Fi, ARPHRD_LOOPBACK the loopback.
constexpr int kTypeEther = 1;
constexpr int kTypeLoopback = 772;
// The IFF_TAP bit of the kernel's tun flags.
constexpr unsigned kTunFlagTap = 0x0002;

std::string lowered(std::string text)
{
    // Each char goes through unsigned char because tolower is undefined for negative values other
    // than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Gives an empty string when the file is missing or unreadable.
std::string firstLine(const std::filesystem::path& file)
{
    std::ifstream stream(file);
    std::string line;
    std::getline(stream, line);
    return line;
}

std::string ueventValue(const std::filesystem::path& file, const std::string& key)
{
    std::ifstream stream(file);
    for (std::string line; std::getline(stream, line);) {
        // rfind at position 0 tests for a prefix: for key DEVTYPE, the line "DEVTYPE=bridge"
        // yields "bridge".
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return {};
}

std::string describe(const std::filesystem::path& entry, bool hardware)
{
    std::error_code error;
    if (hardware) {
        // A hardware adapter is described by its driver's name, the last part of the driver link's
        // target; the description is empty when there is no link.
        const auto driver = std::filesystem::read_symlink(entry / "device/driver", error);
        return error ? std::string() : driver.filename().string();
    }
    if (std::filesystem::exists(entry / "tun_flags", error)) {
        // tun_flags holds hexadecimal text, and strtoul accepts a 0x prefix: 0x1002 has bit 0x0002
        // set, so the device is TAP.
        const auto flags = std::strtoul(firstLine(entry / "tun_flags").c_str(), nullptr, 16);
        return flags & kTunFlagTap ? "TAP device" : "TUN device";
    }
    // Other virtual interfaces take DEVTYPE from uevent, or an empty description when it is
    // absent.
    return ueventValue(entry / "uevent", "DEVTYPE");
}

bool containsName(const std::vector<AdapterLabel>& list, const std::string& name)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const AdapterLabel& label) { return label.friendlyName == name; });
}

} // namespace

std::vector<NetworkAdapter> ListSystemAdapters()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::vector<std::string> names;
    // names keeps the first-seen order; each entry checks the names gathered so far with a linear
    // search.
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // Each interface appears once per address family.
        if (entry->ifa_name &&
            std::find(names.begin(), names.end(), entry->ifa_name) == names.end())
            names.emplace_back(entry->ifa_name);
    }
    // The names were copied into strings, so freeing the list leaves them intact.
    freeifaddrs(list);
    return ReadNetworkAdapters(names, "/sys/class/net");
}

std::vector<NetworkAdapter> ReadNetworkAdapters(const std::vector<std::string>& names,
                                                const std::filesystem::path& sysClassNet)
{
    std::vector<NetworkAdapter> adapters;
    for (const auto& name : names) {
        const auto entry = sysClassNet / name;
        std::error_code error;
        // An empty name, or one without a sysfs folder, is skipped; the error_code overloads
        // report filesystem failures instead of throwing.
        if (name.empty() || !std::filesystem::is_directory(entry, error))
            continue;
        NetworkAdapter adapter;
        adapter.name = name;
        adapter.hardware = std::filesystem::exists(entry / "device", error);
        const std::string type = firstLine(entry / "type");
        // type holds the decimal ARPHRD value and is compared as text; any other type leaves kind
        // as NetworkAdapter initialises it.
        if (type == std::to_string(kTypeLoopback))
            adapter.kind = AdapterKind::Loopback;
        else if (type == std::to_string(kTypeEther))
            adapter.kind = std::filesystem::exists(entry / "wireless", error) ||
                                   std::filesystem::exists(entry / "phy80211", error)
                               ? AdapterKind::Wifi
                               : AdapterKind::Ethernet;
        // Only the exact state "up" counts; states such as unknown or dormant count as down.
        adapter.up = firstLine(entry / "operstate") == "up";
        adapter.description = describe(entry, adapter.hardware);
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

std::vector<AdapterLabel> ListBlockableAdapters(const std::vector<NetworkAdapter>& adapters)
{
    std::vector<AdapterLabel> result;
    for (const auto& adapter : adapters) {
        // Only Ethernet or Wi-Fi with a device folder qualifies, so interfaces without one and
        // loopback are never listed.
        const bool physical = adapter.hardware && (adapter.kind == AdapterKind::Ethernet ||
                                                   adapter.kind == AdapterKind::Wifi);
        if (!adapter.name.empty() && adapter.up && physical &&
            !IsVpnAdapter(adapter.name, adapter.description) && !containsName(result, adapter.name))
            result.push_back({adapter.name, adapter.description});
    }
    return result;
}

std::vector<AdapterLabel> ListVpnAdapters(const std::vector<NetworkAdapter>& adapters)
{
    std::vector<AdapterLabel> retained;
    for (const auto& adapter : adapters) {
        if (!adapter.name.empty() && IsVpnAdapter(adapter.name, adapter.description))
            retained.push_back({adapter.name, adapter.description});
    }
    std::vector<AdapterLabel> result;
    for (const auto& label : retained) {
        // Adapters named exactly kTapAdapterName come first, in the given order; the rest follow,
        // each name at most once.
        if (label.friendlyName == kTapAdapterName)
            result.push_back(label);
    }
    for (const auto& label : retained) {
        if (label.friendlyName != kTapAdapterName && !containsName(result, label.friendlyName))
            result.push_back(label);
    }
    return result;
}

bool IsVpnAdapter(const std::string& friendlyName, const std::string& description)
{
    if (friendlyName == kTapAdapterName)
        return true;
    return std::any_of(kVpnWords.begin(), kVpnWords.end(), [&](const char* word) {
        return ContainsNoCase(friendlyName, word) || ContainsNoCase(description, word);
    });
}

bool ContainsNoCase(const std::string& text, const std::string& word)
{
    // An empty word matches nothing, although find would match it at position 0.
    return !word.empty() && lowered(text).find(lowered(word)) != std::string::npos;
}

} // namespace velmo::killswitch
