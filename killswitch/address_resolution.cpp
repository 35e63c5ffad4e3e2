/*
 * Builds the list of VPN server addresses that kill switch rules are narrowed to. Given addresses
 * are kept only when they are literal IPs. Host entries that already read as IPv4 are kept as they
 * are, and other hosts go through the injected resolver, whose default asks getaddrinfo for IPv4
 * only. Each list keeps order of first appearance and drops repeats.
 */
#include "address_resolution.h"

#include "firewall_values.h"
#include "kill_switch_log.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>

namespace velmo::killswitch {

namespace {

void appendOnce(std::vector<std::string>& list, const std::string& text)
{
    if (std::find(list.begin(), list.end(), text) == list.end())
        list.push_back(text);
}

bool isIpv4Text(const std::string& text)
{
    in_addr address{};
    // inet_pton answers 1 only for a whole dotted-decimal IPv4 text; an IPv6 literal gets 0 here
    // and so goes to the resolver.
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

} // namespace

std::vector<std::string> ResolveHostIpv4(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One entry per address rather than one per socket type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // An empty host skips the lookup; on failure nothing was allocated, which is why freeaddrinfo
    // is reached only past this return.
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return {};
    std::vector<std::string> addresses;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        char text[INET_ADDRSTRLEN] = {};
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        if (entry->ai_family == AF_INET &&
            inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) != nullptr)
            addresses.emplace_back(text);
    }
    freeaddrinfo(found);
    return addresses;
}

std::vector<std::string> UsableHandshakeIps(const std::vector<std::string>& ips, std::string* log)
{
    std::vector<std::string> usable;
    for (const auto& ip : ips) {
        if (IsIpAddressLiteral(ip))
            usable.push_back(ip);
        else if (!ip.empty())
            AppendLog(log, "KS: handshake address '" + ip + "' dropped (not an IP address)");
    }
    return usable;
}

std::vector<std::string> ResolveKillSwitchAddresses(const HostResolver& resolve,
                                                    const std::vector<std::string>& ips,
                                                    const std::vector<std::string>& hosts,
                                                    std::string* log)
{
    std::vector<std::string> addresses;
    for (const auto& ip : UsableHandshakeIps(ips, log))
        appendOnce(addresses, ip);
    for (const auto& host : hosts) {
        if (host.empty())
            continue;
        if (isIpv4Text(host)) {
            appendOnce(addresses, host);
            continue;
        }
        const auto resolved = resolve(host);
        if (resolved.empty())
            AppendLog(log, "KS: DNS resolve failed for host '" + host + "'");
        for (const auto& address : resolved)
            appendOnce(addresses, address);
    }
    return addresses;
}

std::string JoinCommaList(const std::vector<std::string>& items)
{
    std::string joined;
    for (const auto& item : items) {
        if (item.empty())
            continue;
        // Example: {"a", "", "b"} joins to "a,b", and a list of only empty items gives an empty
        // text.
        if (!joined.empty())
            joined += ',';
        joined += item;
    }
    return joined;
}

} // namespace velmo::killswitch
