#pragma once

#include "core/utils/logging/log_file_writer.h"
#include "core/utils/logging/log_folders.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

struct LogFileLimits {
    qint64 sizeCap = 5 * 1024 * 1024; // a larger file is archived; one of exactly this size is not
    int rotationCheckInterval = 250;  // the size is checked every this many lines (at least 1)
    std::chrono::milliseconds archiveAgeLimit = std::chrono::days(7);
    qint64 damageCheckWindow = 4096;
    double damageThreshold = 0.1; // share of zero bytes in the window that marks a file damaged
    // How often a write checks that a file removed or replaced behind our back is started again.
    std::chrono::milliseconds identityCheckInterval = std::chrono::seconds(1);
};

// Where the two files go: the log folder of the app log, and the tunnel profile folder whose
// "openvpn.log" the OpenVPN process appends to as well.
struct LogFileLocations {
    std::function<std::optional<QString>()> logFolder = LogFolders::resolveLogFolder;
    std::function<QCoro::Task<QString>()> profileDirectory = LogFolders::resolveProfileDirectory;
};

// The file side of the application logger: the app log "app.logs" and the OpenVPN log with
// their writers, size checks, archives, age-out, damage check and clearing.
class LogFiles {
public:
    LogFiles(LogFileLimits limits, LogFileLocations locations, std::function<QDateTime()> now,
             std::function<qint64()> monotonicMs);
    ~LogFiles();
    LogFiles(const LogFiles&) = delete;
    LogFiles& operator=(const LogFiles&) = delete;

    QCoro::Task<void> initialize();
    QCoro::Task<void> setEnabled(bool enabled);
    void dispose();
    // Empties both files and starts them again; the failure's text when that failed.
    std::optional<QString> clear();
    QCoro::Task<std::optional<QString>> ensureOpenVpnLogPath();

    bool isEnabled() const { return m_enabled; }
    bool isActive() const { return m_active; }
    std::optional<QString> appLogPath() const { return m_appLogPath; }
    std::optional<QString> openVpnLogPath() const { return m_openVpnLogPath; }

    void writeAppLine(const QString& line);
    void writeOpenVpnLine(const QString& line);

private:
    enum class Kind { app, openVpn };

    QString header(const QString& text) const;
    std::unique_ptr<LogFileWriter> writerFor(const QString& path) const;
    void purgeExpiredArchives();
    void scheduleSizeCheck(Kind kind);
    void checkSize(Kind kind);
    void closeWriters();

    LogFileLimits m_limits;
    LogFileLocations m_locations;
    std::function<QDateTime()> m_now;
    std::function<qint64()> m_monotonicMs;

    bool m_enabled = false;
    bool m_active = false;
    quint64 m_generation = 0; // changes when a start begins or files are released
    std::optional<QString> m_logFolder;
    std::optional<QString> m_appLogPath;
    std::optional<QString> m_openVpnLogPath;
    std::unique_ptr<LogFileWriter> m_appWriter;
    std::unique_ptr<LogFileWriter> m_openVpnWriter;
    quint64 m_appLines = 0;
    quint64 m_openVpnLines = 0;
    QObject m_pendingChecks; // owns the queued size checks; they die with it
};

} // namespace velmo
