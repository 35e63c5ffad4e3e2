/*
 * Runs the built helper as a real child process over a JSON rule store and compares its exit code,
 * output and resulting firewall with what the kill-switch library does in this process over a twin
 * store. The fixture supplies store and folder. run points RunHelper at them, and
 * systemPlatformOver replaces the system platform's firewall with a given store so the library
 * acts on a file rather than the machine. Each Operation wrapper turns one library call into the
 * exit code the helper answers with. The tests cover each command, option values reaching the
 * rules, bad command lines, and concurrent runs sharing one store.
 */
#include "helper_process.h"
#include "killswitch/kill_switch_fixture.h"

#include "firewall_rule_primitives.h"
#include "kill_switch_modes.h"

#include "platform/json.h"

#include <atomic>
#include <functional>
#include <thread>

namespace velmo::ks_helper {
namespace {

using killswitch::FirewallAction;
using killswitch::FirewallProfile;
using killswitch::FirewallState;
using killswitch::FirewallStore;
using killswitch::FirewallStoreFaults;
using killswitch::KillSwitchOptions;
using killswitch::KillSwitchPlatform;
using Names = std::vector<std::string>;

// The exact text expected on standard error for a bad command line. Any change to the helper's
// usage text has to be made here too.
constexpr char kUsage[] =
    "VelmoVPN Kill Switch helper\n"
    "  velmo_ks_helper apply [--handshake-ips=a,b] [--port=N] [--proto=tcp|udp]\n"
    "      [--openvpn=PATH] [--app=PATH] [--vpn-connected] [--handshake-only]\n"
    "  velmo_ks_helper disable\n"
    "  velmo_ks_helper immediate-block\n"
    "  velmo_ks_helper query-active\n"
    "  velmo_ks_helper query-strict\n";

// The rule names, in store order, that apply without options leaves.
const Names kStrictDefaults = {"Allow Loopback (IPv4)", "Allow Loopback (IPv6)", "Allow DNS (UDP)",
                               "Allow DNS (TCP)",       "Block All Outbound",    "Marker"};

// One kill-switch call made in this process, answered as an exit code.
using Operation = std::function<int(const KillSwitchPlatform&, std::string*)>;

// The options are captured by value, so the operation stays valid after the caller's record is
// gone.
Operation applying(KillSwitchOptions options)
{
    return [options](const KillSwitchPlatform& platform, std::string* log) {
        return killswitch::ApplyKillSwitch(platform, options, log);
    };
}

int disabling(const KillSwitchPlatform& platform, std::string* log)
{
    return killswitch::DisableKillSwitch(platform, log);
}

// Maps a yes/no answer to the library's success or failure code, the way the helper reports
// queries and the immediate block.
int exitCodeOf(bool answer)
{
    return answer ? killswitch::kExitSuccess : killswitch::kExitFailure;
}

int blockingAtOnce(const KillSwitchPlatform& platform, std::string* log)
{
    return exitCodeOf(killswitch::ApplyImmediateBlock(platform, log));
}

// The log is ignored because queries print nothing.
int askingActive(const KillSwitchPlatform& platform, std::string*)
{
    return exitCodeOf(killswitch::QueryKillSwitchActive(platform));
}

int askingStrict(const KillSwitchPlatform& platform, std::string*)
{
    return exitCodeOf(killswitch::QueryStrictBlockActive(platform));
}

// Options for a connected client on one server: port 443 over UDP, with the kill-switch library's
// own kOpenVpn path.
KillSwitchOptions connectedTo(const std::string& server)
{
    KillSwitchOptions options;
    options.handshakeIps = {server};
    options.handshakePort = 443;
    options.handshakeProto = "UDP";
    options.openVpnPath = killswitch::kOpenVpn;
    options.vpnConnected = true;
    return options;
}

// Names are kept in store order, so comparing the lists also compares order.
Names namesIn(const FirewallState& state)
{
    Names names;
    for (const auto& rule : state.rules)
        names.push_back(rule.name);
    return names;
}

class KsHelperProcessTest : public killswitch::KillSwitchFixture {
protected:
    HelperRun run(const std::vector<std::string>& arguments)
    {
        // The fixture's store is read at call time, so tests that replace store per case run the
        // helper over the new file.
        return RunHelper(store->path(), arguments, folder);
    }

    // The machine's own kill-switch platform, as the helper builds it, over the given store.
    static KillSwitchPlatform systemPlatformOver(const std::shared_ptr<FirewallStore>& firewall)
    {
        // Starting from the system platform leaves only the firewall different from what the
        // helper builds for itself.
        auto platform = killswitch::SystemKillSwitchPlatform();
        platform.firewall = firewall;
        return platform;
    }
};

struct CommandCase {
    std::string name;
    // Library steps run on both stores before the command, to reach the starting state.
    std::vector<Operation> before;
    // Faults are set after the before steps, so those steps run without them.
    FirewallStoreFaults faults;
    std::vector<std::string> arguments;
    // The same command asked of the library in this process.
    Operation operation;
    // The library's code is also checked against this, so each case pins both the value and the
    // agreement with the helper.
    int exitCode;
};

// Each command run as a process does what the library does for it in this process over a twin
// store in the same state: the same exit code, its log on standard output with one closing line
// feed, nothing on standard error, and the same firewall afterwards.
TEST_F(KsHelperProcessTest, EachCommandRunsItsOperationAndPrintsItsLog)
{
    // These options are what the parser should make of the second case's arguments: empty list
    // items dropped, "443x" read as 443, and the flags written with "=..." ignored, so
    // vpnConnected and handshakeOnly stay false.
    KillSwitchOptions strictOptions;
    strictOptions.handshakeIps = {"203.0.113.5", "203.0.113.6"};
    strictOptions.handshakePort = 443;
    strictOptions.handshakeProto = "UDP";
    KillSwitchOptions refresh = connectedTo("203.0.113.9");
    refresh.handshakeOnly = true;
    // This copy lacks vpnConnected to match the arguments that omit --vpn-connected. That case
    // expects exit code 1.
    auto refreshDisconnected = refresh;
    refreshDisconnected.vpnConnected = false;
    FirewallStoreFaults closed;
    // A store that fails to open; apply is expected to answer 1.
    closed.open = true;
    FirewallStoreFaults stuckRules;
    // kAnyRule makes every rule removal fail, so disable leaves rules behind and answers 1.
    stuckRules.refuseRemove = {FirewallStoreFaults::kAnyRule};
    FirewallStoreFaults stuckDefault;
    // The Public profile refuses a new default outbound action, so the immediate block cannot be
    // read back and answers 1.
    stuckDefault.refuseDefaultOutboundAction = {FirewallProfile::Public};

    const std::vector<std::string> connectedArguments = {"apply",
                                                         "--handshake-ips=203.0.113.5",
                                                         "--port=443",
                                                         "--proto=UDP",
                                                         std::string("--openvpn=") +
                                                             killswitch::kOpenVpn,
                                                         "--vpn-connected"};
    const CommandCase cases[] = {
        {"apply with defaults", {}, {}, {"apply"}, applying({}), 0},
        {"apply with options, flags that only begin right ignored",
         {},
         {},
         {"apply", "--handshake-ips=203.0.113.5,,203.0.113.6,", "--port=443x", "--proto=UDP",
          "--vpn-connected=1", "--handshake-only=yes", "unknown"},
         applying(strictOptions),
         0},
        {"apply while connected",
         {},
         {},
         connectedArguments,
         applying(connectedTo("203.0.113.5")),
         0},
        {"handshake refresh",
         {applying(connectedTo("203.0.113.5"))},
         {},
         {"apply", "--handshake-ips=203.0.113.9", "--port=443", "--proto=UDP",
          std::string("--openvpn=") + killswitch::kOpenVpn, "--vpn-connected", "--handshake-only"},
         applying(refresh),
         0},
        {"handshake refresh while disconnected",
         {applying({})},
         {},
         {"apply", "--handshake-ips=203.0.113.9", "--port=443", "--proto=UDP",
          std::string("--openvpn=") + killswitch::kOpenVpn, "--handshake-only"},
         applying(refreshDisconnected),
         1},
        {"apply on a firewall that does not open", {}, closed, {"apply"}, applying({}), 1},
        {"disable", {applying({})}, {}, {"disable"}, disabling, 0},
        {"disable with rules that stay", {applying({})}, stuckRules, {"disable"}, disabling, 1},
        {"immediate block", {}, {}, {"immediate-block"}, blockingAtOnce, 0},
        {"immediate block not read back", {}, stuckDefault, {"immediate-block"}, blockingAtOnce, 1},
        {"query-active on a fresh firewall", {}, {}, {"query-active"}, askingActive, 1},
        {"query-active after apply", {applying({})}, {}, {"query-active"}, askingActive, 0},
        {"query-strict after apply", {applying({})}, {}, {"query-strict"}, askingStrict, 0},
        {"query-strict while connected",
         {applying(connectedTo("203.0.113.5"))},
         {},
         {"query-strict"},
         askingStrict,
         1},
        {"query-strict after immediate block",
         {blockingAtOnce},
         {},
         {"query-strict"},
         askingStrict,
         0},
    };
    for (const auto& command : cases) {
        SCOPED_TRACE(command.name);
        // Each case gets its own pair of files named after it, so no state carries over from
        // earlier cases.
        store = std::make_shared<FirewallStore>(folder / (command.name + ".json"));
        const auto twin = std::make_shared<FirewallStore>(folder / (command.name + ".twin.json"));
        // Both stores get the same before steps and faults, so helper and library start from equal
        // firewalls.
        for (const auto& firewall : {store, twin}) {
            for (const auto& step : command.before)
                step(systemPlatformOver(firewall), nullptr);
            firewall->setFaults(command.faults);
        }

        const auto helper = run(command.arguments);
        std::string log;
        // The helper and the library act on different files, so running one before the other does
        // not change either result.
        const int expectedCode = command.operation(systemPlatformOver(twin), &log);

        EXPECT_EQ(expectedCode, command.exitCode);
        EXPECT_EQ(helper.exitCode, expectedCode);
        // The helper prints the library's log followed by one line feed, or nothing at all when
        // the log is empty.
        EXPECT_EQ(helper.out, log.empty() ? "" : log + "\n");
        EXPECT_EQ(helper.err, "");
        EXPECT_EQ(namesIn(store->state()), namesIn(twin->state()));
        // Comparing names first shows which rules differ by name and order; == then checks every
        // field of the rules.
        EXPECT_TRUE(store->state().rules == twin->state().rules);
        EXPECT_EQ(store->state().profiles, twin->state().profiles);
    }
}

TEST_F(KsHelperProcessTest, ApplyWithoutOptionsBlocksStrictlyAndLaterRunsSeeIt)
{
    // apply with no options enters strict mode, since nothing says the VPN is connected.
    const auto applied = run({"apply"});
    EXPECT_EQ(applied.exitCode, 0);
    EXPECT_EQ(
        applied.out,
        "KS: global outbound block rule added\nKS: Strict block enabled (VPN disconnected)\n");
    EXPECT_EQ(ruleNames(), kStrictDefaults);
    EXPECT_EQ(rule("Marker").description, "Velmo KS mode=strict");
    EXPECT_EQ(commonDefaultAction(), FirewallAction::Block);

    // The queries answer by exit code alone.
    const auto active = run({"query-active"});
    // Exit code 0 means the kill switch is active.
    EXPECT_EQ(active.exitCode, 0);
    EXPECT_EQ(active.out + active.err, "");
    const auto strict = run({"query-strict"});
    EXPECT_EQ(strict.exitCode, 0);
    EXPECT_EQ(strict.out + strict.err, "");

    const auto disabled = run({"disable"});
    EXPECT_EQ(disabled.exitCode, 0);
    EXPECT_EQ(disabled.out, "KS: Disable complete\n");
    // After disable, both queries answer 1.
    EXPECT_EQ(run({"query-active"}).exitCode, 1);
    EXPECT_EQ(run({"query-strict"}).exitCode, 1);
}

TEST_F(KsHelperProcessTest, OptionValuesReachTheRules)
{
    struct Handshake {
        std::string name;
        std::vector<std::string> options;
        Names rules;
        std::string ports;
    };
    // An unreadable or empty port reads as 0, and the rules then use 1194. Without a UDP protocol
    // there is a UDP and a TCP handshake rule; "UDP" gives one rule without a suffix. "udp,"
    // counts as neither, so both rules appear, and the later port 8443 wins. A port clamped past
    // 32 bits still applies successfully but leaves no handshake rule.
    const Handshake cases[] = {
        {"a port that is not a number",
         {"--port=abc"},
         {"Allow VPN Handshake (UDP)", "Allow VPN Handshake (TCP)"},
         "1194"},
        {"an empty port",
         {"--port="},
         {"Allow VPN Handshake (UDP)", "Allow VPN Handshake (TCP)"},
         "1194"},
        {"digits before other characters",
         {"--port=443x", "--proto=UDP"},
         {"Allow VPN Handshake"},
         "443"},
        {"a later port and protocol win",
         {"--port=80", "--proto=tcp", "--port=8443", "--proto=udp,"},
         {"Allow VPN Handshake (UDP)", "Allow VPN Handshake (TCP)"},
         "8443"},
        {"a port beyond the 32-bit range", {"--port=99999999999"}, {}, ""},
    };
    for (const auto& handshake : cases) {
        SCOPED_TRACE(handshake.name);
        store = std::make_shared<FirewallStore>(folder / (handshake.name + ".json"));
        std::vector<std::string> arguments = {"apply", "--handshake-ips=203.0.113.5"};
        arguments.insert(arguments.end(), handshake.options.begin(), handshake.options.end());
        // ASSERT ends the test on a failed apply, since the rule checks below would then mean
        // nothing.
        ASSERT_EQ(run(arguments).exitCode, 0);

        Names found;
        for (const auto& rule : store->state().rules) {
            // Only handshake rules are checked; the other strict-mode rules are skipped.
            if (rule.name.find(killswitch::kHandshakeWord) == std::string::npos)
                continue;
            // Drops kRulePrefix and the three characters after it, leaving the name compared
            // against the case's list.
            found.push_back(rule.name.substr(std::string(killswitch::kRulePrefix).size() + 3));
            EXPECT_EQ(rule.remotePorts, handshake.ports);
            EXPECT_EQ(rule.remoteAddresses, "203.0.113.5");
        }
        EXPECT_EQ(found, handshake.rules);
    }
}

TEST_F(KsHelperProcessTest, BadCommandLinePrintsUsageWithoutTouchingTheFirewall)
{
    // The command must be the exact first argument, so a leading option, a different case, a blank
    // or an extra suffix all fail.
    const std::vector<std::vector<std::string>> commandLines = {{},
                                                                {"Apply"},
                                                                {"APPLY", "--vpn-connected"},
                                                                {"bogus"},
                                                                {""},
                                                                {"--port=443", "apply"},
                                                                {"apply-now"},
                                                                {" apply"}};
    for (const auto& arguments : commandLines) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const auto helper = run(arguments);
        EXPECT_EQ(helper.exitCode, 1);
        EXPECT_EQ(helper.err, kUsage);
        EXPECT_EQ(helper.out, "");
        // Neither the store nor its ".operation.lock" file exists afterwards, so a bad command
        // line is rejected before the helper touches the store at all.
        EXPECT_FALSE(std::filesystem::exists(store->path()));
        EXPECT_FALSE(std::filesystem::exists(store->path().string() + ".operation.lock"));
    }
}

// Runs that overlap never leave a torn store or a mix of two rule sets: the file parses at
// every moment, every run succeeds, the logs come out whole one after another, and the
// firewall ends as the last of them left it.
TEST_F(KsHelperProcessTest, ConcurrentRunsKeepTheStoreWholeAndEndAsTheLastRun)
{
    // An even count gives as many applies as disables, alternating from index 0.
    constexpr int kRuns = 8;
    const std::vector<std::string> applyArguments = {
        "apply", "--handshake-ips=203.0.113.5,203.0.113.6", "--proto=udp",
        std::string("--openvpn=") + killswitch::kOpenVpn};

    // What each command leaves and prints when it runs alone.
    const auto reference = std::make_shared<FirewallStore>(folder / "reference.json");
    // Runs each command alone on a separate reference store to record its log and the state it
    // leaves. disable runs there after apply.
    const auto alone = [&](const std::vector<std::string>& arguments) {
        const auto helper = RunHelper(reference->path(), arguments, folder);
        EXPECT_EQ(helper.exitCode, 0);
        return std::make_pair(helper.out, reference->state());
    };
    const auto [applyLog, appliedState] = alone(applyArguments);
    const auto [disableLog, disabledState] = alone({"disable"});

    // A reader thread keeps parsing the shared store while the children run.
    std::atomic<bool> running = true;
    std::atomic<int> reads = 0;
    std::atomic<int> torn = 0;
    std::thread reader([&] {
        while (running) {
            // The store file does not exist until the first child writes it.
            if (!std::filesystem::exists(store->path())) {
                std::this_thread::yield();
                continue;
            }
            const auto text = ReadWholeFile(store->path());
            // Parsing without exceptions; is_discarded marks text that is not valid JSON, which
            // here means a partly written file.
            if (nlohmann::json::parse(text, nullptr, false).is_discarded())
                ++torn;
            ++reads;
            std::this_thread::yield();
        }
    });

    // All children append their standard output to this one file. Each gets its own error file.
    const auto sharedOut = folder / "all.out";
    std::vector<pid_t> children;
    for (int i = 0; i < kRuns; ++i) {
        const auto errFile = folder / ("run" + std::to_string(i) + ".err");
        // Even indexes apply and odd ones disable. Every child starts before any is waited on, so
        // the runs overlap.
        children.push_back(StartHelper(
            store->path(), i % 2 == 0 ? applyArguments : std::vector<std::string>{"disable"},
            sharedOut, errFile));
    }
    for (int i = 0; i < kRuns; ++i) {
        EXPECT_EQ(WaitForHelper(children[i]), 0) << "run " << i;
        EXPECT_EQ(ReadWholeFile(folder / ("run" + std::to_string(i) + ".err")), "");
    }
    // The reader stops only after every child has ended, so it covers the whole overlap.
    running = false;
    reader.join();

    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    // Each run wrote its whole log while it held the firewall, so the shared output is the logs
    // one after another, in the order the runs changed the store.
    std::string output = ReadWholeFile(sharedOut);
    std::string last;
    int applies = 0;
    int disables = 0;
    // Whole logs are consumed from the front. Anything else fails the test, and last ends up
    // holding the final log, which tells whether an apply or a disable ran last.
    while (!output.empty()) {
        if (output.starts_with(applyLog)) {
            last = applyLog;
            ++applies;
        } else if (output.starts_with(disableLog)) {
            last = disableLog;
            ++disables;
        } else {
            FAIL() << "interleaved output: " << output;
        }
        output.erase(0, last.size());
    }
    EXPECT_EQ(applies, kRuns / 2);
    EXPECT_EQ(disables, kRuns / 2);
    // The firewall must equal what the last run's command leaves when it runs alone.
    const auto& expected = last == applyLog ? appliedState : disabledState;
    const auto final = store->state();
    EXPECT_EQ(namesIn(final), namesIn(expected));
    EXPECT_TRUE(final.rules == expected.rules);
    EXPECT_EQ(final.profiles, expected.profiles);
}

} // namespace
} // namespace velmo::ks_helper
