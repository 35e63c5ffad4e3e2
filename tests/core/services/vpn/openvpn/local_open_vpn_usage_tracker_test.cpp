/*
 * Tests that the local OpenVPN usage tracker publishes byte totals that never fall until a reset.
 * Totals come from three sources: the status log in a temporary folder, management pushes, and
 * device counters measured from a baseline taken at start. The fixture builds each tracker with
 * callbacks that read a shared connection state, record every published status and count
 * health-monitoring starts. A device reader fails a set number of times before it returns the
 * fixture's counters. A fake clock makes the packet timestamps exact.
 */
#include "core/services/vpn/openvpn/local_open_vpn_usage_tracker.h"
#include "support/capture.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace velmo {
namespace {

using namespace std::chrono_literals;

class LocalOpenVpnUsageTrackerTest : public testing::Test {
protected:
    // The default one-hour interval keeps the timer from firing during a test, so publishes come
    // only from explicit calls. The 1 ms retry pause lets a failing baseline capture retry almost
    // at once.
    std::unique_ptr<LocalOpenVpnUsageTracker> makeTracker(std::chrono::milliseconds interval = 1h)
    {
        LocalOpenVpnUsageCallbacks callbacks;
        callbacks.state = [this] { return m_state; };
        callbacks.publish = [this](const VpnStatus& status) { m_published.push_back(status); };
        callbacks.startTapHealthMonitoring = [this] { ++m_healthStarts; };
        LocalOpenVpnUsageTracker::Timings timings;
        timings.updateInterval = interval;
        timings.baselineRetryPause = 1ms;
        return std::make_unique<LocalOpenVpnUsageTracker>(
            m_folder.path(), std::move(callbacks), m_clock,
            [this]() -> std::optional<DeviceByteCounters> {
                // Each call spends one pending failure before the reader returns m_device, so
                // m_deviceFailures = 2 makes the first two baseline reads come back empty.
                if (m_deviceFailures > 0) {
                    --m_deviceFailures;
                    return std::nullopt;
                }
                return m_device;
            },
            timings);
    }

    void writeStatus(qint64 linkRead, qint64 linkWrite)
    {
        QFile file(m_folder.filePath("openvpn-status.log"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Writes only the two link counter lines, which the parser reads as download (read) and
        // upload (write).
        file.write(QStringLiteral("OpenVPN STATISTICS\nTCP/UDP read bytes,%1\nTCP/UDP write "
                                  "bytes,%2\nEND\n")
                       .arg(linkRead)
                       .arg(linkWrite)
                       .toUtf8());
    }

    std::pair<QString, QString> lastTotals() const
    {
        // Reads the newest published status, so at least one publish must have happened before
        // this is called.
        return {m_published.back().byteIn(), m_published.back().byteOut()};
    }

    using Totals = std::pair<QString, QString>;

    QTemporaryDir m_folder;
    test::FakeClock m_clock;
    QString m_state = QStringLiteral("connected");
    std::vector<VpnStatus> m_published;
    int m_healthStarts = 0;
    // Empty means the device counters cannot be read, and the tracker then leaves that source out.
    std::optional<DeviceByteCounters> m_device;
    int m_deviceFailures = 0;
};

TEST_F(LocalOpenVpnUsageTrackerTest, TotalsOnlyEverRiseBetweenResets)
{
    auto tracker = makeTracker();
    writeStatus(5000, 1200);
    tracker->updateUsageStats();
    EXPECT_EQ(lastTotals(), (Totals{"5000", "1200"}));

    // A management push below the current totals, 100 against 5000 and 1200, leaves both totals
    // unchanged.
    tracker->applyManagementByteCounts(100, 100);
    EXPECT_EQ(lastTotals(), (Totals{"5000", "1200"})) << "a lower push changes nothing";
    tracker->applyManagementByteCounts(6000, 1300);
    EXPECT_EQ(lastTotals(), (Totals{"6000", "1300"}));

    // A smaller status file after larger pushes also cannot lower the totals.
    writeStatus(10, 10);
    tracker->updateUsageStats();
    EXPECT_EQ(lastTotals(), (Totals{"6000", "1300"}));

    // After a reset the old maximum no longer applies. With no status file the totals start again
    // at 0, and any new push becomes the new high.
    tracker->resetMetrics();
    QFile::remove(m_folder.filePath("openvpn-status.log"));
    tracker->updateUsageStats();
    EXPECT_EQ(lastTotals(), (Totals{"0", "0"}));
    tracker->applyManagementByteCounts(50, 60);
    EXPECT_EQ(lastTotals(), (Totals{"50", "60"}));
}

TEST_F(LocalOpenVpnUsageTrackerTest, LastPacketTimeOnlyWhileConnected)
{
    auto tracker = makeTracker();
    tracker->applyManagementByteCounts(1, 2);
    // The packet time is the fake clock's current milliseconds, set only while the state callback
    // reports "connected".
    EXPECT_EQ(m_published.back().lastPacketReceive(), QString::number(m_clock.nowMs()));
    EXPECT_EQ(m_published.back().duration(), std::nullopt);

    m_state = QStringLiteral("connecting");
    tracker->applyManagementByteCounts(1, 2);
    EXPECT_EQ(m_published.back().lastPacketReceive(), std::nullopt);
}

TEST_F(LocalOpenVpnUsageTrackerTest, DeviceCountersCountFromTheBaselineTakenAtStart)
{
    m_device = DeviceByteCounters{1000, 2000};
    // Start must survive two failed reads and still capture the baseline from the third.
    m_deviceFailures = 2;
    auto tracker = makeTracker();
    test::TraceCapture traces;

    tracker->start();
    // The first publish comes after the asynchronous baseline capture. Its totals are zero because
    // device growth is measured from the baseline.
    ASSERT_TRUE(test::waitUntil([&] { return !m_published.empty(); }));
    EXPECT_TRUE(traces.contains("Captured TAP baseline download=1000 upload=2000"));
    EXPECT_EQ(lastTotals(), (Totals{"0", "0"}));
    EXPECT_EQ(m_healthStarts, 1);

    m_device = DeviceByteCounters{1500, 2600};
    tracker->updateUsageStats();
    // The growth above the baseline is 1500 − 1000 = 500 down and 2600 − 2000 = 600 up.
    EXPECT_EQ(lastTotals(), (Totals{"500", "600"}));

    writeStatus(700, 100);
    m_device = DeviceByteCounters{1600, 2650};
    tracker->updateUsageStats();
    // The device now gives 600 down and 650 up, and the file gives 700 and 100. The maximum is
    // taken per direction, which gives 700 and 650.
    EXPECT_EQ(lastTotals(), (Totals{"700", "650"})) << "the larger source per direction";

    m_device.reset();
    writeStatus(800, 700);
    tracker->updateUsageStats();
    EXPECT_EQ(lastTotals(), (Totals{"800", "700"})) << "an unreadable device is left out";
}

TEST_F(LocalOpenVpnUsageTrackerTest, ADeviceMadeAnewSaysNothing)
{
    m_device = DeviceByteCounters{1000, 2000};
    auto tracker = makeTracker();
    tracker->start();
    ASSERT_TRUE(test::waitUntil([&] { return !m_published.empty(); }));
    tracker->applyManagementByteCounts(300, 400);

    // Counters below the baseline, as after the device was made again, add nothing, so the
    // management push of 300 and 400 stays.
    m_device = DeviceByteCounters{5, 5};
    tracker->updateUsageStats();

    EXPECT_EQ(lastTotals(), (Totals{"300", "400"}));
}

TEST_F(LocalOpenVpnUsageTrackerTest, PublishesOnEveryTickAndRestartsWhenConnected)
{
    m_device = DeviceByteCounters{0, 0};
    auto tracker = makeTracker(5ms);
    tracker->start();
    EXPECT_TRUE(tracker->isActive());
    // With a 5 ms interval the timer itself drives the publishes, so three of them show at least
    // two ticks.
    ASSERT_TRUE(test::waitUntil([&] { return m_published.size() >= 3; }));

    tracker->stop();
    EXPECT_FALSE(tracker->isActive());
    m_state = QStringLiteral("disconnected");
    // Restarting depends on the state callback and does nothing while it reports "disconnected".
    tracker->restartIfNeeded();
    EXPECT_FALSE(tracker->isActive());
    m_state = QStringLiteral("connected");
    tracker->restartIfNeeded();
    EXPECT_TRUE(tracker->isActive());
    // Health monitoring starts once with each successful start: the first start and the restart.
    EXPECT_EQ(m_healthStarts, 2);
}

TEST_F(LocalOpenVpnUsageTrackerTest, ATrackerGoneDuringTheBaselineCaptureIsLeftAlone)
{
    // With 100 failures queued, the baseline capture is still retrying when the tracker is
    // destroyed. No publish may follow during the 20 ms spin.
    m_deviceFailures = 100;
    auto tracker = makeTracker();
    tracker->start();
    tracker.reset();
    test::spinFor(20ms);
    EXPECT_TRUE(m_published.empty());
}

} // namespace
} // namespace velmo
