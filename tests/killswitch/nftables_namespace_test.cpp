/*
 * Runs the kill switch against a real nftables ruleset inside network namespaces built by a test
 * bed, and skips each fixture test when the bed cannot be created. `inClient` runs work inside the
 * client namespace in this process. `inClientProcess` and `inClientProcesses` run it in separate
 * processes, so the kernel table is the only state they share with the code that wrote it. The
 * fixture tests cover the firewall model kept in the table, the traffic each mode lets through,
 * concurrent writers, OpenVPN group matching and failed transactions. The tests without the
 * fixture cover a process without rights, the loading and unloading of libnftables, GMP's
 * allocator and a missing library.
 */
#include "firewall_rule_primitives.h"
#include "kill_switch_fixture.h"
#include "kill_switch_modes.h"
#include "kill_switch_names.h"
#include "kill_switch_preparation.h"
#include "nftables_firewall.h"
#include "nftables_session.h"
#include "support/namespace_test_bed.h"

#include <fstream>

#include <dlfcn.h>
#include <grp.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velmo::killswitch {
namespace {

using nlohmann::json;
using Bed = test::NamespaceTestBed;

// A socket group used in two places: in the settings, so OpenVPN rules match on it, and as the
// sending group of one probe, so that probe shows whether a rule matched.
constexpr unsigned kOpenVpnGroup = 4242;

// Describes the client namespace as holding a loopback, an Ethernet and a TUN adapter. The
// settings are passed through so a test can set the OpenVPN group, the library name or broken
// transactions.
KillSwitchPlatform platform(const NftablesSettings& settings = {})
{
    return namespacePlatform(settings,
                             {
                                 {"lo", "", AdapterKind::Loopback, false, true},
                                 {"eth0", "virtio_net", AdapterKind::Ethernet, true, true},
                                 {"tun0", "TUN device", AdapterKind::Other, false, true},
                             });
}

// Without this group the renderer leaves OpenVPN's program rules out, as
// OpenVpnRulesMatchOnlyTheOpenVpnGroup checks.
NftablesSettings withGroup()
{
    NftablesSettings settings;
    settings.openVpnGroup = kOpenVpnGroup;
    return settings;
}

// The handshake goes to the bed's server on its VPN port over UDP. `connected` decides whether the
// server and tunnel paths stay open: in ModesLetThroughOnlyTheirPaths, "strict" (false) lets only
// loopback through, while "armed while connected" (true) also passes the handshake, the server
// over TCP and the tunnel.
KillSwitchOptions options(bool connected)
{
    KillSwitchOptions options;
    options.handshakeIps = {Bed::kServer};
    options.handshakePort = Bed::kVpnPort;
    options.handshakeProto = "udp";
    options.openVpnPath = kOpenVpn;
    options.vpnConnected = connected;
    return options;
}

// The kill switch over the nftables table in a namespace test bed. Needs root.
class NftablesNamespaceTest : public ::testing::Test {
protected:
    // `Bed::create` fills `reason` when it fails, and the skip message carries that reason. `bed`
    // stays null in that case, and no test body runs.
    void SetUp() override
    {
        std::string reason;
        bed = Bed::create(reason);
        if (!bed)
            GTEST_SKIP() << "needs root, network namespaces and nftables (" << reason << ")";
    }

    // Runs the work in the client namespace and gives its result.
    template <typename Work>
    auto inClient(Work work)
    {
        // The result is value-initialised so the lambda can assign to it. Work must therefore
        // return a default-constructible value, never void, which is why some callers return 0.
        decltype(work()) result{};
        bed->inClient([&] { result = work(); });
        return result;
    }

    // What the client's ruleset lists for the table, or null when it has none.
    json listTable(const std::string& table)
    {
        // A fresh session in the client namespace lists one inet table.
        return inClient([&] {
            auto session = NftablesSession::open();
            const auto listed = session->run(
                json::array({{{"list", {{"table", {{"family", "inet"}, {"name", table}}}}}}}));
            // A failed listing, such as one for an absent table, gives null. Tests use that null
            // to check that a table was removed.
            return listed.ok ? listed.output : json();
        });
    }

    std::unique_ptr<Bed> bed;
};

TEST_F(NftablesNamespaceTest, PolicyKeepsItsModelInItsOwnTable)
{
    // Edits the model in one process. The checks then show which rules and setters the nftables
    // backend accepts.
    inClient([&] {
        auto policy = NftablesFirewall().open().policy;
        EXPECT_TRUE(policy);
        if (!policy)
            return 0;
        for (const char* address : {"192.0.2.1", "192.0.2.2"}) {
            // Two rules share the name "A" and both are added. The later single `removeRule("A")`
            // still leaves one "A" behind, so each call removes one rule.
            auto rule = policy->createRule();
            EXPECT_TRUE(rule->setName("A") && rule->setDirection(FirewallDirection::Outbound) &&
                        rule->setEnabled(true) && rule->setRemoteAddresses(address));
            EXPECT_TRUE(policy->addRule(*rule));
        }
        // A new rule starts out inbound, per the failure message, so adding it fails until its
        // direction is set to outbound.
        auto other = policy->createRule();
        other->setName("B");
        EXPECT_FALSE(policy->addRule(*other)) << "an inbound rule would not be enforced";
        // A program other than OpenVPN, a service other than DNS and LAN interface types cannot be
        // enforced, so their setters refuse them.
        EXPECT_FALSE(other->setProgram("/usr/bin/browser"));
        EXPECT_FALSE(other->setService("W32Time"));
        EXPECT_FALSE(other->setInterfaceTypes("Lan"));
        EXPECT_TRUE(other->setDirection(FirewallDirection::Outbound));
        EXPECT_TRUE(policy->addRule(*other));
        // Only the Private profile is set to block. The other process checks that Domain still
        // allows, so profiles are stored separately.
        EXPECT_TRUE(
            policy->setDefaultOutboundAction(FirewallProfile::Private, FirewallAction::Block));
        EXPECT_TRUE(policy->removeRule("A"));
        EXPECT_FALSE(policy->removeRule("Z"));
        return 0;
    });

    // Another process, with nothing but the table to go by.
    EXPECT_EQ(bed->inClientProcess([] {
        // A new process reads the model back from the table alone. It should see one "A" and one
        // "B" in that order, with each profile's default.
        auto policy = NftablesFirewall().open().policy;
        const bool same =
            policy && policy->ruleNames() == std::vector<std::string>{"A", "B"} &&
            policy->hasRule("B") &&
            policy->defaultOutboundAction(FirewallProfile::Domain) == FirewallAction::Allow &&
            policy->defaultOutboundAction(FirewallProfile::Private) == FirewallAction::Block;
        return same ? 0 : 1;
    }),
              0);

    // Removing both rules and restoring Private to Allow brings back a fresh firewall's state.
    // That state renders to an empty transaction, so the table is deleted.
    inClient([&] {
        auto policy = NftablesFirewall().open().policy;
        for (const char* name : {"A", "B"})
            EXPECT_TRUE(policy->removeRule(name));
        return policy->setDefaultOutboundAction(FirewallProfile::Private, FirewallAction::Allow);
    });
    EXPECT_TRUE(listTable(kNftablesTable).is_null()) << "a fresh firewall leaves no table";
}

TEST_F(NftablesNamespaceTest, ModesLetThroughOnlyTheirPaths)
{
    // The order here matches the characters of each mode's `reached` string, one character per
    // probe.
    const std::vector<std::pair<const char*, Bed::Probe>> probes = {
        {"loopback", Bed::tcp("127.0.0.1", Bed::kWebPort)},
        {"loopback (IPv6)", Bed::tcp("::1", Bed::kWebPort)},
        {"DNS over UDP", Bed::udp(Bed::kInternet, Bed::kDnsPort)},
        {"DNS over TCP", Bed::tcp(Bed::kInternet, Bed::kDnsPort)},
        {"handshake to the server", Bed::udp(Bed::kServer, Bed::kVpnPort)},
        {"the server over TCP", Bed::tcp(Bed::kServer, Bed::kVpnPort)},
        {"the internet", Bed::tcp(Bed::kInternet, Bed::kWebPort)},
        {"the internet (IPv6)", Bed::tcp(Bed::kInternet6, Bed::kWebPort)},
        {"through the tunnel", Bed::tcp(Bed::kTunnelFarEnd, Bed::kWebPort)},
    };
    // A foreign table with its own output hook at priority -10 drops 192.0.2.99. Comparing its
    // listing after each mode shows that no mode touches other tables.
    const auto kept = json::parse(R"([
        {"add":{"table":{"family":"inet","name":"bystander"}}},
        {"add":{"chain":{"family":"inet","table":"bystander","name":"out","type":"filter",
                         "hook":"output","prio":-10,"policy":"accept"}}},
        {"add":{"rule":{"family":"inet","table":"bystander","chain":"out",
                        "expr":[{"match":{"op":"==","left":{"payload":{"protocol":"ip",
                        "field":"daddr"}},"right":"192.0.2.99"}},{"drop":null}]}}}])");
    ASSERT_TRUE(inClient([&] { return NftablesSession::open()->run(kept).ok; }));
    const auto bystander = listTable("bystander");

    std::string log;
    struct Mode {
        const char* name;
        std::function<bool()> enter;
        // Per probe: "y" when it reaches its listener.
        std::string reached;
    };
    // The modes run in order, each starting from the state the previous one left. "disabled" does
    // nothing, so it shows that the bed passes every probe. For example, "reconnecting" passes
    // everything but the two internet probes, and "armed while connected" adds the handshake, the
    // server over TCP and the tunnel to loopback, while DNS stays blocked.
    const Mode modes[] = {
        {"disabled", [] { return true; }, "yyyyyyyyy"},
        {"strict",
         [&] { return ApplyKillSwitch(platform(), options(false), &log) == kExitSuccess; },
         "yy-------"},
        {"reconnecting: strict without the global block",
         [&] { return PrepareReconnect(platform(), options(false), &log) == kExitSuccess; },
         "yyyyyy--y"},
        {"armed while connected",
         [&] { return ApplyKillSwitch(platform(), options(true), &log) == kExitSuccess; },
         "yy--yy--y"},
        {"strict disconnect",
         [&] { return PrepareStrictDisconnect(platform(), &log) == kExitSuccess; }, "yy-------"},
        {"disabled again", [&] { return DisableKillSwitch(platform(), &log) == kExitSuccess; },
         "yyyyyyyyy"},
    };
    std::vector<Bed::Probe> sent;
    for (const auto& probe : probes)
        sent.push_back(probe.second);
    for (const auto& mode : modes) {
        // `log` builds up across all modes and is printed when a mode fails to enter.
        ASSERT_TRUE(inClient(mode.enter)) << mode.name << "\n" << log;
        const auto reached = bed->reaches(sent);
        for (std::size_t i = 0; i < probes.size(); ++i)
            EXPECT_EQ(reached[i], mode.reached[i] == 'y') << mode.name << ": " << probes[i].first;
        EXPECT_EQ(listTable("bystander"), bystander) << mode.name;
    }
    // After "disabled again" the kill switch's table must be gone entirely.
    EXPECT_TRUE(listTable(kNftablesTable).is_null());
}

TEST_F(NftablesNamespaceTest, ModeReadsBackInAnotherProcess)
{
    // Both answers are packed into one exit code: 1 for the kill switch and 2 for the strict
    // block. Strict apply must read back as 3 and disable as 0, both from a process that only has
    // the table to go by.
    const auto query = [] {
        return (QueryKillSwitchActive(platform()) ? 1 : 0) +
               (QueryStrictBlockActive(platform()) ? 2 : 0);
    };
    ASSERT_EQ(inClient([] { return ApplyKillSwitch(platform(), options(false), nullptr); }),
              kExitSuccess);
    EXPECT_EQ(bed->inClientProcess(query), 3);
    ASSERT_EQ(inClient([] { return DisableKillSwitch(platform(), nullptr); }), kExitSuccess);
    EXPECT_EQ(bed->inClientProcess(query), 0);
}

TEST_F(NftablesNamespaceTest, ConcurrentChangesOfTwoProcessesAreNeverLost)
{
    constexpr int kRulesEach = 15;
    // Returns one closure per prefix, so the two processes add distinct names. Each closure counts
    // only the adds that reported success.
    const auto addRules = [](const std::string& prefix) {
        return [prefix] {
            auto policy = NftablesFirewall().open().policy;
            int added = 0;
            for (int i = 0; policy && i < kRulesEach; ++i) {
                auto rule = policy->createRule();
                rule->setName(prefix + std::to_string(i));
                rule->setDirection(FirewallDirection::Outbound);
                added += policy->addRule(*rule) ? 1 : 0;
            }
            return added;
        };
    };
    // Both processes write the same table at once.
    const auto added = bed->inClientProcesses({addRules("first "), addRules("second ")});

    // A change that met the other's new table was read and made again; none that was
    // reported as made went missing.
    EXPECT_GT(added[0] + added[1], 0);
    // The count of names must equal the sum of reported successes. A lost update would leave fewer
    // names, while an add that failed and left nothing behind is allowed.
    const auto names = inClient([] { return *NftablesFirewall().open().policy->ruleNames(); });
    EXPECT_EQ(static_cast<int>(names.size()), added[0] + added[1]);
}

TEST_F(NftablesNamespaceTest, OpenVpnRulesMatchOnlyTheOpenVpnGroup)
{
    // Both probes go to the same internet address. Only the first is sent from the OpenVPN group.
    const std::vector<Bed::Probe> fromOpenVpnAndOthers = {
        Bed::tcp(Bed::kInternet, Bed::kWebPort, kOpenVpnGroup),
        Bed::tcp(Bed::kInternet, Bed::kWebPort),
    };
    // Strict first, then reconnect preparation, both under the same settings. This is the mode in
    // which OpenVPN's own rules matter.
    const auto reconnecting = [](const NftablesSettings& settings, std::string* log) {
        return ApplyKillSwitch(platform(settings), options(false), log) == kExitSuccess &&
               PrepareReconnect(platform(settings), options(false), log) == kExitSuccess;
    };

    // With the group set, only the group's socket gets past the reconnect block.
    ASSERT_TRUE(inClient([&] { return reconnecting(withGroup(), nullptr); }));
    EXPECT_EQ(bed->reaches(fromOpenVpnAndOthers), (std::vector<bool>{true, false}));

    std::string log;
    // Re-applying without the group logs the refused OpenVPN rule. Neither probe passes, so the
    // rule was dropped instead of being matched for every process.
    ASSERT_TRUE(inClient([&] { return reconnecting({}, &log); }));
    EXPECT_NE(log.find(std::string("KS: firewall refused the program of '") + kAllowOpenVpn +
                       "'; rule not added"),
              std::string::npos)
        << log;
    EXPECT_EQ(bed->reaches(fromOpenVpnAndOthers), (std::vector<bool>{false, false}))
        << "without the group OpenVPN's rules are left out, not widened";
}

TEST_F(NftablesNamespaceTest, FailedTransactionLeavesThePreviousRuleSetInForce)
{
    // Loopback, internet and tunnel: strict mode lets through only the first.
    const std::vector<Bed::Probe> probes = {
        Bed::tcp("127.0.0.1", Bed::kWebPort),
        Bed::tcp(Bed::kInternet, Bed::kWebPort),
        Bed::tcp(Bed::kTunnelFarEnd, Bed::kWebPort),
    };
    ASSERT_EQ(inClient([] { return ApplyKillSwitch(platform(), options(false), nullptr); }),
              kExitSuccess);
    const auto strict = listTable(kNftablesTable);
    ASSERT_FALSE(strict.is_null());

    // Every transaction under these settings fails. Apply's result is ignored; disable must report
    // failure.
    NftablesSettings broken;
    broken.breakTransactions = true;
    std::string log;
    inClient([&] { return ApplyKillSwitch(platform(broken), options(true), &log); });
    EXPECT_EQ(inClient([&] { return DisableKillSwitch(platform(broken), &log); }), kExitFailure);
    EXPECT_NE(log.find("KS: failed to add firewall rule"), std::string::npos) << log;

    // Transactions are atomic, so the failed ones leave the strict table exactly as listed before.
    EXPECT_EQ(listTable(kNftablesTable), strict) << "the very same table stays";
    EXPECT_EQ(bed->reaches(probes), (std::vector<bool>{true, false, false}));

    // With working settings, disable removes the strict table and all three probes pass again.
    ASSERT_EQ(inClient([] { return DisableKillSwitch(platform(), nullptr); }), kExitSuccess);
    EXPECT_EQ(bed->reaches(probes), (std::vector<bool>{true, true, true}));
}

TEST(NftablesPrivilegeTest, WithoutCapNetAdminEveryOperationFailsToStart)
{
    // Exit code 2 means the child could not drop its rights and 1 means an expectation failed. The
    // unshare must come while still root. `setgroups` and `setresgid` must precede `setresuid`,
    // since a process that has already given up uid 0 can no longer change its groups.
    const pid_t child = fork();
    if (child == 0) {
        // Root gives up its rights, in a namespace of its own first so that nothing here could
        // ever reach the machine's ruleset.
        if (geteuid() == 0 &&
            (unshare(CLONE_NEWNET) != 0 || setgroups(0, nullptr) != 0 ||
             setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
            _exit(2);
        std::string log;
        // Without CAP_NET_ADMIN every entry point fails. The log holds exactly the one line, and
        // the query reports nothing active.
        const bool failed = ApplyKillSwitch(platform(), options(false), &log) == kExitFailure &&
                            log == "KS: COM init failed" && !QueryKillSwitchActive(platform()) &&
                            DisableKillSwitch(platform(), nullptr) == kExitFailure;
        _exit(failed ? 0 : 1);
    }
    int status = -1;
    // The parent passes only on a normal exit with status 0.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Whether libnftables is mapped into this process.
bool nftablesMapped()
{
    // Each mapped file appears in this process's memory map, so finding the library's name there
    // means it is still loaded.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("/libnftables.so") != std::string::npos)
            return true;
    return false;
}

TEST(NftablesLibraryTest, StaysLoadedWhileHeldAndIsUnloadedWhenTheLastHolderLetsGo)
{
    // This test needs the library to be unloaded on entry, so no earlier operation may keep it
    // mapped.
    ASSERT_FALSE(nftablesMapped()) << "nothing holds the library between operations";
    auto library = NftablesLibrary::load(kNftablesLibraryFile);
    ASSERT_TRUE(library);
    EXPECT_TRUE(nftablesMapped());
    // While a holder exists, `load` returns the same shared instance instead of mapping the
    // library again.
    EXPECT_EQ(NftablesLibrary::load(kNftablesLibraryFile), library) << "one load is shared";

    auto session = NftablesSession::open(library);
    ASSERT_TRUE(session);
    // Dropping the test's own pointer leaves the session as the last holder. Resetting the session
    // then unmaps the library.
    library.reset();
    EXPECT_TRUE(nftablesMapped()) << "a session keeps its library";
    session.reset();
    EXPECT_FALSE(nftablesMapped());

    // A session opened without a library loads it again.
    EXPECT_TRUE(NftablesSession::open()) << "loaded again at the next use";
}

TEST(NftablesLibraryTest, UnloadingGivesGmpItsOwnAllocatorBack)
{
    using Allocate = void* (*)(std::size_t);
    using Reallocate = void* (*)(void*, std::size_t, std::size_t);
    using Free = void (*)(void*, std::size_t);
    using GetMemoryFunctions = void (*)(Allocate*, Reallocate*, Free*);
    // Held here, so that GMP outlives libnftables as it would for another user of it.
    void* gmp = dlopen("libgmp.so.10", RTLD_NOW | RTLD_LOCAL);
    // GMP is held here, so it stays mapped while libnftables is loaded and unloaded beneath it.
    ASSERT_NE(gmp, nullptr) << dlerror();
    // Reads GMP's current allocation hooks before libnftables is ever loaded.
    const auto get = reinterpret_cast<GetMemoryFunctions>(dlsym(gmp, "__gmp_get_memory_functions"));
    ASSERT_NE(get, nullptr);
    Allocate allocate = nullptr;
    Reallocate reallocate = nullptr;
    Free free = nullptr;
    get(&allocate, &reallocate, &free);

    // After a full load, use and unload, the hooks must be the same as before. Hooks left pointing
    // into the unmapped library would send a later GMP allocation into code that is gone.
    ASSERT_TRUE(NftablesSession::open()) << "loaded, used and unloaded";
    ASSERT_FALSE(nftablesMapped());
    Allocate allocateAfter = nullptr;
    Reallocate reallocateAfter = nullptr;
    Free freeAfter = nullptr;
    get(&allocateAfter, &reallocateAfter, &freeAfter);
    EXPECT_EQ(allocateAfter, allocate);
    EXPECT_EQ(reallocateAfter, reallocate);
    EXPECT_EQ(freeAfter, free);
    dlclose(gmp);
}

TEST(NftablesLibraryTest, AMissingLibraryFailsEveryOperationToStartWithoutACrash)
{
    // Exit codes as in WithoutCapNetAdminEveryOperationFailsToStart: 2 when the namespace cannot
    // be made, 1 when an expectation fails. A process that is not root skips the unshare and runs
    // as it is.
    const pid_t child = fork();
    if (child == 0) {
        // In a namespace of its own, so that nothing here could reach the machine's ruleset.
        if (geteuid() == 0 && unshare(CLONE_NEWNET) != 0)
            _exit(2);
        NftablesSettings missing;
        missing.library = "libnftables-missing.so.1";
        std::string log;
        // A library that cannot be loaded must make opening a session fail. It must also make
        // apply and disable return failure, with the same single log line as missing rights,
        // instead of crashing.
        const bool failed =
            !NftablesSession::open(missing.library) &&
            ApplyKillSwitch(platform(missing), options(false), &log) == kExitFailure &&
            log == "KS: COM init failed" && !QueryKillSwitchActive(platform(missing)) &&
            DisableKillSwitch(platform(missing), nullptr) == kExitFailure;
        _exit(failed ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
} // namespace velmo::killswitch
