#pragma once

#include <string>

namespace velmo::killswitch {

enum class AdapterKind { Ethernet, Wifi, Loopback, Other };

// One network interface of the machine as the system reports it.
struct NetworkAdapter {
    // The interface name; rules are bound to it.
    std::string name;
    // The device's driver, or for a virtual interface its kind ("TUN device", "TAP device",
    // "wireguard", ...); empty when nothing says.
    std::string description;
    AdapterKind kind = AdapterKind::Other;
    // Backed by a device rather than made by software.
    bool hardware = false;
    bool up = false;
};

// An adapter as the kill switch's rules name it.
struct AdapterLabel {
    std::string friendlyName;
    std::string description;

    bool operator==(const AdapterLabel&) const = default;
};

} // namespace velmo::killswitch
