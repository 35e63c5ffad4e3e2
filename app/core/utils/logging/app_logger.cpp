/*
 * Implements the static logger. Each public method builds a LogEntry with a fixed or given
 * category and level; writeApp then redacts the message and error, stamps the line with the time
 * of day, and sends it to the developer log, the application stream and the log file. On request
 * the line also goes to the OpenVPN stream and file, and observers are notified last. The clock
 * pointer, the LogFiles object and the observer table are function-local statics shared by every
 * call. LogFiles is made lazily and deleted when the application scope ends, and
 * setFileEnvironment replaces it. Every write path swallows exceptions, so a failed line never
 * reaches the caller.
 */
#include "core/utils/logging/app_logger.h"

#include "core/utils/application_scope.h"
#include "core/utils/broadcast_stream.h"
#include "core/utils/clock.h"
#include "core/utils/logging/log_files.h"
#include "core/utils/logging/log_line_format.h"
#include "core/utils/logging/log_redactor.h"
#include "core/utils/logging/open_vpn_read_back.h"
#include "core/utils/uncaught_errors.h"

#include <QLoggingCategory>

#include <map>

namespace velmo {

namespace {

Q_LOGGING_CATEGORY(developerLog, "velmo.app")

const Clock*& currentClock()
{
    static const Clock* clock = &Clock::system();
    return clock;
}

QDateTime now()
{
    return currentClock()->now();
}

qint64 monotonicMs()
{
    return currentClock()->monotonicMs();
}

// The time of day a line is stamped with; a local date and time per line would cost a time
// zone lookup each.
QTime lineTime()
{
    return LogLineFormat::localTimeOfDay(currentClock()->nowMs());
}

// One owner pointer shared by files(), releaseFiles and setFileEnvironment; null means none has
// been made yet or it was released.
LogFiles*& filesHolder()
{
    static LogFiles* files = nullptr;
    return files;
}

// Its files are closed when the application object goes.
void releaseFiles()
{
    LogFiles*& holder = filesHolder();
    delete holder;
    holder = nullptr;
}

// Made on first use, and again on a use after the application object went.
LogFiles& files()
{
    LogFiles*& holder = filesHolder();
    if (!holder) {
        // The application-end release is registered each time this creates an instance, so one
        // recreated after the application object went is released again.
        holder = new LogFiles(LogFileLimits{}, LogFileLocations{}, now, monotonicMs);
        ApplicationScope::atEnd(releaseFiles);
    }
    return *holder;
}

// Keyed by the ids from addObserver, which only grow, so observers are called in the order they
// were added.
std::map<int, AppLogger::Observer>& observers()
{
    static std::map<int, AppLogger::Observer> table;
    return table;
}

void notifyObservers(const LogEntry& entry)
{
    if (observers().empty())
        return;
    // Iterates a copy so an observer that adds or removes observers does not disturb the loop; an
    // observer removed during the call still sees this entry.
    const auto copy = observers();
    for (const auto& [id, observer] : copy)
        observer(entry);
}

void toDeveloperLog(LogLevel level, const QString& line, const std::optional<QString>& stackTrace)
{
    // The stack trace reaches only the developer log; the stream and file get the line without it.
    const QString text = stackTrace ? line + u'\n' + *stackTrace : line;
    switch (level) {
    case LogLevel::warning:
        qCWarning(developerLog).noquote() << text;
        break;
    case LogLevel::error:
        qCCritical(developerLog).noquote() << text;
        break;
    // Success lines have no level of their own here and go out as info.
    default:
        qCInfo(developerLog).noquote() << text;
        break;
    }
}

// Lines about the kill switch of the Linux build are kept out of the vpn category.
bool isDropped(const LogEntry& entry)
{
    // Consulted only by info, warning and error, which take the category from the caller. For
    // example, category "VPN" with message "  Linux KS on" is dropped, because the comparison
    // ignores case and the message is trimmed first.
    return entry.category.compare(QLatin1StringView("vpn"), Qt::CaseInsensitive) == 0 &&
           QStringView(entry.message).trimmed().startsWith(QLatin1StringView("Linux KS"));
}

LogEntry entry(LogLevel level, const char* category, const QString& message)
{
    return {level, QString::fromLatin1(category), message, std::nullopt, std::nullopt};
}

LogLevel errorOrInfo(bool isError)
{
    return isError ? LogLevel::error : LogLevel::info;
}

} // namespace

void AppLogger::info(const QString& message, const QString& category)
{
    LogEntry line{LogLevel::info, category, message, std::nullopt, std::nullopt};
    if (!isDropped(line))
        writeApp(line, false);
}

void AppLogger::warning(const QString& message, const QString& category)
{
    LogEntry line{LogLevel::warning, category, message, std::nullopt, std::nullopt};
    if (!isDropped(line))
        writeApp(line, false);
}

void AppLogger::error(const QString& message, const QString& category,
                      const std::optional<QString>& error, const std::optional<QString>& stackTrace)
{
    LogEntry line{LogLevel::error, category, message, error, stackTrace};
    if (!isDropped(line))
        writeApp(line, false);
}

void AppLogger::success(const QString& message)
{
    writeApp(entry(LogLevel::success, "network", message), false);
}

void AppLogger::system(const QString& message)
{
    writeApp(entry(LogLevel::info, "system", message), false);
}

void AppLogger::performance(const QString& message)
{
    writeApp(entry(LogLevel::info, "performance", message), false);
}

void AppLogger::vpn(const QString& message, bool toOpenVpnLog, bool isError)
{
    writeApp(entry(errorOrInfo(isError), "vpn", message), toOpenVpnLog);
}

void AppLogger::network(const QString& message, bool isError)
{
    writeApp(entry(errorOrInfo(isError), "network", message), false);
}

void AppLogger::auth(const QString& message, bool isError)
{
    writeApp(entry(errorOrInfo(isError), "auth", message), false);
}

void AppLogger::cache(const QString& message, bool isError)
{
    writeApp(entry(errorOrInfo(isError), "cache", message), false);
}

void AppLogger::openvpn(const QString& message)
{
    try {
        // Formatted with the OpenVPN line layout and sent only to the OpenVPN stream and file,
        // never to the developer log, the application stream or observers.
        const QString line = LogLineFormat::openVpnLine(lineTime(), LogRedactor::sanitize(message));
        openVpnLogStream().add(line);
        files().writeOpenVpnLine(line);
    } catch (...) {
        // A log line is never worth a failure of its caller.
    }
}

// Adds to the OpenVPN stream only, without writing a file or notifying observers.
void logOpenVpnReadBack(const QString& message)
{
    try {
        AppLogger::openVpnLogStream().add(
            LogLineFormat::openVpnLine(lineTime(), LogRedactor::sanitize(message)));
    } catch (...) {
        // A log line is never worth a failure of its caller.
    }
}

void AppLogger::writeApp(const LogEntry& entry, bool toOpenVpnLog)
{
    try {
        std::optional<QString> error;
        // An error text is kept only on error-level entries and is redacted like the message.
        if (entry.level == LogLevel::error && entry.error)
            error = LogRedactor::sanitize(*entry.error);
        const QString line = LogLineFormat::appLine(lineTime(), entry.category, entry.level,
                                                    LogRedactor::sanitize(entry.message), error);
        // Order is developer log, application stream, file, optional OpenVPN copy, then observers;
        // if a step throws, the later ones are skipped.
        toDeveloperLog(entry.level, line, entry.stackTrace);
        appLogStream().add(line);
        files().writeAppLine(line);
        if (toOpenVpnLog) {
            openVpnLogStream().add(line);
            files().writeOpenVpnLine(line);
        }
        // Observers get the entry as the caller gave it, not the redacted line.
        notifyObservers(entry);
    } catch (...) {
        // A log line is never worth a failure of its caller.
    }
}

BroadcastStream<QString>& AppLogger::appLogStream()
{
    static BroadcastStream<QString> stream(QStringLiteral("AppLogger.appLogStream"));
    return stream;
}

BroadcastStream<QString>& AppLogger::openVpnLogStream()
{
    static BroadcastStream<QString> stream(QStringLiteral("AppLogger.openVpnLogStream"));
    return stream;
}

QCoro::Task<void> AppLogger::initializeFileLogging()
{
    co_await files().initialize();
}

QCoro::Task<void> AppLogger::setFileLoggingEnabled(bool enabled)
{
    co_await files().setEnabled(enabled);
}

QCoro::Task<void> AppLogger::dispose()
{
    // The disposed object stays in the holder, so later calls reach that same instance rather than
    // a fresh one.
    files().dispose();
    co_return;
}

QCoro::Task<bool> AppLogger::clearLogs()
{
    std::optional<QString> failure;
    try {
        // A returned description and a thrown exception are both turned into one failure text,
        // which is then logged through this same logger.
        failure = files().clear();
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    if (failure) {
        error(QStringLiteral("Failed to clear log files: ") + *failure, QStringLiteral("system"));
        co_return false;
    }
    info(QStringLiteral("All log files cleared successfully"), QStringLiteral("system"));
    co_return true;
}

QCoro::Task<std::optional<QString>> AppLogger::ensureOpenVpnLogPath()
{
    co_return co_await files().ensureOpenVpnLogPath();
}

std::optional<QString> AppLogger::appLogFilePath()
{
    return files().appLogPath();
}

std::optional<QString> AppLogger::openVpnLogFilePath()
{
    return files().openVpnLogPath();
}

void AppLogger::setClock(const Clock* clock)
{
    currentClock() = clock ? clock : &Clock::system();
}

void AppLogger::setFileEnvironment(LogFileLimits limits, LogFileLocations locations)
{
    // When none exists yet, files() first makes an instance here only so that it can be disposed
    // and deleted.
    files().dispose();
    LogFiles*& holder = filesHolder();
    delete holder;
    holder = new LogFiles(limits, std::move(locations), now, monotonicMs);
}

int AppLogger::addObserver(Observer observer)
{
    // Ids start at 1 and are never reused, so removing an unknown or already removed id changes
    // nothing.
    static int nextId = 0;
    observers().emplace(++nextId, std::move(observer));
    return nextId;
}

void AppLogger::removeObserver(int id)
{
    observers().erase(id);
}

} // namespace velmo
