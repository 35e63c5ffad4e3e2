/*
 * Follows OpenVPN's log and status files while a start runs, to learn when the tunnel is up or the
 * start has failed. Each kind of monitoring gets a Poll of two timers: a repeating ticker that
 * calls logTick or statusTick, and a single-shot limit that ends the poll. For the log, a
 * QFileSystemWatcher on the folder and the file also calls logTick when something changes. logTick
 * reads the log onward from m_readPosition, hands each new line to the app log and the watch's
 * callbacks, and then looks for the established line. statusTick rereads the whole status file
 * each time, and infers connected or disconnected from it.
 */
#include "core/services/vpn/openvpn/local_open_vpn_file_monitor.h"

#include "core/services/vpn/openvpn/local_open_vpn_log_parser.h"
#include "core/services/vpn/openvpn/local_open_vpn_names.h"
#include "core/utils/debug_trace.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/logging/open_vpn_read_back.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace velmo {

namespace {

const QString kSource = QStringLiteral("LocalOpenVpnFileMonitor");

// The two states in which a tick stops its poll without reading anything.
bool isSettled(const QString& state)
{
    return state == QLatin1String("connected") || state == QLatin1String("disconnected");
}

// OpenVPN appends its own lines to the file that the OpenVPN log of the app also goes to; a
// line read from there and written again would be read again on the next tick.
bool isOpenVpnLogFile(const QString& path)
{
    // No app log path means false. The paths are compared as QFileInfo objects rather than as
    // strings.
    const auto logFile = AppLogger::openVpnLogFilePath();
    return logFile && QFileInfo(*logFile) == QFileInfo(path);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // The open failure is thrown as std::runtime_error, which the calling tick catches and traces.
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    return file.readAll();
}

} // namespace

struct LocalOpenVpnFileMonitor::Poll {
    QTimer ticker;
    QTimer limit;
    // Stopped, not destroyed: a poll ends from inside its own timers' signals.
    void stop()
    {
        ticker.stop();
        limit.stop();
    }
    // Only the ticker is checked, because every way a poll ends stops both timers together.
    bool isActive() const { return ticker.isActive(); }
};

void LocalOpenVpnFileMonitor::stopPoll(const std::unique_ptr<Poll>& poll)
{
    if (poll)
        poll->stop();
}

LocalOpenVpnFileMonitor::LocalOpenVpnFileMonitor(Timings timings) : m_timings(timings)
{
}

LocalOpenVpnFileMonitor::~LocalOpenVpnFileMonitor() = default;

std::unique_ptr<LocalOpenVpnFileMonitor::Poll>
LocalOpenVpnFileMonitor::startPoll(std::chrono::milliseconds interval,
                                   std::chrono::milliseconds limit, std::function<void()> tick,
                                   std::function<void()> expire)
{
    // The ticker repeats, and the limit fires once. Both timers live in the Poll, so replacing or
    // destroying the Poll ends their callbacks.
    auto poll = std::make_unique<Poll>();
    QObject::connect(&poll->ticker, &QTimer::timeout, std::move(tick));
    poll->limit.setSingleShot(true);
    poll->limit.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll->limit, &QTimer::timeout, std::move(expire));
    poll->ticker.start(interval);
    poll->limit.start(limit);
    return poll;
}

void LocalOpenVpnFileMonitor::startLogMonitoring(LocalOpenVpnLogWatch watch)
{
    // A new run's log starts anew; where the last run's reading stopped means nothing in it.
    m_readPosition = 0;
    // Assigning here destroys any earlier log Poll and its timers. When logLimit (120 s by
    // default) runs out, polling and file watching stop without calling any callback of the watch.
    m_logPoll = startPoll(
        m_timings.logPoll, m_timings.logLimit, [this, watch] { logTick(watch); },
        [this] {
            stopPoll(m_logPoll);
            stopWatchingLog();
        });
    watchLogWrites(watch);
}

void LocalOpenVpnFileMonitor::watchLogWrites(const LocalOpenVpnLogWatch& watch)
{
    // Clears earlier connections first. Without this, every repeated start would add another
    // onChange, and one change would run logTick several times.
    stopWatchingLog();
    const QString logPath = QDir(watch.profileDir).filePath(LocalOpenVpnNames::logFile());
    // The start removed the log; OpenVPN makes it anew, which the folder's watch sees.
    const auto onChange = [this, watch, logPath] {
        // Changes that arrive after the poll has been stopped or has expired are ignored.
        if (!m_logPoll || !m_logPoll->isActive())
            return;
        // Adds the log to the watch once it exists and is not yet watched, as after OpenVPN
        // creates it anew.
        if (!m_logWrites.files().contains(logPath) && QFileInfo::exists(logPath))
            m_logWrites.addPath(logPath);
        logTick(watch);
    };
    QObject::connect(&m_logWrites, &QFileSystemWatcher::directoryChanged, onChange);
    QObject::connect(&m_logWrites, &QFileSystemWatcher::fileChanged, onChange);
    // The folder is watched so that the log's creation is seen before the file itself can be
    // watched.
    m_logWrites.addPath(watch.profileDir);
    if (QFileInfo::exists(logPath))
        m_logWrites.addPath(logPath);
}

void LocalOpenVpnFileMonitor::stopWatchingLog()
{
    // Drops every connection from the watcher, including the onChange of any earlier start.
    QObject::disconnect(&m_logWrites, nullptr, nullptr, nullptr);
    const QStringList watched = m_logWrites.files() + m_logWrites.directories();
    if (!watched.isEmpty())
        m_logWrites.removePaths(watched);
}

void LocalOpenVpnFileMonitor::startStatusMonitoring(LocalOpenVpnStatusWatch watch)
{
    // The status file has no file-system watch, only the timer. When statusLimit (75 s by default)
    // runs out, the poll just stops.
    m_statusPoll = startPoll(
        m_timings.statusPoll, m_timings.statusLimit, [this, watch] { statusTick(watch); },
        [this] { stopPoll(m_statusPoll); });
}

bool LocalOpenVpnFileMonitor::isMonitoring() const
{
    return (m_logPoll && m_logPoll->isActive()) || (m_statusPoll && m_statusPoll->isActive());
}

void LocalOpenVpnFileMonitor::dispose()
{
    stopPoll(m_logPoll);
    stopPoll(m_statusPoll);
    stopWatchingLog();
}

void LocalOpenVpnFileMonitor::logTick(const LocalOpenVpnLogWatch& watch)
{
    // A copy: the next start replaces the poll whose timer holds `watch`.
    const LocalOpenVpnLogWatch current = watch;
    if (isSettled(current.state())) {
        stopPoll(m_logPoll);
        stopWatchingLog();
        return;
    }
    const QString path = QDir(current.profileDir).filePath(LocalOpenVpnNames::logFile());
    try {
        const QFileInfo info(path);
        if (!info.exists())
            return;
        const qint64 length = info.size();
        // A file shorter than the last position was truncated or made anew, so it is read from the
        // start. For example, position 5000 with an 800-byte file becomes 0.
        if (m_readPosition > length)
            m_readPosition = 0;
        const QByteArray whole = readAll(path);
        // Bytes written after the size was taken wait for the next tick. For example, with a size
        // of 1000 and 1030 bytes read, end is 1000 and the last 30 bytes are read next time.
        const qint64 end = std::min<qint64>(length, whole.size());
        if (m_readPosition < end) {
            const QString added =
                QString::fromUtf8(whole.mid(m_readPosition, end - m_readPosition));
            m_readPosition = end;
            const bool readBack = isOpenVpnLogFile(path);
            // Splits on any run of CR and LF characters. Blank pieces are skipped below.
            for (const QString& raw : added.split(QRegularExpression(QStringLiteral("[\r\n]+")))) {
                const QString line = raw.trimmed();
                if (line.isEmpty())
                    continue;
                if (readBack)
                    logOpenVpnReadBack(line);
                else
                    AppLogger::openvpn(line);
                // Each non-empty line counts as activity and is offered to the failure check
                // before the established test runs, so the failure is seen first.
                current.onActivity();
                current.onFailureLine(line);
            }
        }
        // Only what this tick read line by line: the file may have grown since its size was
        // taken, and a failure line in that part must be seen before a success line after it.
        const QStringList lines = QString::fromUtf8(whole.left(end)).split(QLatin1Char('\n'));
        const bool established =
            std::any_of(lines.begin(), lines.end(), LocalOpenVpnLogParser::isConnectionEstablished);
        if (!established)
            return;
        stopPoll(m_logPoll);
        stopWatchingLog();
        // The state may already be connected, for example through the status monitor. onConnected
        // is not called a second time.
        if (current.state() == QLatin1String("connected")) {
            debugTrace(QStringLiteral("Log shows the tunnel up; already connected"), kSource);
            return;
        }
        current.onConnected();
        // The trace comes connectedSettle (100 ms by default) after the callback. The lambda
        // captures nothing, so it does not depend on the monitor still existing.
        QTimer::singleShot(m_timings.connectedSettle, [] {
            debugTrace(QStringLiteral("Connected through the log file"), kSource);
        });
    } catch (const std::exception& error) {
        // Any std::exception, such as a failure to open the file, is only traced, and the next
        // tick tries again.
        debugTrace(QStringLiteral("Error monitoring log file: %1").arg(error.what()), kSource);
    }
}

void LocalOpenVpnFileMonitor::statusTick(const LocalOpenVpnStatusWatch& watch)
{
    const LocalOpenVpnStatusWatch current = watch;
    if (isSettled(current.state())) {
        stopPoll(m_statusPoll);
        return;
    }
    const QString path = QDir(current.profileDir).filePath(LocalOpenVpnNames::statusFile());
    try {
        if (!QFileInfo::exists(path))
            return;
        // Lowercased, so every test below ignores letter case.
        const QString text = QString::fromUtf8(readAll(path)).toLower();
        const auto has = [&text](const char* needle) {
            return text.contains(QLatin1String(needle));
        };
        // Any one of the four byte counters is enough. For example, "TUN/TAP read bytes,1234"
        // together with "ROUTING TABLE" counts as connected.
        const bool counters = has("tun/tap read bytes") || has("tun/tap write bytes") ||
                              has("udp read bytes") || has("udp write bytes");
        if (counters && (has("routing table") || has("client list"))) {
            AppLogger::info(
                QStringLiteral("OpenVPN status monitor: connection inferred from status file"),
                QStringLiteral("vpn"));
            stopPoll(m_statusPoll);
            if (current.state() != QLatin1String("connected"))
                current.onConnected();
            return;
        }
        // Checked only after the connected test, so a file that shows counters and a routing table
        // counts as connected even if it also holds "exiting".
        if (has("auth_failed") || has("fatal") || has("exiting")) {
            AppLogger::error(
                QStringLiteral("OpenVPN status monitor: disconnect inferred from status file"),
                QStringLiteral("vpn"));
            stopPoll(m_statusPoll);
            if (current.state() != QLatin1String("disconnected"))
                current.onDisconnected();
        }
    } catch (const std::exception& error) {
        debugTrace(QStringLiteral("Error monitoring status file: %1").arg(error.what()), kSource);
    }
}

} // namespace velmo
