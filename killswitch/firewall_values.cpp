/*
 * Parses and formats the address, port and interface-type strings that rules carry. Addresses of
 * both families become an IpValue number: IPv4 in host order, IPv6 as its sixteen bytes read
 * big-endian. That makes a range a plain numeric interval tagged with its family. The list parsers
 * split at every comma and fail as a whole when any item fails. AddressListExcept works the other
 * way, building the complement of a set of addresses as a list of ranges.
 */
#include "firewall_values.h"

#include "firewall_types.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

namespace velmo::killswitch {

namespace {

// These are the highest value of each family, the upper ends that appendGaps fills up to.
constexpr IpValue kMaxV4 = 0xFFFFFFFFu;
constexpr IpValue kMaxV6 = ~IpValue(0);

// Always yields at least one item: "" gives one empty item, and "a," gives "a" and "". Callers
// reject empty items, so an empty list or a trailing comma fails.
std::vector<std::string> splitAtCommas(const std::string& text)
{
    std::vector<std::string> items;
    std::string::size_type start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        items.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            return items;
        start = comma + 1;
    }
}

std::optional<int> parseDecimal(const std::string& text)
{
    int value = 0;
    const auto* end = text.data() + text.size();
    // The whole text must be a decimal number. from_chars accepts a leading minus and fails on
    // overflow, and callers check the ranges.
    const auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

std::optional<IpRange> parseRange(const std::string& text)
{
    if (const auto slash = text.find('/'); slash != std::string::npos) {
        const auto base = ParseIpAddress(text.substr(0, slash));
        const auto bits = parseDecimal(text.substr(slash + 1));
        const int width = base && base->v6 ? 128 : 32;
        if (!base || !bits || *bits < 0 || *bits > width)
            return std::nullopt;
        const IpValue hostMask = *bits == width ? 0 : (width == 128 ? kMaxV6 : kMaxV4) >> *bits;
        return IpRange{base->v6, base->value & ~hostMask, base->value | hostMask};
    }
    if (const auto dash = text.find('-'); dash != std::string::npos) {
        const auto low = ParseIpAddress(text.substr(0, dash));
        const auto high = ParseIpAddress(text.substr(dash + 1));
        if (!low || !high || low->v6 != high->v6 || low->value > high->value)
            return std::nullopt;
        return IpRange{low->v6, low->value, high->value};
    }
    const auto single = ParseIpAddress(text);
    if (!single)
        return std::nullopt;
    return IpRange{single->v6, single->value, single->value};
}

// The gaps that the sorted values leave in [0, max], as list items.
void appendGaps(std::vector<IpValue> values, bool v6, IpValue max, std::string& list)
{
    std::sort(values.begin(), values.end());
    // Duplicate values are removed, so a repeated address does not create an empty gap.
    values.erase(std::unique(values.begin(), values.end()), values.end());
    IpValue next = 0;
    bool covered = false;
    auto appendRange = [&](IpValue low, IpValue high) {
        if (!list.empty())
            list += ',';
        list += FormatIpAddress(v6, low);
        if (high != low)
            list += '-' + FormatIpAddress(v6, high);
    };
    for (const IpValue value : values) {
        if (value > next)
            appendRange(next, value - 1);
        if (value == max) {
            covered = true;
            break;
        }
        next = value + 1;
    }
    if (!covered)
        appendRange(next, max);
}

} // namespace

bool IpRange::contains(const IpAddress& address) const
{
    return address.v6 == v6 && address.value >= low && address.value <= high;
}

std::optional<IpAddress> ParseIpAddress(const std::string& text)
{
    in_addr v4{};
    // IPv4 is tried first. ntohl stores the address in host order, so numeric comparisons follow
    // address order.
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return IpAddress{false, ntohl(v4.s_addr)};
    unsigned char v6[16];
    if (inet_pton(AF_INET6, text.c_str(), v6) != 1)
        return std::nullopt;
    IpValue value = 0;
    // Folds the sixteen bytes most significant first, so "::1" becomes the value 1.
    for (const unsigned char byte : v6)
        value = (value << 8) | byte;
    return IpAddress{true, value};
}

bool IsIpAddressLiteral(const std::string& text)
{
    return ParseIpAddress(text).has_value();
}

std::string FormatIpAddress(bool v6, IpValue value)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (v6) {
        unsigned char bytes[16];
        // Unfolds the value least significant byte first into the last slot, which inverts the
        // folding in ParseIpAddress.
        for (int i = 15; i >= 0; --i, value >>= 8)
            bytes[i] = static_cast<unsigned char>(value & 0xFF);
        inet_ntop(AF_INET6, bytes, text, sizeof text);
    } else {
        const in_addr address{htonl(static_cast<std::uint32_t>(value))};
        inet_ntop(AF_INET, &address, text, sizeof text);
    }
    return text;
}

std::optional<std::vector<IpRange>> ParseAddressList(const std::string& text)
{
    std::vector<IpRange> ranges;
    for (const auto& item : splitAtCommas(text)) {
        const auto range = parseRange(item);
        if (!range)
            return std::nullopt;
        ranges.push_back(*range);
    }
    return ranges;
}

std::optional<std::vector<PortRange>> ParsePortList(const std::string& text)
{
    std::vector<PortRange> ranges;
    for (const auto& item : splitAtCommas(text)) {
        const auto dash = item.find('-');
        const auto low = parseDecimal(item.substr(0, dash));
        const auto high = dash == std::string::npos ? low : parseDecimal(item.substr(dash + 1));
        // Each item is one port or a "low-high" pair within 1 to 65535. "0", "80-" and "90-80" all
        // fail.
        if (!low || !high || *low < 1 || *high > 65535 || *low > *high)
            return std::nullopt;
        ranges.push_back({*low, *high});
    }
    return ranges;
}

std::optional<std::vector<std::string>> ParseInterfaceTypes(const std::string& text)
{
    // "All" is accepted only as the whole text; inside a list, such as "Lan,All", it is an unknown
    // item.
    if (text == kAllInterfaceTypes)
        return std::vector<std::string>{text};
    std::vector<std::string> types;
    for (const auto& item : splitAtCommas(text)) {
        const bool known = item == "Lan" || item == "Wireless" || item == "RemoteAccess";
        // A repeated type, as in "Lan,Lan", fails as well as an unknown one.
        if (!known || std::find(types.begin(), types.end(), item) != types.end())
            return std::nullopt;
        types.push_back(item);
    }
    return types;
}

std::string AddressListExcept(const std::vector<std::string>& addresses)
{
    std::vector<IpValue> v4;
    std::vector<IpValue> v6;
    for (const auto& text : addresses) {
        // Entries that are not address literals, such as ranges or names, are skipped instead of
        // failing.
        if (const auto address = ParseIpAddress(text))
            (address->v6 ? v6 : v4).push_back(address->value);
    }
    std::string list;
    appendGaps(v4, false, kMaxV4, list);
    appendGaps(v6, true, kMaxV6, list);
    return list;
}

} // namespace velmo::killswitch
