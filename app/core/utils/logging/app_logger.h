#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// The logger's public face, included nearly everywhere: what it needs of the streams, the
// clock and the log files is declared here and defined where it is used.
namespace velmo {

template <typename T>
class BroadcastStream;
class Clock;
struct LogFileLimits;
struct LogFileLocations;

enum class LogLevel { info, warning, error, success };

// One application log line as the caller gave it, before redaction and formatting.
struct LogEntry {
    LogLevel level = LogLevel::info;
    QString category;
    QString message;
    std::optional<QString> error;
    std::optional<QString> stackTrace;
};

// The one logging facility. Each line is redacted, stamped and marked, then handed to the
// developer log, added to its stream and, while file logging is active, appended to its
// file. Nothing here throws to the caller or waits for the disk.
class AppLogger {
public:
    static void info(const QString& message, const QString& category);
    static void warning(const QString& message, const QString& category);
    static void error(const QString& message, const QString& category,
                      const std::optional<QString>& error = std::nullopt,
                      const std::optional<QString>& stackTrace = std::nullopt);
    static void success(const QString& message);
    static void system(const QString& message);
    static void performance(const QString& message);
    // With `toOpenVpnLog` the same line also goes to the OpenVPN stream and file.
    static void vpn(const QString& message, bool toOpenVpnLog = false, bool isError = false);
    static void network(const QString& message, bool isError = false);
    static void auth(const QString& message, bool isError = false);
    static void cache(const QString& message, bool isError = false);
    // A line of the OpenVPN process: to the OpenVPN stream and file only.
    static void openvpn(const QString& message);

    static BroadcastStream<QString>& appLogStream();
    static BroadcastStream<QString>& openVpnLogStream();

    static QCoro::Task<void> initializeFileLogging();
    static QCoro::Task<void> setFileLoggingEnabled(bool enabled);
    static QCoro::Task<void> dispose();
    static QCoro::Task<bool> clearLogs();
    static QCoro::Task<std::optional<QString>> ensureOpenVpnLogPath();
    static std::optional<QString> appLogFilePath();
    static std::optional<QString> openVpnLogFilePath();

    // The clock of time stamps, archive names and archive age; null restores the system one.
    static void setClock(const Clock* clock);
    // Replaces the file side with a fresh one (the current one is disposed): the limits and
    // where the files go.
    static void setFileEnvironment(LogFileLimits limits, LogFileLocations locations);

    // Observers see every application entry that is written (not the OpenVPN lines), as
    // the caller gave it; tests use them.
    using Observer = std::function<void(const LogEntry&)>;
    static int addObserver(Observer observer);
    static void removeObserver(int id);

private:
    static void writeApp(const LogEntry& entry, bool toOpenVpnLog);
};

} // namespace velmo
