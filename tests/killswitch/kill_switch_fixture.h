#pragma once

#include "firewall_store.h"
#include "kill_switch_names.h"
#include "kill_switch_platform.h"
#include "network_adapter.h"
#include "nftables_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace velmo::killswitch {

inline constexpr char kServer[] = "203.0.113.5";
inline constexpr char kOpenVpn[] = "/usr/sbin/openvpn";
inline constexpr char kApp[] = "/opt/VelmoVPN/velmovpn";

// The nftables back end in a network namespace of a test bed, whose links are given (sysfs
// shows the host's); no host resolves, only OpenVPN's program exists and pauses are skipped.
KillSwitchPlatform namespacePlatform(const NftablesSettings& settings,
                                     std::vector<NetworkAdapter> adapters);

// A kill switch over a rule store in a temporary folder, with a scripted machine: two
// blockable adapters (eth0, wlan0), the application's TAP adapter, loopback, three service
// hosts of which two resolve, and the OpenVPN and application programs present.
class KillSwitchFixture : public ::testing::Test {
protected:
    KillSwitchFixture();
    ~KillSwitchFixture() override;

    KillSwitchPlatform platform();

    FirewallState state() const { return store->state(); }
    // Rule names without the "VelmoVPN Kill Switch - " prefix, in the store's order.
    std::vector<std::string> ruleNames() const;
    // The first rule of that name (without the prefix).
    FirewallRuleRecord rule(const std::string& suffix) const;
    FirewallAction defaultAction(FirewallProfile profile) const;
    // The default outbound action when all three profiles agree, else nothing.
    std::optional<FirewallAction> commonDefaultAction() const;
    void setFaults(const FirewallStoreFaults& faults) { store->setFaults(faults); }
    // Opens the store as an operation would.
    std::unique_ptr<FirewallPolicy> openPolicy();
    // Adds a rule as another program would, named exactly.
    void addForeignRule(const std::string& name, FirewallAction action = FirewallAction::Allow);

    static std::vector<std::string> lines(const std::string& log);
    static std::string full(const std::string& suffix);

    std::filesystem::path folder;
    std::shared_ptr<FirewallStore> store;
    std::vector<NetworkAdapter> adapters;
    std::map<std::string, std::vector<std::string>> hosts;
    std::set<std::string> files;
    std::vector<std::string> resolved;
    int pauses = 0;
    std::vector<std::string> serviceHosts = {"api.velmo.test", "velmo.test", "ops.velmo.test"};
    std::vector<std::string> fallbackPaths = {"/opt/fallback-a/openvpn", "/opt/fallback-b/openvpn"};
};

} // namespace velmo::killswitch
