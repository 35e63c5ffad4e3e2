#include "core/services/vpn/openvpn/local_open_vpn_file_monitor.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using namespace test;

void writeLog(const QTemporaryDir& dir, const QByteArray& text)
{
    QFile file(QDir(dir.path()).filePath(QStringLiteral("openvpn.log")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(text), text.size());
}

// A run's log is written anew and may already be longer than the last run's when the first
// poll reads it: it is read from its start all the same.
TEST(LocalOpenVpnFileMonitor, EachRunReadsItsLogFromTheStart)
{
    QTemporaryDir dir;
    LocalOpenVpnFileMonitorTimings timings;
    timings.logPoll = 5ms;
    timings.statusPoll = 5ms;
    LocalOpenVpnFileMonitor monitor(timings);
    QStringList lines;
    const LocalOpenVpnLogWatch watch{[] { return QStringLiteral("connecting"); }, [] {}, [] {},
                                     [&lines](const QString& line) { lines << line; }, dir.path()};

    writeLog(dir, "first run\n");
    monitor.startLogMonitoring(watch);
    ASSERT_TRUE(waitUntil([&] { return lines.contains(QStringLiteral("first run")); }));
    monitor.dispose();

    lines.clear();
    writeLog(dir, "AUTH_FAILED\n" + QByteArray(100, 'x') + '\n');
    monitor.startLogMonitoring(watch);
    ASSERT_TRUE(waitUntil([&] { return lines.size() == 2; }));
    EXPECT_EQ(lines.first(), QStringLiteral("AUTH_FAILED"));
    monitor.dispose();
}

} // namespace
} // namespace velmo
