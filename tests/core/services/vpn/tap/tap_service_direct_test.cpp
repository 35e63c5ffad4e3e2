/*
 * Tests TapServiceDirect, the layer that runs `ip`. Pure checks come first: how one run's exit
 * code, standard error and arguments become a TapResult, and how `ip`'s JSON link listing becomes
 * TapAdapter values. Then, in the scratch namespace of TapDeviceTestBed, it creates, verifies and
 * deletes our device, with TapDeviceTracking hooks recording each change. It also checks that
 * concurrent ensures create once, that other tun devices are listed but refused, and that a run
 * without privileges asks for elevation. Each namespace test initializes its TapServiceDirect
 * before use; an uninitialized one runs nothing.
 */
#include "core/services/vpn/tap/tap_adapter_global_state.h"
#include "core/services/vpn/tap/tap_device_tracking.h"
#include "core/services/vpn/tap/tap_service_direct.h"
#include "support/run_task.h"
#include "tap_device_test_bed.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// One row of the table: name becomes the test's suffix, exitCode and standardError describe the
// finished `ip` run, and the last three fields are the expected TapResult.
struct ExitCase {
    const char* name;
    int exitCode;
    const char* standardError;
    QStringList arguments;
    bool success;
    QString message;
    bool needsElevation;
};

class TapCommandResultTest : public testing::TestWithParam<ExitCase> {};

TEST_P(TapCommandResultTest, MapsTheRunOfIp)
{
    const ExitCase& c = GetParam();
    // Standard output is left empty; only the exit code, standard error and arguments decide the
    // mapping.
    const TapResult result =
        TapServiceDirect::resultOf({c.exitCode, {}, QByteArray(c.standardError)}, c.arguments);
    EXPECT_EQ(result.success, c.success);
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(result.needsElevation, c.needsElevation);
}

// Argument lists for our device: with no error text, the message depends on whether the run was an
// add or a del.
const QStringList kAdd{"tuntap", "add", "dev", "VelmoVPN-TAP", "mode", "tun"};
const QStringList kDel{"tuntap", "del", "dev", "VelmoVPN-TAP", "mode", "tun"};

// Both the ioctl and the netlink form of "Operation not permitted" map to the elevation message,
// whatever the exit code. Any other error text is trimmed of surrounding spaces and newline and
// used as the message. Code -1, meaning the program did not run, and unknown codes such as 3 get
// fixed wording.
INSTANTIATE_TEST_SUITE_P(
    Exits, TapCommandResultTest,
    testing::Values(
        ExitCase{"Success", 0, "", kAdd, true, "TAP adapter operation completed successfully",
                 false},
        ExitCase{"NotPermitted", 1, "ioctl(TUNSETIFF): Operation not permitted\n", kAdd, false,
                 TapServiceDirect::elevationRequiredMessage(), true},
        ExitCase{"NetlinkNotPermitted", 2, "RTNETLINK answers: Operation not permitted", kDel,
                 false, TapServiceDirect::elevationRequiredMessage(), true},
        ExitCase{"ErrorText", 1, "  ioctl(TUNSETIFF): Device or resource busy \n", kAdd, false,
                 "ioctl(TUNSETIFF): Device or resource busy", false},
        ExitCase{"SilentDelete", 1, "", kDel, false,
                 "Adapter deletion failed - adapter may have already been removed or does not "
                 "exist",
                 false},
        ExitCase{"SilentCreate", 1, "", kAdd, false,
                 "TAP operation failed - adapter may not exist or access denied", false},
        ExitCase{"NotRun", -1, "", kAdd, false,
                 "TAP operation failed - this may be normal during cleanup operations", false},
        ExitCase{"OtherCode", 3, "", kAdd, false, "TAP operation failed with exit code 3", false}),
    [](const testing::TestParamInfo<ExitCase>& exit) { return exit.param.name; });

TEST(TapAdapterListingTest, ReadsTunDevicesWithTheirAdministrativeState)
{
    // Entries need an ifindex, which becomes interfaceGuid as a string ("7"). The one without it
    // and the bare number 12 are dropped, leaving 2. isUp follows the "UP" flag: the second entry
    // lacks it, so it is down.
    const QByteArray output = R"([
        {"ifindex":7,"ifname":"VelmoVPN-TAP","flags":["POINTOPOINT","NOARP","UP","LOWER_UP"]},
        {"ifindex":9,"ifname":"othervpn0","flags":["NO-CARRIER","POINTOPOINT","NOARP"]},
        {"ifname":"no-index"}, 12])";
    const QList<TapAdapter> adapters = TapServiceDirect::parseAdapterListing(output);
    ASSERT_EQ(adapters.size(), 2);
    EXPECT_EQ(adapters[0].name, "VelmoVPN-TAP");
    EXPECT_EQ(adapters[0].interfaceGuid, "7");
    EXPECT_TRUE(adapters[0].isUp);
    EXPECT_EQ(adapters[1].name, "othervpn0");
    EXPECT_FALSE(adapters[1].isUp);

    // Empty input, truncated JSON and a single object instead of an array all give an empty list
    // rather than an error.
    EXPECT_TRUE(TapServiceDirect::parseAdapterListing("").isEmpty());
    EXPECT_TRUE(TapServiceDirect::parseAdapterListing("[{\"ifindex\":").isEmpty());
    EXPECT_TRUE(
        TapServiceDirect::parseAdapterListing("{\"ifindex\":1,\"ifname\":\"x\"}").isEmpty());
}

TEST(TapServiceDirectTest, WithoutIpNothingIsMadeOrRemoved)
{
    int runs = 0;
    // The runner counts calls; it would fail if run, but it must never be reached.
    TapServiceDirect commands([&runs](const QString&, const QStringList&) {
        ++runs;
        return runProgramForOutput("/nonexistent", {}, 1s);
    });
    // The instance is never initialized, so createAdapter answers at once with the uninitialized
    // message.
    const TapResult created = runTask(commands.createAdapter(TapServiceDirect::adapterName()));
    EXPECT_FALSE(created.success);
    EXPECT_EQ(created.message, "TAP service not initialized");
    EXPECT_FALSE(created.needsElevation);
    // Zero runs shows the refusal came before any command was attempted.
    EXPECT_EQ(runs, 0);
}

class TapServiceDirectNamespaceTest : public test::TapDeviceTestBed {
protected:
    void SetUp() override
    {
        TapDeviceTestBed::SetUp();
        if (IsSkipped())
            return;
        // Records each device the service reports creating and removes it again on deletion, so
        // the tests can check the tracking hooks fire.
        TapDeviceTracking::install(
            {[this](const QString& device) { m_tracked << device; },
             [this](const QString& device) { m_tracked.removeAll(device); }});
        runTask(m_commands.initialize());
        // Without a successful initialize every command would be refused, as the test above shows.
        ASSERT_TRUE(m_commands.isInitialized());
    }

    void TearDown() override
    {
        // The hooks capture this, so they are cleared before the fixture is destroyed.
        TapDeviceTracking::install({});
        TapDeviceTestBed::TearDown();
    }

    static TapServiceDirectTimings quick() { return {10s, 0ms, 0ms, 0ms}; }

    // Built with an empty runner, unlike the tests that pass their own.
    TapServiceDirect m_commands{{}, quick()};
    QStringList m_tracked;
};

TEST_F(TapServiceDirectNamespaceTest, CreatesVerifiesAndDeletesOurDevice)
{
    // Verifying a device that does not exist is not an error; the status message says so.
    EXPECT_EQ(runTask(m_commands.verifyAdapter(ours())).message, "Adapter not found");

    const TapResult created = runTask(m_commands.createAdapter(ours()));
    EXPECT_TRUE(created.success) << created.message.toStdString();
    EXPECT_TRUE(exists(ours()));
    EXPECT_EQ(m_tracked, QStringList{ours()});
    const TapAdapterStatus status = runTask(m_commands.verifyAdapter(ours()));
    EXPECT_TRUE(status.exists);
    // A freshly created device comes back as enabled, so creation also brings the link up.
    EXPECT_TRUE(status.enabled);
    EXPECT_EQ(status.message, "Adapter found and enabled");

    ASSERT_EQ(ip({"link", "set", "dev", ours(), "down"}), 0);
    // An outside link down is seen: verify reports disabled for a device that still exists.
    EXPECT_EQ(runTask(m_commands.verifyAdapter(ours())).message, "Adapter found and disabled");

    const TapResult deleted = runTask(m_commands.deleteAdapter(ours()));
    EXPECT_TRUE(deleted.success) << deleted.message.toStdString();
    EXPECT_FALSE(exists(ours()));
    EXPECT_TRUE(m_tracked.isEmpty());

    // A second delete counts as success, with a message that the device was already gone.
    const TapResult again = runTask(m_commands.deleteAdapter(ours()));
    EXPECT_TRUE(again.success);
    EXPECT_EQ(again.message, "Adapter \"VelmoVPN-TAP\" was already removed or does not exist");
}

TEST_F(TapServiceDirectNamespaceTest, EnsureCreatesAMissingDeviceAndReportsAPresentOne)
{
    const TapResult first = runTask(m_commands.ensureAdapterReady());
    EXPECT_TRUE(first.success);
    EXPECT_EQ(first.message, "TAP adapter created and verified successfully");
    EXPECT_TRUE(exists(ours()));

    ASSERT_EQ(ip({"link", "set", "dev", ours(), "down"}), 0);
    // A present device is reported ready even after being set down, and ensure still succeeds.
    const TapResult second = runTask(m_commands.ensureAdapterReady());
    EXPECT_TRUE(second.success);
    EXPECT_EQ(second.message, "TAP adapter is ready for use");
    // The shared recovery flag is released once ensure finishes.
    EXPECT_FALSE(TapAdapterGlobalState::instance().isAutomaticRecoveryInProgress());
}

TEST_F(TapServiceDirectNamespaceTest, ConcurrentEnsuresCreateOnce)
{
    // The first creation is held until the second caller has given up waiting for it.
    Completer<void> gate;
    int creations = 0;
    TapServiceDirect held(
        [&](const QString& program, const QStringList& arguments) -> QCoro::Task<ProgramOutput> {
            // Only the creating run is held; list and verify runs pass straight through to `ip`.
            if (arguments.mid(0, 2) == QStringList{"tuntap", "add"}) {
                ++creations;
                co_await gate.wait();
            }
            co_return co_await runProgramForOutput(program, arguments, 10s);
        },
        quick());
    runTask(held.initialize());

    auto first = test::launch(held.ensureAdapterReady());
    // Waits until the first ensure is parked inside its add, holding the shared recovery flag.
    ASSERT_TRUE(test::waitUntil([&] { return creations == 1; }));
    // While the flag is held, a second ensure returns at once as skipped instead of creating or
    // waiting.
    const TapResult second = runTask(held.ensureAdapterReady());
    EXPECT_FALSE(second.success);
    EXPECT_EQ(second.message,
              "TAP adapter operation skipped - another automatic recovery still in progress");

    gate.complete();
    ASSERT_TRUE(test::waitUntil([&] { return first.isCompleted(); }));
    EXPECT_TRUE(first.get().success);
    // One add in total: the skipped caller never reached the runner's creation branch.
    EXPECT_EQ(creations, 1);
    EXPECT_TRUE(exists(ours()));
    EXPECT_FALSE(TapAdapterGlobalState::instance().isAutomaticRecoveryInProgress());
}

TEST_F(TapServiceDirectNamespaceTest, ForeignTunDevicesAreListedButNeverTouched)
{
    ASSERT_EQ(ip({"tuntap", "add", "dev", foreign(), "mode", "tun"}), 0);

    // The listing includes every tun device, not only ours, so the foreign one shows up alone.
    const QList<TapAdapter> listed = runTask(m_commands.listAdapters());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].name, foreign());

    const TapResult deleted = runTask(m_commands.deleteAdapter(foreign()));
    EXPECT_FALSE(deleted.success);
    EXPECT_EQ(deleted.message, "Adapter \"othervpn0\" is not managed by VelmoVPN and was left "
                               "untouched");
    // Creation is refused for a name other than ours, and no device appears.
    EXPECT_FALSE(runTask(m_commands.createAdapter("velmo1")).success);
    EXPECT_FALSE(exists("velmo1"));

    EXPECT_TRUE(runTask(m_commands.ensureAdapterReady()).success);
    EXPECT_TRUE(runTask(m_commands.deleteAdapter(ours())).success);
    // Ensuring and deleting our device leave the foreign one in place.
    EXPECT_TRUE(exists(foreign()));
}

TEST_F(TapServiceDirectNamespaceTest, RefusalForWantOfPrivilegesNeedsElevation)
{
    // Runs every `ip` command as an unprivileged user, so creation fails on permissions.
    TapServiceDirect unprivileged(withoutPrivileges(), quick());
    runTask(unprivileged.initialize());

    const TapResult created = runTask(unprivileged.ensureAdapterReady());
    EXPECT_FALSE(created.success);
    EXPECT_EQ(created.message, TapServiceDirect::elevationRequiredMessage());
    EXPECT_TRUE(created.needsElevation);
    EXPECT_FALSE(exists(ours()));
    // The recovery flag is released on the failure path as well.
    EXPECT_FALSE(TapAdapterGlobalState::instance().isAutomaticRecoveryInProgress());
}

} // namespace
} // namespace velmo
