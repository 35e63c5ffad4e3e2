/*
 * Runs TapAdapterInstaller::ensureAdapterExists over a fake probe and a fake creation callback
 * that share a device-present flag. It checks creation, reuse, refusal and the two process-wide
 * flags. The probe counts its calls and can make the device appear on a chosen call, which stands
 * in for a concurrent recovery finishing the job.
 */
#include "core/services/vpn/tap/tap_adapter_global_state.h"
#include "core/services/vpn/tap/tap_adapter_installer.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QScopeGuard>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// A probe and a creation over a device that exists or not, recording the creations.
class TapAdapterInstallerTest : public testing::Test {
protected:
    // Clears both flags even when a test leaves one set on purpose, as the concurrent-recovery
    // test does, because the state instance outlives each test.
    void TearDown() override
    {
        TapAdapterGlobalState::instance().setAutomaticRecoveryInProgress(false);
        TapAdapterGlobalState::instance().setManualReinstallationInProgress(false);
    }

    // Every duration in the default timings is zero, so tests finish without real waits; only
    // ProbesTheNewDeviceAtOnce uses the shipped timings.
    QCoro::Task<InstallationResult> ensure(TapAdapterInstallerTimings timings = {5, 0ms, 0ms, 0ms,
                                                                                 3, 0ms})
    {
        return TapAdapterInstaller::ensureAdapterExists(
            [this]() -> QCoro::Task<DriverStatus> {
                ++m_probes;
                // The default of -1 never equals the count, so the device appears only through
                // creation; 3 makes it appear on the third probe.
                if (m_probes == m_presentFromProbe)
                    m_present = true;
                DriverStatus status;
                status.hasTapAdapter = m_present;
                status.hasOpenVpn = true;
                status.isFullyInstalled = m_present;
                co_return status;
            },
            [this](QString name) -> QCoro::Task<TapResult> {
                m_created << name;
                // A refusal returns failure with the third field set and leaves the device absent.
                if (m_refuse)
                    co_return TapResult{false, "refused", true};
                // Creation marks the device present, so the next probe finds it.
                m_present = true;
                co_return TapResult{true, "TAP adapter operation completed successfully", false};
            },
            timings);
    }

    bool m_present = false;
    bool m_refuse = false;
    int m_probes = 0;
    int m_presentFromProbe = -1;
    QStringList m_created;
};

TEST_F(TapAdapterInstallerTest, CreatesOurDeviceWhenMissing)
{
    // The device is created under the name VelmoVPN-TAP.
    const InstallationResult result = runTask(ensure());
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, "TAP adapter operation completed successfully");
    EXPECT_EQ(m_created, QStringList{"VelmoVPN-TAP"});

    // The second run finds the device on its probe and creates nothing more.
    const InstallationResult again = runTask(ensure());
    EXPECT_EQ(again.message, "TAP adapter already exists and working");
    EXPECT_EQ(m_created.size(), 1);
    EXPECT_FALSE(TapAdapterGlobalState::instance().isAutomaticRecoveryInProgress());
}

// `ip` returns once the device is there: with the shipped settle the new device is probed at
// once, so a connect that makes it waits for nothing (Windows' three seconds cost every
// connect after a restart of the machine).
TEST_F(TapAdapterInstallerTest, ProbesTheNewDeviceAtOnce)
{
    // Shipped timings, with only the claim pause zeroed.
    TapAdapterInstallerTimings shipped;
    shipped.claimPause = 0ms;
    const Completer<InstallationResult> outcome = test::launch(ensure(shipped));
    // Zero timers fire on these passes; a settle of seconds would still be pending.
    for (int pass = 0; pass < 10 && !outcome.isCompleted(); ++pass)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    ASSERT_TRUE(outcome.isCompleted());
    EXPECT_TRUE(outcome.get().success);
    EXPECT_EQ(m_created, QStringList{"VelmoVPN-TAP"});
    // Two probes: one finds the device missing, one confirms the new device.
    EXPECT_EQ(m_probes, 2);
}

TEST_F(TapAdapterInstallerTest, RefusalIsPassedOnAndReleasesTheFlag)
{
    m_refuse = true;
    const InstallationResult result = runTask(ensure());
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "refused");
    EXPECT_FALSE(TapAdapterGlobalState::instance().isAutomaticRecoveryInProgress());
}

TEST_F(TapAdapterInstallerTest, WaitsForAConcurrentRecoveryWithoutCreating)
{
    // Another recovery is marked in progress, so the installer waits and probes instead of
    // creating.
    TapAdapterGlobalState::instance().setAutomaticRecoveryInProgress(true);
    m_presentFromProbe = 3;
    const InstallationResult result = runTask(ensure());
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, "TAP adapter is ready (completed by concurrent recovery)");
    EXPECT_TRUE(m_created.isEmpty());
    // The flag this run did not set stays set.
    EXPECT_TRUE(TapAdapterGlobalState::instance().isAutomaticRecoveryInProgress());

    m_presentFromProbe = -1;
    m_present = false;
    // With the device never appearing, the run gives up as deferred and still creates nothing.
    const InstallationResult deferred = runTask(ensure());
    EXPECT_FALSE(deferred.success);
    EXPECT_EQ(deferred.message,
              "TAP adapter operation deferred - automatic recovery currently in progress");
    EXPECT_TRUE(m_created.isEmpty());
}

TEST_F(TapAdapterInstallerTest, ManualReinstallKeepsItOut)
{
    TapAdapterGlobalState::instance().setManualReinstallationInProgress(true);
    const InstallationResult result = runTask(ensure());
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "TAP adapter operation skipped - manual reinstallation in progress");
    // The manual reinstall flag turns the run away before any probe.
    EXPECT_EQ(m_probes, 0);
}

} // namespace
} // namespace velmo
