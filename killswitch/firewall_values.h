#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmo::killswitch {

// The texts that rule properties hold, read the same way by every back end and the
// evaluator: remote addresses, remote ports and interface types.

// 128 bits hold an IPv6 address whole; the type is a GNU extension that g++ and clang share.
__extension__ typedef unsigned __int128 IpValue;

struct IpAddress {
    bool v6 = false;
    IpValue value = 0;
};

// A closed range of one family.
struct IpRange {
    bool v6 = false;
    IpValue low = 0;
    IpValue high = 0;

    bool contains(const IpAddress& address) const;
};

struct PortRange {
    int low = 0;
    int high = 0;
};

// One IPv4 address in dotted decimal or one IPv6 address, nothing around it.
std::optional<IpAddress> ParseIpAddress(const std::string& text);
bool IsIpAddressLiteral(const std::string& text);
// The address in its usual text form (dotted decimal, or IPv6 with the longest zero run as ::).
std::string FormatIpAddress(bool v6, IpValue value);

// Comma-separated addresses, ranges "a-b" of one family and prefixes "a/n"; no empty items.
// "*" is not a list: callers test for it first.
std::optional<std::vector<IpRange>> ParseAddressList(const std::string& text);

// Comma-separated ports and ranges "a-b" within 1..65535; no empty items.
std::optional<std::vector<PortRange>> ParsePortList(const std::string& text);

// Comma-separated among "Lan", "Wireless" and "RemoteAccess", each once; "All" alone.
std::optional<std::vector<std::string>> ParseInterfaceTypes(const std::string& text);

// An address list that covers every IPv4 and IPv6 address except the given addresses, which
// must be literals. Used to keep a block rule off the VPN server's addresses.
std::string AddressListExcept(const std::vector<std::string>& addresses);

} // namespace velmo::killswitch
