/*
 * Tests the adapter service first on its own lifecycle, then inside the scratch network namespace
 * of TapDeviceTestBed. There it checks the service's status, its creation and reinstall of our tun
 * device, its link watcher, and the coordinator built over it. Every service comes from
 * quickSetup, whose fixed OpenVPN path makes status report OpenVPN as present without one
 * installed. The namespace tests set foreign() beside ours() to show that only the device named by
 * ours() is counted, reported or recreated.
 */
#include "core/exceptions/app_exceptions.h"
#include "core/services/vpn/tap/tap_adapter_coordinator.h"
#include "core/services/vpn/tap/tap_adapter_service.h"
#include "support/run_task.h"
#include "tap_device_test_bed.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// Builds a service setup with most durations at zero, so the tests spend no time in waits. An
// empty runner is passed through as given; withoutPrivileges() can be passed here instead.
TapAdapterServiceSetup quickSetup(TapCommandRunner runner = {})
{
    TapAdapterServiceSetup setup;
    setup.runner = std::move(runner);
    setup.commandTimings = {10s, 0ms, 0ms, 0ms};
    setup.installerTimings = {5, 0ms, 0ms, 0ms, 3, 0ms};
    setup.reinstallerTimings = {0ms, 10, 0ms, 0ms, 0ms};
    // A fixed path means hasOpenVpn comes out true whether or not the host has the binary.
    setup.findOpenVpn = [] { return std::optional<QString>("/usr/sbin/openvpn"); };
    return setup;
}

TEST(TapAdapterServiceTest, NeedsInitialisationWhichHappensOnce)
{
    TapAdapterService service(quickSetup());
    // Before initialize, a status query throws instead of returning a DriverStatus.
    EXPECT_THROW(runTask(service.checkDriverStatus()), ServiceException);
    EXPECT_EQ(service.metadata()->name, "TapAdapterService");
    EXPECT_EQ(service.metadata()->priority, ServicePriority::high);

    runTask(service.initialize());
    // A second initialize is accepted and leaves the state at initialized.
    runTask(service.initialize());
    EXPECT_EQ(service.metadata()->state, ServiceState::initialized);

    runTask(service.dispose());
    EXPECT_EQ(service.metadata()->state, ServiceState::disposed);
    // Once disposed, monitoring refuses to start and reports it with false rather than throwing.
    EXPECT_FALSE(runTask(service.startWmiMonitoring()));
}

class TapAdapterServiceNamespaceTest : public test::TapDeviceTestBed {
protected:
    void SetUp() override
    {
        TapDeviceTestBed::SetUp();
        // A skipped test must not initialize, because the thread never entered a scratch namespace
        // and the service would act on the host.
        if (!IsSkipped())
            runTask(m_service.initialize());
    }

    // Built with the fixture, before SetUp enters the namespace; only initialize runs inside it.
    TapAdapterService m_service{quickSetup()};
};

TEST_F(TapAdapterServiceNamespaceTest, OnlyOurDeviceCountsAndIsCreatedOnDemand)
{
    // A tun device under another name exists, yet status below still reports no adapter: only our
    // name counts.
    ASSERT_EQ(ip({"tuntap", "add", "dev", foreign(), "mode", "tun"}), 0);
    const DriverStatus before = runTask(m_service.checkDriverStatus());
    EXPECT_FALSE(before.hasTapAdapter);
    EXPECT_TRUE(before.hasOpenVpn);
    EXPECT_FALSE(before.isFullyInstalled);

    const InstallationResult installed = runTask(m_service.ensureAdapterExists());
    EXPECT_TRUE(installed.success) << installed.message.toStdString();
    EXPECT_EQ(installed.message, "TAP adapter operation completed successfully");
    EXPECT_TRUE(exists(ours()));
    EXPECT_TRUE(runTask(m_service.checkDriverStatus()).isFullyInstalled);

    // Reinstall recreates our device and leaves the foreign one in place.
    const TapResult reinstalled = runTask(m_service.reinstallDriver());
    EXPECT_TRUE(reinstalled.success) << reinstalled.message.toStdString();
    EXPECT_TRUE(exists(ours()));
    EXPECT_TRUE(exists(foreign()));
}

TEST_F(TapAdapterServiceNamespaceTest, WatcherReportsTheChangesOfOurDeviceOnly)
{
    ASSERT_TRUE(runTask(m_service.startWmiMonitoring()));
    // Starting the watcher a second time is accepted and does not fail.
    ASSERT_TRUE(runTask(m_service.startWmiMonitoring()));
    QList<TapAdapterEvent> events;
    const Subscription listening = m_service.tapAdapterEvents().listen(
        [&events](const TapAdapterEvent& event) { events << event; });

    // The foreign device's add and up come first; none of the four events expected below may come
    // from them.
    ASSERT_EQ(ip({"tuntap", "add", "dev", foreign(), "mode", "tun"}), 0);
    ASSERT_EQ(ip({"link", "set", "dev", foreign(), "up"}), 0);
    ASSERT_EQ(ip({"tuntap", "add", "dev", ours(), "mode", "tun"}), 0);
    ASSERT_EQ(ip({"link", "set", "dev", ours(), "up"}), 0);
    ASSERT_EQ(ip({"link", "set", "dev", ours(), "down"}), 0);
    ASSERT_EQ(ip({"tuntap", "del", "dev", ours(), "mode", "tun"}), 0);

    // Drains after the fourth event so that any later, unexpected event would land before the list
    // is compared.
    ASSERT_TRUE(test::waitUntil([&] { return events.size() >= 4; }));
    test::drainEvents();
    QList<TapAdapterEventType> types;
    for (const TapAdapterEvent& event : events) {
        types << event.type;
        EXPECT_EQ(event.adapter, ours());
    }
    EXPECT_EQ(types, (QList<TapAdapterEventType>{
                         TapAdapterEventType::added, TapAdapterEventType::enabled,
                         TapAdapterEventType::disabled, TapAdapterEventType::removed}));

    // After monitoring stops, re-adding our device must not grow the list past 4.
    runTask(m_service.stopWmiMonitoring());
    ASSERT_EQ(ip({"tuntap", "add", "dev", ours(), "mode", "tun"}), 0);
    test::drainEvents();
    EXPECT_EQ(events.size(), 4);
}

TEST_F(TapAdapterServiceNamespaceTest, CoordinatorRecoversOrSaysWhatIsMissing)
{
    TapAdapterCoordinator coordinator(m_service);
    // Our device is missing here, so recovery recreates it and reports "recreated_adapter".
    const TapRecoveryResult made = runTask(coordinator.recoverTapAdapter());
    EXPECT_TRUE(made.success);
    EXPECT_EQ(made.action, "recreated_adapter");
    EXPECT_TRUE(exists(ours()));

    // A second service whose `ip` runs without CAP_NET_ADMIN, so every change it tries is refused
    // by the kernel.
    TapAdapterService unprivileged(quickSetup(withoutPrivileges()));
    TapAdapterCoordinator refused(unprivileged);
    // Deleted with the privileged `ip`, so the refused service faces a missing device that it
    // cannot recreate.
    ASSERT_EQ(ip({"tuntap", "del", "dev", ours(), "mode", "tun"}), 0);
    const TapRecoveryResult result = runTask(refused.recoverTapAdapter());
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.action, "recovery_failed");
    // The coordinator prefixes the service's elevation message and carries needsElevation through.
    EXPECT_EQ(result.message, "Recovery failed: " + TapServiceDirect::elevationRequiredMessage());
    EXPECT_TRUE(result.needsElevation);
    EXPECT_FALSE(exists(ours()));
}

} // namespace
} // namespace velmo
