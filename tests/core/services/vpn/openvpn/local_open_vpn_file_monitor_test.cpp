#include "core/services/vpn/openvpn/local_open_vpn_file_monitor.h"
#include "core/utils/broadcast_stream.h"
#include "core/utils/logging/app_logger.h"
#include "support/run_task.h"
#include "support/test_log_folders.h"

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

void appendLine(const QString& path, const QByteArray& line)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    ASSERT_EQ(file.write(line + '\n'), line.size() + 1);
}

QString textOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// OpenVPN's log is read as it is written: the tunnel is known up at its line, not at the next
// poll, whether the start had removed the log or not.
TEST(LocalOpenVpnFileMonitor, TheConnectedLineIsSeenWhenWrittenNotAtThePoll)
{
    for (const bool logExists : {false, true}) {
        SCOPED_TRACE(logExists ? "the log is there" : "OpenVPN makes the log");
        QTemporaryDir dir;
        if (logExists)
            writeLog(dir, "OpenVPN 2.6 starting\n");
        LocalOpenVpnFileMonitorTimings timings;
        timings.logPoll = 1h;
        timings.statusPoll = 1h;
        LocalOpenVpnFileMonitor monitor(timings);
        QString state = QStringLiteral("connecting");
        QStringList lines;
        const LocalOpenVpnLogWatch watch{
            [&state] { return state; }, [] {}, [&state] { state = QStringLiteral("connected"); },
            [&lines](const QString& line) { lines << line; }, dir.path()};
        monitor.startLogMonitoring(watch);

        const QString log = QDir(dir.path()).filePath(QStringLiteral("openvpn.log"));
        appendLine(log, "TLS: Initial packet from [AF_INET]10.0.0.1:1194");
        ASSERT_TRUE(waitUntil([&] {
            return lines.contains(
                QStringLiteral("TLS: Initial packet from [AF_INET]10.0.0.1:1194"));
        }));
        EXPECT_EQ(state, QStringLiteral("connecting"));
        appendLine(log, "Initialization Sequence Completed");
        ASSERT_TRUE(waitUntil([&] { return state == QStringLiteral("connected"); }));
        monitor.dispose();
    }
}

// OpenVPN writes its log into the profile folder, where the OpenVPN log of the app goes too. A
// line read from there reaches the OpenVPN stream once and is never written back into the file
// (it would be read again, with one more prefix each time); a log read from another folder is
// still copied into the app's OpenVPN log.
TEST(LocalOpenVpnFileMonitor, ALineReadFromTheOpenVpnLogIsNeverWrittenBackIntoIt)
{
    for (const bool sameFile : {true, false}) {
        SCOPED_TRACE(sameFile ? "OpenVPN writes the app's OpenVPN log" : "a log of its own");
        QTemporaryDir dir;
        const QString profiles = dir.filePath(QStringLiteral("profiles"));
        const QString openVpnFolder = sameFile ? profiles : dir.filePath(QStringLiteral("engine"));
        QDir().mkpath(openVpnFolder);
        AppLogger::setFileEnvironment({},
                                      logFoldersIn(dir.filePath(QStringLiteral("logs")), profiles));
        runTask(AppLogger::setFileLoggingEnabled(true));
        const auto appOpenVpnLog = runTask(AppLogger::ensureOpenVpnLogPath());
        ASSERT_TRUE(appOpenVpnLog);
        const QString engineLog = QDir(openVpnFolder).filePath(QStringLiteral("openvpn.log"));
        ASSERT_EQ(*appOpenVpnLog == engineLog, sameFile);

        QStringList shown;
        const auto subscription =
            AppLogger::openVpnLogStream().listen([&shown](const QString& line) { shown << line; });
        LocalOpenVpnFileMonitorTimings timings;
        timings.logPoll = 5ms;
        LocalOpenVpnFileMonitor monitor(timings);
        monitor.startLogMonitoring({[] { return QStringLiteral("connecting"); }, [] {}, [] {},
                                    [](const QString&) {}, openVpnFolder});
        const auto shownWith = [&shown](const char* text) {
            return shown.filter(QLatin1StringView(text));
        };
        appendLine(engineLog, "TCP/UDP: Preserving recently used remote address");
        ASSERT_TRUE(waitUntil([&] { return !shownWith("Preserving").isEmpty(); }));
        // A later line is read only after every tick that could have read an echo of the first.
        appendLine(engineLog, "UDPv4 link local: (not bound)");
        ASSERT_TRUE(waitUntil([&] { return !shownWith("UDPv4 link").isEmpty(); }));
        drainEvents();
        monitor.dispose();
        runTask(AppLogger::setFileLoggingEnabled(false));

        ASSERT_EQ(shownWith("Preserving").size(), 1) << shown.join(u'\n').toStdString();
        EXPECT_TRUE(shownWith("Preserving")[0].endsWith(
            QStringLiteral("] [OpenVPN] TCP/UDP: Preserving recently used remote address")));
        EXPECT_EQ(shownWith("UDPv4 link").size(), 1);
        EXPECT_TRUE(shownWith("[OpenVPN] [OpenVPN]").isEmpty()) << shown.join(u'\n').toStdString();
        const QString written = textOf(*appOpenVpnLog);
        EXPECT_EQ(written.count(QStringLiteral("Preserving recently used")), 1)
            << written.toStdString();
        EXPECT_EQ(written.count(QStringLiteral("[OpenVPN] TCP/UDP")), sameFile ? 0 : 1)
            << written.toStdString();
        AppLogger::setFileEnvironment({}, {});
    }
}

} // namespace
} // namespace velmo
