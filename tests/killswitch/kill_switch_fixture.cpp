/*
 * Implements the shared test fixture. Each test gets a fresh temporary folder holding the store
 * file, plus a scripted adapter list, host table and set of existing files. The platform it builds
 * has callbacks that read these members at call time and record host lookups and pauses. Helper
 * queries read the store's state afresh on every call. A separate factory builds a platform over
 * the real packet-filter back end for namespace tests.
 */
#include "kill_switch_fixture.h"

#include "nftables_firewall.h"

#include <unistd.h>

#include <cstdlib>

namespace velmo::killswitch {

namespace {

// Each change of the store is flushed to disk; a memory file system keeps the many changes of
// these tests quick on a busy disk.
std::filesystem::path scratchRoot()
{
    std::error_code error;
    const std::filesystem::path memory = "/dev/shm";
    // The shared-memory folder is used only when it exists and is writable; otherwise the system
    // temporary folder is used.
    if (std::filesystem::is_directory(memory, error) && access(memory.c_str(), W_OK) == 0)
        return memory;
    return std::filesystem::temp_directory_path();
}

} // namespace

KillSwitchFixture::KillSwitchFixture()
{
    // mkdtemp replaces the six trailing X characters in place and creates the folder, so a
    // writable buffer is passed.
    std::string pattern = (scratchRoot() / "velmo-ks-XXXXXX").string();
    folder = mkdtemp(pattern.data());
    // Only the path is given here; the store file is not written by the fixture.
    store = std::make_shared<FirewallStore>(folder / "firewall.json");
    // Adapters in the order the kill switch sees them; the modes test expects eth0 then wlan0 to
    // be blocked and the TAP adapter allowed.
    adapters = {
        {"lo", "", AdapterKind::Loopback, false, true},
        {"eth0", "e1000e", AdapterKind::Ethernet, true, true},
        {"VelmoVPN-TAP", "TAP device", AdapterKind::Other, false, true},
        {"wlan0", "iwlwifi", AdapterKind::Wifi, true, true},
    };
    hosts = {{"api.velmo.test", {"198.51.100.10"}},
             {"velmo.test", {"198.51.100.20", "198.51.100.10"}}};
    files = {kOpenVpn, kApp};
}

KillSwitchFixture::~KillSwitchFixture()
{
    std::error_code error;
    // The error_code form keeps a cleanup failure in the destructor from throwing.
    std::filesystem::remove_all(folder, error);
}

KillSwitchPlatform namespacePlatform(const NftablesSettings& settings,
                                     std::vector<NetworkAdapter> adapters)
{
    KillSwitchPlatform platform;
    platform.firewall = std::make_shared<NftablesFirewall>(settings);
    // The adapter list is moved into the lambda, so the platform owns its own list.
    platform.listAdapters = [adapters = std::move(adapters)] { return adapters; };
    platform.resolveHostIpv4 = [](const std::string&) { return std::vector<std::string>{}; };
    platform.pathExists = [](const std::string& path) { return path == kOpenVpn; };
    platform.pause = [](std::chrono::milliseconds) {};
    return platform;
}

KillSwitchPlatform KillSwitchFixture::platform()
{
    KillSwitchPlatform platform;
    platform.firewall = store;
    // These lambdas capture this, so the platform must not outlive the fixture; because they read
    // members when called, a test may change adapters, hosts or files after building it.
    platform.listAdapters = [this] { return adapters; };
    platform.resolveHostIpv4 = [this](const std::string& host) {
        // Every lookup is recorded, misses included, and a miss resolves to an empty list.
        resolved.push_back(host);
        const auto found = hosts.find(host);
        return found == hosts.end() ? std::vector<std::string>{} : found->second;
    };
    platform.pathExists = [this](const std::string& path) { return files.count(path) > 0; };
    platform.pause = [this](std::chrono::milliseconds) { ++pauses; };
    platform.serviceHostNames = serviceHosts;
    platform.openVpnFallbackPaths = fallbackPaths;
    return platform;
}

std::vector<std::string> KillSwitchFixture::ruleNames() const
{
    // Names without the prefix are returned unchanged, so rules from other programs show under
    // their exact names.
    const std::string prefix = std::string(kRulePrefix) + " - ";
    std::vector<std::string> names;
    for (const auto& rule : state().rules)
        names.push_back(rule.name.starts_with(prefix) ? rule.name.substr(prefix.size())
                                                      : rule.name);
    return names;
}

FirewallRuleRecord KillSwitchFixture::rule(const std::string& suffix) const
{
    for (const auto& rule : state().rules) {
        // Only the first match is returned; a miss records a test failure and yields a default
        // record.
        if (rule.name == full(suffix))
            return rule;
    }
    ADD_FAILURE() << "no rule " << suffix;
    return {};
}

FirewallAction KillSwitchFixture::defaultAction(FirewallProfile profile) const
{
    return state().profile(profile).defaultOutboundAction;
}

std::optional<FirewallAction> KillSwitchFixture::commonDefaultAction() const
{
    const auto current = state();
    // Domain is the reference value; any profile that differs gives no common action.
    const auto first = current.profile(FirewallProfile::Domain).defaultOutboundAction;
    for (const auto profile : kFirewallProfiles) {
        if (current.profile(profile).defaultOutboundAction != first)
            return std::nullopt;
    }
    return first;
}

std::unique_ptr<FirewallPolicy> KillSwitchFixture::openPolicy()
{
    auto opening = store->open();
    // EXPECT rather than ASSERT because this helper returns a value; on failure the returned
    // pointer may be null.
    EXPECT_EQ(opening.status, FirewallOpenStatus::Opened);
    return std::move(opening.policy);
}

void KillSwitchFixture::addForeignRule(const std::string& name, FirewallAction action)
{
    auto policy = openPolicy();
    auto rule = policy->createRule();
    ASSERT_TRUE(rule->setName(name));
    ASSERT_TRUE(rule->setDirection(FirewallDirection::Outbound));
    ASSERT_TRUE(rule->setAction(action));
    ASSERT_TRUE(rule->setEnabled(true));
    ASSERT_TRUE(policy->addRule(*rule));
}

std::vector<std::string> KillSwitchFixture::lines(const std::string& log)
{
    std::vector<std::string> result;
    // An empty log gives no lines, while a trailing newline yields a final empty line: "a\nb\n"
    // becomes a, b and an empty string.
    if (log.empty())
        return result;
    std::string::size_type start = 0;
    while (true) {
        const auto end = log.find('\n', start);
        result.push_back(log.substr(start, end - start));
        if (end == std::string::npos)
            return result;
        start = end + 1;
    }
}

std::string KillSwitchFixture::full(const std::string& suffix)
{
    return std::string(kRulePrefix) + " - " + suffix;
}

} // namespace velmo::killswitch
