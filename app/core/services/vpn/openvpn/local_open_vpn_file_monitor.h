#pragma once

#include <QFileSystemWatcher>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace velmo {

struct LocalOpenVpnFileMonitorTimings {
    std::chrono::milliseconds logPoll{250};
    std::chrono::milliseconds logLimit = std::chrono::seconds(120);
    std::chrono::milliseconds statusPoll{300};
    std::chrono::milliseconds statusLimit = std::chrono::seconds(75);
    // After the connected callback, before the poll's own note of it.
    std::chrono::milliseconds connectedSettle{100};
};

struct LocalOpenVpnLogWatch {
    std::function<QString()> state;
    std::function<void()> onActivity;
    std::function<void()> onConnected;
    // A line that may end the start; the output rules decide.
    std::function<void(const QString&)> onFailureLine;
    QString profileDir;
};

struct LocalOpenVpnStatusWatch {
    std::function<QString()> state;
    std::function<void()> onConnected;
    std::function<void()> onDisconnected;
    QString profileDir;
};

// Reads OpenVPN's log as it is written, and polls the log and status files, while a start is
// in progress, for the sign that the tunnel is up and for lines that end the start. The polls
// stay for file systems that report no changes.
class LocalOpenVpnFileMonitor {
public:
    using Timings = LocalOpenVpnFileMonitorTimings;

    explicit LocalOpenVpnFileMonitor(Timings timings = {});
    ~LocalOpenVpnFileMonitor();
    LocalOpenVpnFileMonitor(const LocalOpenVpnFileMonitor&) = delete;
    LocalOpenVpnFileMonitor& operator=(const LocalOpenVpnFileMonitor&) = delete;

    void startLogMonitoring(LocalOpenVpnLogWatch watch);
    void startStatusMonitoring(LocalOpenVpnStatusWatch watch);
    void dispose();
    bool isMonitoring() const;

private:
    struct Poll;
    static void stopPoll(const std::unique_ptr<Poll>& poll);
    void logTick(const LocalOpenVpnLogWatch& watch);
    void watchLogWrites(const LocalOpenVpnLogWatch& watch);
    void stopWatchingLog();
    void statusTick(const LocalOpenVpnStatusWatch& watch);
    std::unique_ptr<Poll> startPoll(std::chrono::milliseconds interval,
                                    std::chrono::milliseconds limit, std::function<void()> tick,
                                    std::function<void()> expire);

    Timings m_timings;
    std::unique_ptr<Poll> m_logPoll;
    std::unique_ptr<Poll> m_statusPoll;
    // Kept for the engine's life and emptied on stop: it may be the one signalling.
    QFileSystemWatcher m_logWrites;
    qint64 m_readPosition = 0;
};

} // namespace velmo
