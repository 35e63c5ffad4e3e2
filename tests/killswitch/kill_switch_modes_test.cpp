/*
 * Drives the kill-switch entry points against the fixture's store and checks what each leaves
 * behind. It checks rule names in store order, the default outbound action shared by all profiles,
 * exit codes and log lines. Scenarios are tables of setup steps followed by the operation under
 * test, each run on its own store file named after the scenario. Further tests cover rule
 * contents, profile enabling, paths where a store operation is refused or a read fails, the two
 * queries, and the entry points that find the store themselves through an environment variable.
 */
#include "firewall_rule_primitives.h"
#include "kill_switch_fixture.h"
#include "kill_switch_modes.h"
#include "firewall_store_path.h"
#include "kill_switch_preparation.h"

#include <functional>

namespace velmo::killswitch {
namespace {

using Names = std::vector<std::string>;

// The four rules every apply mode starts with, listed without the rule prefix.
const Names kLoopbackAndDns = {"Allow Loopback (IPv4)", "Allow Loopback (IPv6)", "Allow DNS (UDP)",
                               "Allow DNS (TCP)"};

// Concatenates name lists, so expected rule sets read as the common start plus a mode's own rules.
Names operator+(Names left, const Names& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// Options for one server address over UDP with both program paths set; connected selects the armed
// mode instead of the strict one.
KillSwitchOptions serverOptions(bool connected)
{
    KillSwitchOptions options;
    options.handshakeIps = {kServer};
    options.handshakeProto = "udp";
    options.openVpnPath = kOpenVpn;
    options.appExePath = kApp;
    options.vpnConnected = connected;
    return options;
}

// One kill-switch call, answered as an exit code.
using Operation = std::function<int(const KillSwitchPlatform&, std::string*)>;

// Options are captured by value, so the operation stays valid after the caller's options change.
Operation applying(KillSwitchOptions options)
{
    return [options](const KillSwitchPlatform& platform, std::string* log) {
        return ApplyKillSwitch(platform, options, log);
    };
}

int disable(const KillSwitchPlatform& platform, std::string* log)
{
    return DisableKillSwitch(platform, log);
}

int immediateBlock(const KillSwitchPlatform& platform, std::string* log)
{
    // Turns the boolean result into an exit code, so it fits Operation like the others.
    return ApplyImmediateBlock(platform, log) ? kExitSuccess : kExitFailure;
}

// One table row: setup steps, the operation under test, and the expected rule names, common
// default action, log lines and exit code.
struct ModeScenario {
    std::string name;
    std::vector<Operation> before;
    Operation run;
    Names rules;
    FirewallAction defaults;
    Names log;
    int exitCode;
};

class KillSwitchModesTest : public KillSwitchFixture {
protected:
    void check(const ModeScenario& scenario)
    {
        SCOPED_TRACE(scenario.name);
        // platform() copies the store pointer, so the store must be replaced before any platform
        // is built for this scenario.
        store = std::make_shared<FirewallStore>(folder / (scenario.name + ".json"));
        for (const auto& step : scenario.before)
            step(platform(), nullptr);
        std::string log;
        EXPECT_EQ(scenario.run(platform(), &log), scenario.exitCode);
        EXPECT_EQ(ruleNames(), scenario.rules);
        // Profiles that disagree give nullopt, which never equals the expected action.
        EXPECT_EQ(commonDefaultAction(), scenario.defaults);
        EXPECT_EQ(lines(log), scenario.log);
    }

    int apply(const KillSwitchOptions& options, std::string* log = nullptr)
    {
        return ApplyKillSwitch(platform(), options, log);
    }
};

TEST_F(KillSwitchModesTest, EveryModeLeavesItsRuleSetDefaultsAndLines)
{
    // A resolvable handshake host, so the full strict run covers two addresses.
    hosts["vpn.velmo.test"] = {"198.51.100.7"};
    auto full = serverOptions(false);
    full.handshakeHosts = {"vpn.velmo.test"};
    KillSwitchOptions minimal;
    minimal.handshakeIps = {kServer};
    // Only a host the fixture does not resolve, to show that a failed lookup is logged and
    // skipped.
    KillSwitchOptions unresolvable;
    unresolvable.handshakeHosts = {"gone.velmo.test"};
    auto refresh = serverOptions(true);
    refresh.handshakeIps = {"203.0.113.9"};
    // The refresh row expects this upper-case protocol name to be accepted.
    refresh.handshakeProto = "TCP";
    refresh.handshakeOnly = true;
    auto refreshDisconnected = refresh;
    refreshDisconnected.vpnConnected = false;

    const Names strictFull =
        kLoopbackAndDns +
        Names{"Allow App",       "Allow App Velmo Hosts",   "Allow VPN Route (OpenVPN)",
              "Allow VPN Route", "Allow OpenVPN Handshake", "Allow VPN Handshake",
              "Allow OpenVPN",   "Block All Outbound",      "Marker"};
    // Armed mode blocks the two blockable adapters and allows the VPN adapter and programs, with
    // no global block, so the defaults stay Allow.
    const Names armed = kLoopbackAndDns + Names{"Block Interface",
                                                "Block Interface 2",
                                                "Allow VPN (RemoteAccess)",
                                                "Allow VPN Interface",
                                                "Allow OpenVPN",
                                                "Allow OpenVPN Handshake",
                                                "Allow VPN Handshake",
                                                "Allow App",
                                                "Allow App Velmo Hosts",
                                                "Marker"};
    const Names armedLog = {
        "KS: block outbound on interface 'eth0' (e1000e)",
        "KS: block outbound on interface 'wlan0' (iwlwifi)",
        "KS: allow outbound on interface 'VelmoVPN-TAP' (TAP device)",
        "KS: Armed while connected (strict block deferred until VPN down)",
    };
    // Applying over strict or over armed leaves exactly the armed set, so each apply replaces
    // earlier rules. A refresh keeps the other rules and re-adds the two handshake rules after
    // Marker. A refresh while disconnected fails with code 1 and leaves the strict set untouched.
    // Two immediate blocks leave two copies of the global block, and disable removes both.
    const ModeScenario scenarios[] = {
        {"strict with everything",
         {},
         applying(full),
         strictFull,
         FirewallAction::Block,
         {"KS: VPN route exclusions added for 203.0.113.5,198.51.100.7",
          "KS: global outbound block rule added", "KS: Strict block enabled (VPN disconnected)"},
         0},
        {"strict with one address only",
         {},
         applying(minimal),
         kLoopbackAndDns + Names{"Allow VPN Route", "Allow VPN Handshake (UDP)",
                                 "Allow VPN Handshake (TCP)", "Block All Outbound", "Marker"},
         FirewallAction::Block,
         {"KS: VPN route exclusions added for 203.0.113.5", "KS: global outbound block rule added",
          "KS: Strict block enabled (VPN disconnected)"},
         0},
        {"strict with defaults",
         {},
         applying({}),
         kLoopbackAndDns + Names{"Block All Outbound", "Marker"},
         FirewallAction::Block,
         {"KS: global outbound block rule added", "KS: Strict block enabled (VPN disconnected)"},
         0},
        {"strict with an unresolvable host",
         {},
         applying(unresolvable),
         kLoopbackAndDns + Names{"Block All Outbound", "Marker"},
         FirewallAction::Block,
         {"KS: DNS resolve failed for host 'gone.velmo.test'",
          "KS: global outbound block rule added", "KS: Strict block enabled (VPN disconnected)"},
         0},
        {"armed while connected",
         {},
         applying(serverOptions(true)),
         armed,
         FirewallAction::Allow,
         armedLog,
         0},
        {"strict then armed",
         {applying(full)},
         applying(serverOptions(true)),
         armed,
         FirewallAction::Allow,
         armedLog,
         0},
        {"applied twice",
         {applying(serverOptions(true))},
         applying(serverOptions(true)),
         armed,
         FirewallAction::Allow,
         armedLog,
         0},
        {"handshake refresh",
         {applying(serverOptions(true))},
         applying(refresh),
         kLoopbackAndDns + Names{"Block Interface", "Block Interface 2", "Allow VPN (RemoteAccess)",
                                 "Allow VPN Interface", "Allow OpenVPN", "Allow App",
                                 "Allow App Velmo Hosts", "Marker", "Allow OpenVPN Handshake",
                                 "Allow VPN Handshake"},
         FirewallAction::Allow,
         {"KS: Handshake rules refreshed"},
         0},
        {"handshake refresh while disconnected",
         {applying(full)},
         applying(refreshDisconnected),
         strictFull,
         FirewallAction::Block,
         {"KS: HandshakeOnly requires vpnConnected"},
         1},
        {"immediate block",
         {},
         immediateBlock,
         {"Block All Outbound"},
         FirewallAction::Block,
         {"KS: global outbound block rule added", "KS: immediate strict block applied"},
         0},
        {"two immediate blocks",
         {immediateBlock},
         immediateBlock,
         {"Block All Outbound", "Block All Outbound"},
         FirewallAction::Block,
         {"KS: global outbound block rule added", "KS: immediate strict block applied"},
         0},
        {"disable after strict",
         {applying(full)},
         disable,
         {},
         FirewallAction::Allow,
         {"KS: Disable complete"},
         0},
        {"disable after two immediate blocks",
         {immediateBlock, immediateBlock},
         disable,
         {},
         FirewallAction::Allow,
         {"KS: Disable complete"},
         0},
    };
    // All scenarios run in one test body, relying on check() to give each one a new store file.
    for (const auto& scenario : scenarios)
        check(scenario);
}

TEST_F(KillSwitchModesTest, RulesCarryTheServerPortAndProgramsTheModesGiveThem)
{
    auto options = serverOptions(true);
    // The invalid entry is dropped with a log line, but the repeated server address is kept, as
    // the expectation below shows.
    options.handshakeIps = {kServer, "not-an-address", kServer};
    options.handshakePort = 443;
    std::string log;
    ASSERT_EQ(apply(options, &log), 0);
    EXPECT_EQ(lines(log)[0], "KS: handshake address 'not-an-address' dropped (not an IP address)");
    EXPECT_EQ(rule("Allow VPN Handshake").remoteAddresses, "203.0.113.5,203.0.113.5")
        << "the armed mode takes the addresses as given";
    EXPECT_EQ(rule("Allow OpenVPN Handshake").remotePorts, "443");
    EXPECT_EQ(rule("Allow OpenVPN Handshake").program, kOpenVpn);
    EXPECT_EQ(rule("Marker").description, "Velmo KS mode=connected");
    EXPECT_EQ(rule("Block Interface").interfaces, std::vector<std::string>{"eth0"});
    // An interface block rule carries a narrowed address list rather than any address.
    EXPECT_NE(rule("Block Interface").remoteAddresses, "*");

    // Re-applying while disconnected switches the marker to strict and the route rule to the
    // single server.
    ASSERT_EQ(apply(serverOptions(false)), 0);
    EXPECT_EQ(rule("Marker").description, "Velmo KS mode=strict");
    EXPECT_EQ(rule("Allow VPN Route").remoteAddresses, kServer);
}

TEST_F(KillSwitchModesTest, ApplyEnablesEveryProfileAndNothingTurnsThemOff)
{
    {
        // The policy is dropped at the end of this block, before the kill switch opens the store.
        auto policy = openPolicy();
        for (const auto profile : kFirewallProfiles)
            policy->setFirewallEnabled(profile, false);
    }
    auto refresh = serverOptions(true);
    refresh.handshakeOnly = true;
    ASSERT_EQ(apply(refresh), 0);
    // A handshake-only refresh leaves disabled profiles as they are; the full apply enables them
    // and disable leaves them on.
    EXPECT_FALSE(state().profile(FirewallProfile::Domain).enabled) << "a refresh leaves them";
    ASSERT_EQ(apply(serverOptions(false)), 0);
    ASSERT_EQ(DisableKillSwitch(platform(), nullptr), 0);
    for (const auto profile : kFirewallProfiles)
        EXPECT_TRUE(state().profile(profile).enabled);
}

TEST_F(KillSwitchModesTest, AStrictBlockThatDoesNotReadBackKeepsOnlyTheGlobalBlock)
{
    FirewallStoreFaults faults;
    // With Public refusing the default action, the readback after each strict attempt fails.
    faults.refuseDefaultOutboundAction = {FirewallProfile::Public};
    setFaults(faults);
    std::string log;
    EXPECT_EQ(apply(serverOptions(false), &log), 1);
    EXPECT_EQ(ruleNames(), Names{"Block All Outbound"});
    EXPECT_EQ(defaultAction(FirewallProfile::Domain), FirewallAction::Block);
    // The log shows two attempts, each adding the global block and failing the readback; only the
    // global block remains and Domain still blocks. The count of six pauses is fixed by this
    // failure path.
    EXPECT_EQ(pauses, 6);
    EXPECT_EQ(lines(log),
              (Names{"KS: VPN route exclusions added for 203.0.113.5",
                     "KS: global outbound block rule added",
                     "KS: DefaultOutboundAction is not Block on all profiles",
                     "KS: global outbound block rule added",
                     "KS: DefaultOutboundAction is not Block on all profiles",
                     "KS: Strict enable failed - outbound kept blocked; run disable to restore"}));
}

TEST_F(KillSwitchModesTest, AnImmediateBlockSaysAppliedOnlyWhenRuleAndDefaultsTook)
{
    struct Case {
        const char* name;
        FirewallStoreFaults faults;
        Names log;
    };
    FirewallStoreFaults refusedDefault;
    refusedDefault.refuseDefaultOutboundAction = {FirewallProfile::Domain};
    FirewallStoreFaults refusedRule;
    refusedRule.refuseAdd = {full("Block All Outbound")};
    // The refused add is matched by the full prefixed name, so the failure is logged and the block
    // reported as skipped.
    const Case cases[] = {
        {"default refused",
         refusedDefault,
         {"KS: global outbound block rule added",
          "KS: DefaultOutboundAction is not Block on all profiles",
          "KS: immediate strict block failed"}},
        {"rule refused",
         refusedRule,
         {"KS: failed to add firewall rule", "KS: global outbound block rule skipped",
          "KS: immediate strict block failed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one store; each replaces the faults and needs no setup rules.
        setFaults(c.faults);
        std::string log;
        EXPECT_FALSE(ApplyImmediateBlock(platform(), &log));
        EXPECT_EQ(lines(log), c.log);
    }
}

TEST_F(KillSwitchModesTest, DisableFailsWhileAnyKillSwitchRuleOrBlockingDefaultRemains)
{
    struct Case {
        const char* name;
        FirewallStoreFaults faults;
        Names log;
    };
    FirewallStoreFaults stuckRule;
    stuckRule.refuseRemove = {full("Marker")};
    FirewallStoreFaults stuckDefault;
    stuckDefault.refuseDefaultOutboundAction = {FirewallProfile::Private};
    FirewallStoreFaults unlisted;
    // Failing to list rules counts as rules remaining, and an unreadable default counts as not
    // Allow.
    unlisted.listRules = true;
    FirewallStoreFaults unreadable;
    unreadable.failDefaultOutboundRead = {FirewallProfile::Public};
    const Case cases[] = {
        {"a rule stays", stuckRule, {"KS: Disable incomplete - kill-switch rules remain"}},
        {"a default stays",
         stuckDefault,
         {"KS: Disable incomplete - DefaultOutboundAction is not Allow on all profiles"}},
        {"rules cannot be listed", unlisted, {"KS: Disable incomplete - kill-switch rules remain"}},
        {"a default cannot be read",
         unreadable,
         {"KS: Disable incomplete - DefaultOutboundAction is not Allow on all profiles"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setFaults({});
        // Each case first re-applies strict with faults cleared, then injects one fault before
        // disabling.
        ASSERT_EQ(apply(serverOptions(false)), 0);
        setFaults(c.faults);
        std::string log;
        EXPECT_EQ(DisableKillSwitch(platform(), &log), 1);
        EXPECT_EQ(lines(log), c.log);
    }
    // With faults cleared the same store disables cleanly, so the faults alone caused the
    // failures.
    setFaults({});
    EXPECT_EQ(DisableKillSwitch(platform(), nullptr), 0);
}

TEST_F(KillSwitchModesTest, OperationsThatCannotOpenTheFirewallFailWithTheirOwnLines)
{
    struct Case {
        const char* name;
        Operation run;
        Names startLog;
        Names openLog;
    };
    auto strictDisconnect = [](const KillSwitchPlatform& platform, std::string* log) {
        return PrepareStrictDisconnect(platform, log);
    };
    auto reconnect = [](const KillSwitchPlatform& platform, std::string* log) {
        return PrepareReconnect(platform, serverOptions(false), log);
    };
    // Immediate block and disable log nothing on either failure, while the other operations log
    // the step that failed.
    const Case cases[] = {
        {"apply",
         applying(serverOptions(false)),
         {"KS: COM init failed"},
         {"KS: failed to open Windows Firewall policy"}},
        {"prepare reconnect",
         reconnect,
         {"KS: COM init failed"},
         {"KS: failed to open Windows Firewall policy"}},
        {"prepare strict disconnect",
         strictDisconnect,
         {"KS: COM init failed"},
         {"KS: failed to open Windows Firewall policy"}},
        {"immediate block", immediateBlock, {}, {}},
        {"disable", disable, {}, {}},
    };
    for (const bool startFails : {true, false}) {
        FirewallStoreFaults faults;
        (startFails ? faults.start : faults.open) = true;
        setFaults(faults);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (startFails ? ", start" : ", open"));
            std::string log;
            EXPECT_EQ(c.run(platform(), &log), 1);
            EXPECT_EQ(lines(log), startFails ? c.startLog : c.openLog);
        }
        // Both queries report false when the store cannot be opened.
        EXPECT_FALSE(QueryKillSwitchActive(platform()));
        EXPECT_FALSE(QueryStrictBlockActive(platform()));
    }
    setFaults({});
    // No operation got far enough to add a rule.
    EXPECT_TRUE(state().rules.empty());
}

TEST_F(KillSwitchModesTest, QueriesReadTheMarkerAndTheStrictBlock)
{
    struct Case {
        const char* name;
        std::vector<Operation> steps;
        bool active;
        bool strict;
    };
    // Sets Block on every profile outside the kill switch, so strict is reported from the defaults
    // even in armed mode.
    auto blockDefaults = [this](const KillSwitchPlatform&, std::string*) {
        SetDefaultOutboundAction(*openPolicy(), FirewallAction::Block);
        return 0;
    };
    auto allowOnPublic = [this](const KillSwitchPlatform&, std::string*) {
        openPolicy()->setDefaultOutboundAction(FirewallProfile::Public, FirewallAction::Allow);
        return 0;
    };
    // Active follows the marker rule and strict follows the defaults: an immediate block adds no
    // marker, so it is inactive yet strict, and one profile allowing is enough to stop strict.
    const Case cases[] = {
        {"disabled", {}, false, false},
        {"strict", {applying(serverOptions(false))}, true, true},
        {"strict with one profile allowing",
         {applying(serverOptions(false)), allowOnPublic},
         true,
         false},
        {"armed", {applying(serverOptions(true))}, true, false},
        {"armed with blocking defaults set otherwise",
         {applying(serverOptions(true)), blockDefaults},
         true,
         true},
        {"immediate block on a disabled firewall", {immediateBlock}, false, true},
        {"strict then disabled", {applying(serverOptions(false)), disable}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_shared<FirewallStore>(folder / (std::string(c.name) + ".json"));
        for (const auto& step : c.steps)
            step(platform(), nullptr);
        EXPECT_EQ(QueryKillSwitchActive(platform()), c.active);
        EXPECT_EQ(QueryStrictBlockActive(platform()), c.strict);
    }
    FirewallStoreFaults faults;
    // A failed rule lookup counts as no marker rather than as an error.
    faults.findRule = true;
    setFaults(faults);
    EXPECT_FALSE(QueryKillSwitchActive(platform())) << "a failed lookup finds no marker";
}

TEST_F(KillSwitchModesTest, TheFormsWithoutAPlatformUseTheStoreTheSettingNames)
{
    const auto path = folder / "shared" / "firewall.json";
    // Overwrites any existing value; it is unset at the end so later tests use the default path.
    ASSERT_EQ(setenv(kFirewallStoreVariable, path.c_str(), 1), 0);
    EXPECT_EQ(DefaultFirewallStorePath(), path);
    std::string log;
    EXPECT_TRUE(ApplyImmediateBlock(&log));
    EXPECT_FALSE(QueryKillSwitchActive());
    EXPECT_TRUE(QueryStrictBlockActive());
    EXPECT_EQ(FirewallStore(path).state().rules.size(), 1u);
    EXPECT_EQ(DisableKillSwitch(&log), 0);
    EXPECT_EQ(PrepareStrictDisconnect(&log), 0);
    EXPECT_EQ(ApplyKillSwitch(KillSwitchOptions{}, &log), 0);
    // Default options carry no server address, so preparing a reconnect fails while a plain apply
    // succeeds.
    EXPECT_EQ(PrepareReconnect(KillSwitchOptions{}, &log), 1) << "no server address";
    unsetenv(kFirewallStoreVariable);
    EXPECT_NE(DefaultFirewallStorePath(), path);
    // Without the variable the default path differs but keeps the same file name.
    EXPECT_EQ(DefaultFirewallStorePath().filename(), "firewall.json");
}

} // namespace
} // namespace velmo::killswitch
