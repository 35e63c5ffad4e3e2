#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace velmo {

enum class LogLevel { info, warning, error, success };

// One application log line before it is formatted.
struct LogEntry {
    LogLevel level = LogLevel::info;
    QString category;
    QString message;
    std::optional<QString> error;
    std::optional<QString> stackTrace;
};

// The one logging facility. Call sites use these static operations; what happens to a
// line behind them (formatting, redaction, files) is the sink's business.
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

    // Where every line goes. The default sink prints a plain line on the debug channel.
    using Sink = std::function<void(const LogEntry&)>;
    static void setSink(Sink sink);
    static void resetSink();

    // Observers see every entry after the sink; tests use them to check what was logged.
    using Observer = std::function<void(const LogEntry&)>;
    static int addObserver(Observer observer);
    static void removeObserver(int id);

private:
    static void write(LogEntry entry);
};

}  // namespace velmo
