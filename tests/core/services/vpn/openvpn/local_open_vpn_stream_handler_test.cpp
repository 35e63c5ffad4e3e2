/*
 * Tests how the stream handler turns each stdout or stderr line from the VPN process into an
 * ordered series of engine calls. A recording engine gives callbacks that each append one tag to a
 * shared list, so every case checks the full call order, not just the final state. Parameterised
 * suites pair one line with its expected list and show which rule wins when a line matches
 * several. Separate tests cover a TAP failure during a manual reinstall, an error that must wait
 * for an asynchronous clean-up, and a handler destroyed while that clean-up is suspended.
 */
#include "core/services/vpn/openvpn/local_open_vpn_stream_handler.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

// Every stop is expected to record a counter reset, then the disconnected state, then the
// clean-up, and only after that any error or recovery tag.
const QStringList kStopped{"reset", "state:disconnected", "cleanup"};
const QStringList kConnected{"state:connected", "tracking"};

// Appends the error after the stop sequence, so failedWith(kAuth) expects four events: reset,
// state:disconnected, cleanup and "error:" plus kAuth.
QStringList failedWith(const QString& error)
{
    return kStopped + QStringList{"error:" + error};
}

// These messages are compared exactly with EXPECT_EQ and are shared by both suites, so any change
// in their wording must be made here too.
const QString kAuth =
    "AUTH_FAILED: Authentication failed - please check your credentials and try again.";
const QString kTap = "TAP_ADAPTER_ERROR: TAP adapter is missing or unavailable. Please reinstall "
                     "the VPN client or check TAP adapter installation.";
const QString kInterface =
    "Network interface configuration failed. Please try running as administrator.";
const QString kNetwork = "Network connectivity issue detected";

// Everything the handler asked of the engine, in order.
class RecordingEngine {
public:
    // Each call builds a fresh callback set that captures this, so the engine must outlive the
    // handler. The coroutine callbacks finish at once, so clean-up and the health check complete
    // within runTask.
    LocalOpenVpnStreamCallbacks callbacks()
    {
        LocalOpenVpnStreamCallbacks c;
        c.updateState = [this](const QString& state) { events << "state:" + state; };
        c.resetUsageCounters = [this] { events << "reset"; };
        c.cleanUp = [this]() -> QCoro::Task<void> {
            events << "cleanup";
            co_return;
        };
        c.startUsageTracking = [this] { events << "tracking"; };
        c.emitError = [this](const QString& error) { events << "error:" + error; };
        c.handleTapCorruption = [this](const QString& line) { events << "recovery:" + line; };
        c.checkTapHealth = [this]() -> QCoro::Task<void> {
            events << "health";
            co_return;
        };
        // The health check is always allowed, which is why stderr TAP failures expect a "health"
        // tag before the stop.
        c.isTapHealthCheckAllowed = [] { return true; };
        // The flag is read when the callback is called, not when it is built, so a test may set it
        // before or after calling callbacks().
        c.isManualTapReinstallInProgress = [this] { return reinstalling; };
        return c;
    }

    QStringList events;
    bool reinstalling = false;
};

// The name becomes the gtest parameter name through caseName, so it may hold only letters, digits
// and underscores and must be unique within its suite.
struct LineCase {
    const char* name;
    QString line;
    QStringList expected;
};

std::string caseName(const testing::TestParamInfo<LineCase>& info)
{
    return info.param.name;
}

class StdoutRules : public testing::TestWithParam<LineCase> {};

// A new engine and handler for each case keep the recorded events limited to this one line.
TEST_P(StdoutRules, FirstMatchingRuleDecides)
{
    RecordingEngine engine;
    LocalOpenVpnStreamHandler handler(engine.callbacks());
    test::runTask(handler.handleStdout(GetParam().line));
    EXPECT_EQ(engine.events, GetParam().expected);
}

// The stdout cases show these rules. A TAP failure wins over completion and goes to recovery with
// the raw line and no error tag. AUTH_FAILED also wins over completion. A line saying a route
// exists produces no events, even when it also reports completion. A progress marker and a
// completion on one line produce both "connecting" and the connected events.
INSTANTIATE_TEST_SUITE_P(
    Cases, StdoutRules,
    testing::Values(
        LineCase{"tap_failure_goes_to_recovery_without_error", "TAP adapter is missing",
                 kStopped + QStringList{"recovery:TAP adapter is missing"}},
        LineCase{"tap_failure_beats_completion",
                 "Initialization Sequence Completed; Cannot open TUN/TAP dev /dev/net/tun",
                 kStopped + QStringList{"recovery:Initialization Sequence Completed; Cannot open "
                                        "TUN/TAP dev /dev/net/tun"}},
        LineCase{"auth_failure_beats_completion", "AUTH_FAILED Initialization Sequence Completed",
                 failedWith(kAuth)},
        LineCase{"existing_route_changes_nothing",
                 "Route addition via ipapi failed because route exists; Initialization Sequence "
                 "Completed",
                 {}},
        LineCase{"completed_with_errors_fails",
                 "Initialization Sequence Completed With Errors ( see faq )",
                 failedWith(kInterface)},
        LineCase{"linux_route_failure_fails", "ERROR: Linux route add command failed",
                 failedWith(kInterface)},
        LineCase{"progress_connects", "RESOLVE: resolving vpn.example", {"state:connecting"}},
        LineCase{"completion_connects", "Initialization Sequence Completed", kConnected},
        LineCase{"progress_and_completion",
                 "UDPv4 link remote ... Initialization Sequence Completed",
                 QStringList{"state:connecting"} + kConnected},
        LineCase{"other_lines_change_nothing", "TLS: Initial packet from [AF_INET]1.2.3.4", {}}),
    caseName);

class StderrRules : public testing::TestWithParam<LineCase> {};

TEST_P(StderrRules, FirstMatchingRuleDecides)
{
    RecordingEngine engine;
    LocalOpenVpnStreamHandler handler(engine.callbacks());
    test::runTask(handler.handleStderr(GetParam().line));
    EXPECT_EQ(engine.events, GetParam().expected);
}

// On stderr, completion wins over AUTH_FAILED, the reverse of stdout. TAP failures run the health
// check before stopping. A route that already exists and "Connection reset" produce no events. A
// host lookup failure with the RESOLVE: prefix gives a different message than the same text
// without the prefix.
INSTANTIATE_TEST_SUITE_P(
    Cases, StderrRules,
    testing::Values(
        LineCase{"completion_beats_failures", "Initialization Sequence Completed AUTH_FAILED",
                 kConnected},
        LineCase{"completed_with_errors_fails", "Initialization Sequence Completed With Errors",
                 failedWith(kInterface)},
        LineCase{"tap_failure_checks_health_and_fails", "Cannot ioctl TUNSETIFF tun",
                 QStringList{"health"} + failedWith(kTap)},
        LineCase{"security_policy_is_a_tap_failure", "Access denied by security policy",
                 QStringList{"health"} + failedWith(kTap)},
        LineCase{"auth_failure", "AUTH_FAILED,session expired", failedWith(kAuth)},
        LineCase{
            "resolve_prefix", "RESOLVE: Cannot resolve host address: vpn.example",
            failedWith("Cannot connect to VPN server. Please check your internet connection.")},
        LineCase{"refused", "Connection refused (code=111)",
                 failedWith("VPN server refused connection. Server may be down or overloaded.")},
        LineCase{"firewall", "Windows Firewall blocked",
                 failedWith("Connection blocked by firewall or security software. Please check "
                            "your firewall settings.")},
        LineCase{"antivirus_is_generic", "Antivirus software interference", failedWith(kNetwork)},
        LineCase{"linux_interface_failure", "Linux can't add IP to interface VelmoVPN-TAP",
                 failedWith(kInterface)},
        LineCase{"conflict", "DHCP assignment failed",
                 failedWith("Network configuration conflict detected. Please check your network "
                            "settings.")},
        LineCase{"timed_out", "Connection timed out", failedWith(kNetwork)},
        LineCase{"econnreset_fails", "read UDPv4: ECONNRESET", failedWith(kNetwork)},
        LineCase{"route_failure_fails", "ERROR: Linux route add command failed",
                 failedWith(kInterface)},
        LineCase{"existing_route_is_no_failure",
                 "NOTE: Linux route add command failed because route exists",
                 {}},
        LineCase{"connection_reset_is_noted", "Connection reset, restarting [0]", {}},
        LineCase{"tls", "TLS Error: TLS key negotiation failed to occur within 60 seconds",
                 failedWith("TLS connection failed - server may be unreachable")},
        LineCase{"port_generic", "UDP: Cannot bind to local port",
                 failedWith("Port binding error detected")},
        LineCase{"port_in_use", "TCP: Port already in use",
                 failedWith("VPN port is already in use. Please close other VPN applications and "
                            "try again.")},
        LineCase{"port_permission", "Permission denied (bind)",
                 failedWith("Insufficient permissions to bind port. Please run as administrator.")},
        LineCase{"port_protocol", "Protocol not supported",
                 failedWith("VPN protocol not supported. Please check your configuration.")},
        LineCase{"configuration", "Options error: Unrecognized option or missing parameter(s)",
                 failedWith("VPN configuration is invalid. Please contact support or reinstall "
                            "the application.")},
        LineCase{"cipher", "Cipher BF-CBC not supported",
                 failedWith("VPN configuration is invalid. Please contact support or reinstall "
                            "the application.")},
        LineCase{"dns_without_prefix", "Cannot resolve host address: vpn.example",
                 failedWith("DNS resolution failed - check internet connection")},
        LineCase{"anything_else", "Data Channel: cipher 'AES-256-GCM'", {}}),
    caseName);

// While a manual reinstall is in progress, a TAP failure still stops the connection but produces
// no health check, error or recovery tag.
TEST(LocalOpenVpnStreamHandler, TapFailureDuringAManualReinstallEndsSilently)
{
    RecordingEngine engine;
    engine.reinstalling = true;
    LocalOpenVpnStreamHandler handler(engine.callbacks());

    test::runTask(handler.handleStderr("Cannot open TUN/TAP dev /dev/net/tun"));

    EXPECT_EQ(engine.events, kStopped);
}

// The clean-up is replaced by one that stays suspended on a gate. After draining events, the stop
// sequence is recorded but the error is not and the task is still running. Completing the gate
// lets the error follow, which proves that the error is reported only after the clean-up.
TEST(LocalOpenVpnStreamHandler, ErrorWaitsForTheCleanUp)
{
    RecordingEngine engine;
    Completer<> cleanupGate;
    LocalOpenVpnStreamCallbacks callbacks = engine.callbacks();
    callbacks.cleanUp = [&]() -> QCoro::Task<void> {
        engine.events << "cleanup";
        co_await cleanupGate.wait();
    };
    LocalOpenVpnStreamHandler handler(std::move(callbacks));

    const Completer<> done = test::launch(handler.handleStderr("AUTH_FAILED"));
    test::drainEvents();
    EXPECT_EQ(engine.events, kStopped);
    EXPECT_FALSE(done.isCompleted());

    cleanupGate.complete();
    ASSERT_TRUE(test::waitUntil([&] { return done.isCompleted(); }));
    EXPECT_EQ(engine.events, failedWith(kAuth));
}

// The engine, and its handler with it, can be destroyed while a failure's clean-up runs.
TEST(LocalOpenVpnStreamHandler, AHandlerGoneDuringTheCleanUpReportsNothing)
{
    RecordingEngine engine;
    Completer<> cleanupGate;
    LocalOpenVpnStreamCallbacks callbacks = engine.callbacks();
    callbacks.cleanUp = [&]() -> QCoro::Task<void> {
        engine.events << "cleanup";
        co_await cleanupGate.wait();
    };
    // The handler is held on the heap so the test can destroy it while its task is suspended
    // inside the clean-up.
    auto handler = std::make_unique<LocalOpenVpnStreamHandler>(std::move(callbacks));

    const Completer<> done = test::launch(handler->handleStderr("AUTH_FAILED"));
    test::drainEvents();
    // The handler is destroyed while the clean-up is waiting. The expected list has no error tag,
    // so the resumed task must not report anything through the destroyed handler.
    handler.reset();
    cleanupGate.complete();
    ASSERT_TRUE(test::waitUntil([&] { return done.isCompleted(); }));
    EXPECT_EQ(engine.events, kStopped);
}

} // namespace
} // namespace velmo
