/*
 * Tests the steps that move the kill switch between modes: lifting the global outbound block for a
 * reconnect, reducing the rules to that block for a strict disconnect, removing every copy of the
 * block, and the elevation check. Each test drives the code through the fixture's platform and
 * firewall store and injects refusals with FirewallStoreFaults. It then compares the stored rule
 * names, the common default outbound action and the lines written to the log string. Rule lists
 * are compared in stored order, so they also pin the order in which rules are added.
 */
#include "firewall_rule_primitives.h"
#include "kill_switch_fixture.h"
#include "kill_switch_modes.h"
#include "kill_switch_preparation.h"
#include "kill_switch_rule_groups.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace velmo::killswitch {
namespace {

using Names = std::vector<std::string>;

class KillSwitchPreparationTest : public KillSwitchFixture {
protected:
    // Options for a single handshake server over UDP with the fixture's OpenVPN program; tests
    // copy and edit this rather than build options from scratch.
    KillSwitchOptions oneServer() const
    {
        KillSwitchOptions options;
        options.handshakeIps = {kServer};
        options.handshakeProto = "udp";
        options.openVpnPath = kOpenVpn;
        return options;
    }

    // Passes the member log so every test can read back what preparation wrote; in these tests the
    // result is 0 on success and 1 on failure.
    int reconnect(const KillSwitchOptions& options)
    {
        return PrepareReconnect(platform(), options, &log);
    }

    // Collects log output across calls; tests clear it before a second phase so lines() only sees
    // that phase.
    std::string log;
};

TEST_F(KillSwitchPreparationTest, ReconnectAfterStrictLiftsOnlyTheGlobalBlock)
{
    ASSERT_EQ(ApplyKillSwitch(platform(), oneServer(), nullptr), 0);
    EXPECT_EQ(reconnect(oneServer()), 0);
    // The first ten names are the strict mode's rules left in place, marker included; reconnect
    // removes only Block All Outbound and appends its own set after them, so several allow rules
    // appear twice.
    EXPECT_EQ(ruleNames(), (Names{"Allow Loopback (IPv4)",
                                  "Allow Loopback (IPv6)",
                                  "Allow DNS (UDP)",
                                  "Allow DNS (TCP)",
                                  "Allow VPN Route (OpenVPN)",
                                  "Allow VPN Route",
                                  "Allow OpenVPN Handshake",
                                  "Allow VPN Handshake",
                                  "Allow OpenVPN",
                                  "Marker",
                                  "Allow Loopback (IPv4)",
                                  "Allow Loopback (IPv6)",
                                  "Allow DNS (UDP)",
                                  "Allow DNS (TCP)",
                                  "Allow VPN Route (OpenVPN)",
                                  "Allow VPN Route",
                                  "Allow OpenVPN Handshake",
                                  "Allow VPN Handshake",
                                  "Allow VPN (RemoteAccess)",
                                  "Allow VPN Interface",
                                  "Allow OpenVPN",
                                  "Allow OpenVPN"}));
    // The default outbound action stays Block, so only the allow rules above let traffic out.
    EXPECT_EQ(commonDefaultAction(), FirewallAction::Block);
    EXPECT_EQ(lines(log), (Names{"KS: global outbound block rule removed",
                                 "KS: VPN route exclusions added for 203.0.113.5",
                                 "KS: allow outbound on interface 'VelmoVPN-TAP' (TAP device)",
                                 "KS: reconnect prep complete (global block lifted, VPN routes "
                                 "excluded)"}));
    // The kill switch still reads as active after reconnect prep.
    EXPECT_TRUE(QueryKillSwitchActive(platform()));
}

TEST_F(KillSwitchPreparationTest, ReconnectWithoutAServerAddressStillOpensTheLocalPathsButFails)
{
    KillSwitchOptions options = oneServer();
    // With no literal address and a host that cannot be resolved, no handshake or route rules can
    // be made.
    options.handshakeIps.clear();
    options.handshakeHosts = {"gone.velmo.test"};
    EXPECT_EQ(reconnect(options), 1);
    // Loopback, DNS and the interface rules are still added, so the local paths open even though
    // the call returns 1.
    EXPECT_EQ(ruleNames(), (Names{"Allow Loopback (IPv4)", "Allow Loopback (IPv6)",
                                  "Allow DNS (UDP)", "Allow DNS (TCP)", "Allow VPN (RemoteAccess)",
                                  "Allow VPN Interface", "Allow OpenVPN", "Allow OpenVPN"}));
    EXPECT_EQ(commonDefaultAction(), FirewallAction::Block);
    EXPECT_EQ(lines(log).front(), "KS: DNS resolve failed for host 'gone.velmo.test'");
    // The closing line is the same as on success; only the return value tells the two apart.
    EXPECT_EQ(lines(log).back(),
              "KS: reconnect prep complete (global block lifted, VPN routes excluded)");
}

TEST_F(KillSwitchPreparationTest, ReconnectFailsWhileAnyCopyOfTheGlobalBlockStays)
{
    ASSERT_EQ(ApplyKillSwitch(platform(), oneServer(), nullptr), 0);
    // Strict mode plus the immediate block leave two Block All Outbound rules, which the second
    // phase counts.
    ASSERT_TRUE(ApplyImmediateBlock(platform(), nullptr));
    FirewallStoreFaults faults;
    // Refusing removal of the global block makes reconnect fail while the block stays.
    faults.refuseRemove = {full("Block All Outbound")};
    setFaults(faults);
    EXPECT_EQ(reconnect(oneServer()), 1);
    EXPECT_EQ(lines(log).front(), "KS: global outbound block rule could not be removed");
    EXPECT_EQ(lines(log).back(), "KS: reconnect prep failed (global block still in place)");

    // With faults cleared, the same call must remove both copies, not just the first one found.
    setFaults({});
    log.clear();
    EXPECT_EQ(reconnect(oneServer()), 0) << "both copies go";
    EXPECT_EQ(lines(log).front(), "KS: global outbound block rule removed");
    const auto names = ruleNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Block All Outbound"), 0);
}

TEST_F(KillSwitchPreparationTest, ABlockThatDoesNotReadBackIsOnlyToldDuringReconnect)
{
    FirewallStoreFaults faults;
    // The Domain profile refuses a Block default, so the readback after writing differs.
    faults.refuseDefaultOutboundAction = {FirewallProfile::Domain};
    setFaults(faults);
    EXPECT_EQ(reconnect(oneServer()), 0);
    const auto written = lines(log);
    // The warning is the second-to-last line and the call still returns 0; in the strict
    // disconnect test below, the same readback failure makes the call return 1.
    EXPECT_EQ(written[written.size() - 2],
              "KS: DefaultOutboundAction is not Block on all profiles");
}

TEST_F(KillSwitchPreparationTest, RemovingTheGlobalBlockRemovesEveryCopyAndChecks)
{
    auto policy = openPolicy();
    // With no global block present, removal succeeds and writes nothing.
    EXPECT_TRUE(RemoveGlobalBlockRule(*policy, &log));
    EXPECT_EQ(log, "") << "nothing to remove";
    AddBlockAllOutboundRule(*policy, nullptr);
    AddBlockAllOutboundRule(*policy, nullptr);
    EXPECT_TRUE(RemoveGlobalBlockRule(*policy, &log));
    EXPECT_EQ(log, "KS: global outbound block rule removed");
    // Two copies are removed with a single log line.
    EXPECT_TRUE(state().rules.empty());

    AddBlockAllOutboundRule(*policy, nullptr);
    FirewallStoreFaults faults;
    // Listing fails after the removal, so it cannot be confirmed: the call returns false although
    // the store is already empty.
    faults.listRules = true;
    setFaults(faults);
    log.clear();
    EXPECT_FALSE(RemoveGlobalBlockRule(*policy, &log)) << "a removal it cannot check";
    EXPECT_EQ(log, "KS: global outbound block rule could not be removed");
    EXPECT_TRUE(state().rules.empty());
}

TEST_F(KillSwitchPreparationTest, StrictDisconnectLeavesOnlyTheGlobalBlock)
{
    ASSERT_EQ(ApplyKillSwitch(
                  platform(),
                  [&] {
                      auto options = oneServer();
                      options.vpnConnected = true;
                      return options;
                  }(),
                  nullptr),
              0);
    // A rule without the kill switch's name must survive the disconnect.
    addForeignRule("Another program's rule");
    EXPECT_EQ(PrepareStrictDisconnect(platform(), &log), 0);
    // Only the foreign rule and a fresh global block remain; every kill switch allow rule and the
    // marker are gone.
    EXPECT_EQ(ruleNames(), (Names{"Another program's rule", "Block All Outbound"}));
    EXPECT_EQ(commonDefaultAction(), FirewallAction::Block);
    EXPECT_EQ(lines(log), (Names{"KS: global outbound block rule added",
                                 "KS: prepareStrictDisconnect complete"}));
    // Without the marker the kill switch no longer reads as active, but the strict block does.
    EXPECT_FALSE(QueryKillSwitchActive(platform()));
    EXPECT_TRUE(QueryStrictBlockActive(platform()));

    // Resetting the default to Allow and refusing Block on Public makes the readback fail, so the
    // call returns 1 after the block rule was already added.
    SetDefaultOutboundAction(*openPolicy(), FirewallAction::Allow);
    FirewallStoreFaults faults;
    faults.refuseDefaultOutboundAction = {FirewallProfile::Public};
    setFaults(faults);
    log.clear();
    EXPECT_EQ(PrepareStrictDisconnect(platform(), &log), 1);
    EXPECT_EQ(lines(log), (Names{"KS: global outbound block rule added",
                                 "KS: DefaultOutboundAction is not Block on all profiles",
                                 "KS: prepareStrictDisconnect block failed"}));
}

// Reads the effective capability mask from the process status file as hex and tests bit 12,
// CAP_NET_ADMIN; returns false when the line is absent.
bool capNetAdminInStatus()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // rfind at position 0 is a prefix test; substr(7) drops "CapEff:" and stoull skips the
        // leading whitespace.
        if (line.rfind("CapEff:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> 12) & 1;
    }
    return false;
}

TEST(ElevationTest, RootOrNetworkAdministrationCountsAsElevated)
{
    // Elevation is expected exactly when the effective uid is 0 or the capability bit is set.
    EXPECT_EQ(IsRunningAsAdmin(), geteuid() == 0 || capNetAdminInStatus());
}

TEST(ElevationTest, AProcessThatDroppedRootIsNotElevated)
{
    // Only root can switch to another uid, so runs without root skip.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to drop it";
    // The drop happens in a child so the test process keeps its own ids.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // In the child, setgid must run before setuid, since after leaving uid 0 the group can no
    // longer be changed.
    if (child == 0) {
        // Leaving uid 0 clears the effective capabilities.
        const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
        // Exit 0 means the drop worked and the process no longer counts as elevated, 1 means it
        // still does, and 2 means the drop itself failed; _exit skips the test framework's exit
        // handlers in the child.
        _exit(dropped ? (IsRunningAsAdmin() ? 1 : 0) : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Only status 0 passes, so a failed drop (2) fails the test rather than skipping it.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace velmo::killswitch
