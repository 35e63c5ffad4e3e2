/*
 * Tests the TAP health monitor and the TAP recovery against a real device from the test bed,
 * removing the device or taking it down with ip commands. The fixture sets up an adapter service
 * and checks that the adapter is ready. It then builds a monitor whose hooks log to m_journal and
 * m_errors. Corruption handling goes to the fixture's real recovery, so a removed adapter is
 * actually recreated. Health ticks are an hour apart, so only device events and explicit
 * checkHealth calls run.
 */
#include "core/services/vpn/openvpn/local_open_vpn_tap_monitor.h"
#include "core/services/vpn/openvpn/local_open_vpn_tap_recovery.h"
#include "core/services/vpn/tap/tap_adapter_global_state.h"
#include "core/services/vpn/tap/tap_adapter_service.h"
#include "core/services/vpn/tap/tap_device_test_bed.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// Builds the setup for both the fixture's service and every service the recovery creates; the
// runner is empty unless a test supplies one.
TapAdapterServiceSetup quickSetup(TapCommandRunner runner = {})
{
    TapAdapterServiceSetup setup;
    setup.runner = std::move(runner);
    setup.commandTimings = {10s, 0ms, 0ms, 0ms};
    return setup;
}

// A connected engine whose operations are recorded, over a registered adapter service and the
// engine's real recovery. Health ticks are an hour apart: only events and direct checks run.
class TapHealthMonitorTest : public test::TapDeviceTestBed {
protected:
    void SetUp() override
    {
        TapDeviceTestBed::SetUp();
        // When the test bed skips the test, SetUp returns before touching the adapter service.
        if (IsSkipped())
            return;
        runTask(m_service.initialize());
        // Setup fails unless the adapter is ready, so each test starts with the device present.
        ASSERT_TRUE(runTask(m_service.ensureAdapterReady()).success);
    }

    void TearDown() override
    {
        // The monitor is destroyed first because its hooks capture this. The manual-reinstall flag
        // lives on a global singleton, so it is cleared here to keep it from leaking into the next
        // test.
        m_monitor.reset();
        TapAdapterGlobalState::instance().setManualReinstallationInProgress(false);
        TapDeviceTestBed::TearDown();
    }

    LocalOpenVpnTapRecovery::Hooks recoveryHooks()
    {
        return {[this](const QString& error) { m_errors << error; },
                [this] { return m_switching; }};
    }

    // Each call replaces m_monitor. Passing false makes the service provider return nullptr; the
    // tests using it expect no recovery.
    LocalOpenVpnTapMonitor& monitor(bool withRegisteredService = true)
    {
        LocalOpenVpnTapMonitor::Hooks hooks;
        hooks.currentState = [this] { return m_state; };
        hooks.isServerSwitchInProgress = [this] { return m_switching; };
        hooks.updateState = [this](const QString& state) {
            m_state = state;
            m_journal << "state " + state;
        };
        hooks.forceDisconnect = [this]() -> QCoro::Task<void> {
            m_journal << "force disconnect";
            m_state = "disconnected";
            co_return;
        };
        hooks.emitError = [this](const QString& error) { m_errors << error; };
        hooks.handleCorruption = [this](const QString& reason) -> QCoro::Task<void> {
            m_journal << "recover: " + reason;
            co_await m_recovery.handleCorruption(reason);
            m_journal << "recovered";
        };
        m_monitor = std::make_unique<LocalOpenVpnTapMonitor>(
            std::move(hooks), LocalOpenVpnTapMonitor::Timings{1h},
            [this, withRegisteredService]() -> TapAdapterService* {
                return withRegisteredService ? &m_service : nullptr;
            });
        return *m_monitor;
    }

    TapAdapterService m_service{quickSetup()};
    LocalOpenVpnTapRecovery m_recovery{
        recoveryHooks(), [] { return std::make_unique<TapAdapterService>(quickSetup()); }};
    std::unique_ptr<LocalOpenVpnTapMonitor> m_monitor;
    QString m_state = "connected";
    bool m_switching = false;
    QStringList m_journal;
    QStringList m_errors;
};

// startHealthMonitoring is called twice, yet the journal shows a single disconnect and recovery,
// so a repeated start adds no second reaction. After recovery, both monitoring and event watching
// have stopped.
TEST_F(TapHealthMonitorTest, RemovalWhileConnectedDisconnectsReportsAndRecreates)
{
    LocalOpenVpnTapMonitor& watch = monitor();
    watch.startHealthMonitoring();
    watch.startHealthMonitoring();
    ASSERT_TRUE(test::waitUntil([&] { return watch.isWatchingEvents(); }));

    ASSERT_EQ(ip({"tuntap", "del", "dev", ours(), "mode", "tun"}), 0);
    ASSERT_TRUE(test::waitUntil([&] { return m_journal.contains("recovered"); }));

    EXPECT_EQ(m_journal, (QStringList{"force disconnect", "state error",
                                      "recover: TAP adapter was removed during active connection",
                                      "recovered"}));
    EXPECT_EQ(m_errors, QStringList{LocalOpenVpnTapMonitor::removedText()});
    EXPECT_TRUE(exists(ours()));
    EXPECT_FALSE(watch.isMonitoring());
    EXPECT_FALSE(watch.isWatchingEvents());
}

TEST_F(TapHealthMonitorTest, DeviceFoundDownIsReportedWithoutRecovery)
{
    LocalOpenVpnTapMonitor& watch = monitor(false);
    watch.startHealthMonitoring();
    ASSERT_EQ(ip({"link", "set", "dev", ours(), "down"}), 0);

    // With no registered service, a device found down leads only to a disconnect, the error state
    // and the disabled message.
    runTask(watch.checkHealth());
    EXPECT_EQ(m_journal, (QStringList{"force disconnect", "state error"}));
    EXPECT_EQ(m_errors, QStringList{LocalOpenVpnTapMonitor::disabledText()});
    EXPECT_FALSE(watch.isMonitoring());
}

// The device is gone, yet each of four cases makes checkHealth do nothing: a server switch, a
// manual reinstall, the disconnected state, and stopped monitoring.
TEST_F(TapHealthMonitorTest, StaysQuietUnlessConnectedAndUndisturbed)
{
    LocalOpenVpnTapMonitor& watch = monitor(false);
    watch.startHealthMonitoring();
    ASSERT_EQ(ip({"tuntap", "del", "dev", ours(), "mode", "tun"}), 0);

    m_switching = true;
    runTask(watch.checkHealth());
    m_switching = false;
    TapAdapterGlobalState::instance().setManualReinstallationInProgress(true);
    runTask(watch.checkHealth());
    TapAdapterGlobalState::instance().setManualReinstallationInProgress(false);
    m_state = "disconnected";
    runTask(watch.checkHealth());
    watch.stopHealthMonitoring();
    m_state = "connected";
    runTask(watch.checkHealth());

    test::drainEvents();
    EXPECT_TRUE(m_journal.isEmpty()) << m_journal.join(", ").toStdString();
    EXPECT_TRUE(m_errors.isEmpty());
}

// A service without privileges makes recovery report that elevation is required and leave the
// device absent. Later, the automatic-recovery flag makes the fixture's recovery do nothing at
// all.
TEST_F(TapHealthMonitorTest, RecoveryWithoutPrivilegesAsksForThem)
{
    ASSERT_EQ(ip({"tuntap", "del", "dev", ours(), "mode", "tun"}), 0);
    LocalOpenVpnTapRecovery recovery(recoveryHooks(), [this] {
        return std::make_unique<TapAdapterService>(quickSetup(withoutPrivileges()));
    });
    runTask(recovery.handleCorruption("Cannot open TUN/TAP dev"));
    EXPECT_EQ(m_errors, QStringList{LocalOpenVpnTapRecovery::elevationRequiredText()});
    EXPECT_FALSE(exists(ours()));

    m_errors.clear();
    TapAdapterGlobalState::instance().setAutomaticRecoveryInProgress(true);
    runTask(m_recovery.handleCorruption("again"));
    TapAdapterGlobalState::instance().setAutomaticRecoveryInProgress(false);
    EXPECT_TRUE(m_errors.isEmpty());
    EXPECT_FALSE(exists(ours()));
}

} // namespace
} // namespace velmo
