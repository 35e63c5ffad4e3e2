/*
 * Picks the firewall back end from settings read through secure_getenv, and parses the group
 * setting handed to the kernel back end.
 */
#include "firewall_backend.h"

#include "firewall_store.h"
#include "firewall_store_path.h"
#include "nftables_firewall.h"

#include <grp.h>

#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

namespace velmo::killswitch {

namespace {

constexpr char kStoreBackend[] = "store";

// Unset in secure mode: a program holding a right takes no setting from its user's environment.
std::string variable(const char* name)
{
    const char* value = secure_getenv(name);
    return value ? value : "";
}

std::optional<unsigned> groupNamed(const std::string& name)
{
    // A group entry larger than this buffer makes getgrnam_r fail, which reads here as no such
    // group.
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return found->gr_gid;
}

} // namespace

std::shared_ptr<Firewall> SystemFirewall()
{
    const auto backend = variable(kFirewallBackendVariable);
    // Example: with the back end variable unset and the store variable set, the store is picked. A
    // back end value other than "store" picks the kernel back end even when the store variable is
    // set.
    const bool store =
        backend == kStoreBackend || (backend.empty() && !variable(kFirewallStoreVariable).empty());
    if (store)
        return std::make_shared<FirewallStore>(DefaultFirewallStorePath());
    NftablesSettings settings;
    settings.openVpnGroup = OpenVpnGroupSetting();
    return std::make_shared<NftablesFirewall>(settings);
}

std::optional<unsigned> OpenVpnGroupSetting()
{
    const auto value = variable(kOpenVpnGroupVariable);
    if (value.empty())
        return std::nullopt;
    unsigned number = 0;
    const auto* end = value.data() + value.size();
    // The whole text must be a number: "1000" gives 1000, while "1000x" or "-5" fail here and are
    // looked up as group names.
    if (const auto parsed = std::from_chars(value.data(), end, number);
        parsed.ec == std::errc() && parsed.ptr == end)
        return number;
    return groupNamed(value);
}

} // namespace velmo::killswitch
