/*
 * Tests the optimized connection flow service: reading a device's up flag from its flags file
 * under a given root, and the monitor that reports each connect once. The monitor calls a
 * readiness callback once the injected up check stays true. Short test timings drive the monitor's
 * checks.
 */
#include "core/services/vpn/optimized_connection_flow_service.h"

#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

// Coroutine for the readiness callback that counts each time the service reports the adapter
// ready.
QCoro::Task<void> countReady(int* ready)
{
    ++*ready;
    co_return;
}

TEST(OptimizedConnectionFlowService, ReadsTheDeviceFlags)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("tun9"));
    QFile flags(root.filePath("tun9/flags"));
    ASSERT_TRUE(flags.open(QIODevice::WriteOnly));
    // 0x1091 has the low bit, the Linux interface-up flag, set. 0x1090 differs only in that bit
    // and reads as down.
    flags.write("0x1091\n");
    flags.close();
    EXPECT_TRUE(OptimizedConnectionFlowService::isDeviceUp(root.path(), "tun9"));
    ASSERT_TRUE(flags.open(QIODevice::WriteOnly | QIODevice::Truncate));
    flags.write("0x1090\n");
    flags.close();
    EXPECT_FALSE(OptimizedConnectionFlowService::isDeviceUp(root.path(), "tun9"));
    // A device with no flags file counts as down rather than as an error.
    EXPECT_FALSE(OptimizedConnectionFlowService::isDeviceUp(root.path(), "missing"));
}

TEST(OptimizedConnectionFlowService, ReportsAnAdapterThatStaysUpOncePerConnect)
{
    bool up = false;
    OptimizedConnectionFlowTimings timings;
    timings.checkInterval = 5ms;
    timings.confirmDelay = 5ms;
    OptimizedConnectionFlowService flow([&] { return up; }, timings);
    int ready = 0;
    flow.initialize({}, {}, [&ready] { return countReady(&ready); });

    flow.startConnectionMonitoring();
    spinFor(30ms);
    EXPECT_EQ(ready, 0);
    up = true;
    ASSERT_TRUE(waitUntil([&] { return ready == 1; }));
    // The adapter stays up for several more check intervals, and the count must not move past one.
    spinFor(40ms);
    EXPECT_EQ(ready, 1) << "the adapter stays up: no second report";
    EXPECT_TRUE(flow.isMonitoring());

    // A new connect reports again; a stop ends the checks.
    flow.startConnectionMonitoring();
    ASSERT_TRUE(waitUntil([&] { return ready == 2; }));
    flow.stopConnectionMonitoring();
    EXPECT_FALSE(flow.isMonitoring());
}

} // namespace
} // namespace velmo::test
