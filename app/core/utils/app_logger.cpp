/*
 * Routes every log call through write, which passes each LogEntry first to the replaceable sink
 * and then to each observer, and swallows anything they throw. The default sink prints the
 * message, with any error appended, on the velmo.app category at a severity chosen by the level.
 * The sink and the observer table are function-local statics.
 */
#include "core/utils/app_logger.h"

#include <QLoggingCategory>

#include <map>

namespace velmo {

namespace {

Q_LOGGING_CATEGORY(appLogCategory, "velmo.app")

void defaultSink(const LogEntry& entry)
{
    QString line = entry.message;
    if (entry.error)
        line += " | Error: " + *entry.error;
    switch (entry.level) {
    case LogLevel::warning:
        qCWarning(appLogCategory).noquote() << line;
        break;
    case LogLevel::error:
        qCCritical(appLogCategory).noquote() << line;
        break;
    // Success and info lines both print at info level; this sink prints neither the category nor
    // the stack trace.
    default:
        qCInfo(appLogCategory).noquote() << line;
        break;
    }
}

AppLogger::Sink& sink()
{
    static AppLogger::Sink current = defaultSink;
    return current;
}

std::map<int, AppLogger::Observer>& observers()
{
    static std::map<int, AppLogger::Observer> table;
    return table;
}

}  // namespace

void AppLogger::info(const QString& message, const QString& category)
{
    write({LogLevel::info, category, message, std::nullopt, std::nullopt});
}

void AppLogger::warning(const QString& message, const QString& category)
{
    write({LogLevel::warning, category, message, std::nullopt, std::nullopt});
}

void AppLogger::error(const QString& message, const QString& category,
                      const std::optional<QString>& error, const std::optional<QString>& stackTrace)
{
    write({LogLevel::error, category, message, error, stackTrace});
}

void AppLogger::success(const QString& message)
{
    write({LogLevel::success, QStringLiteral("network"), message, std::nullopt, std::nullopt});
}

void AppLogger::system(const QString& message)
{
    write({LogLevel::info, QStringLiteral("system"), message, std::nullopt, std::nullopt});
}

void AppLogger::performance(const QString& message)
{
    write({LogLevel::info, QStringLiteral("performance"), message, std::nullopt, std::nullopt});
}

void AppLogger::setSink(Sink newSink)
{
    // An empty function falls back to the default sink, so write never calls an empty sink.
    sink() = newSink ? std::move(newSink) : Sink(defaultSink);
}

void AppLogger::resetSink()
{
    sink() = defaultSink;
}

int AppLogger::addObserver(Observer observer)
{
    // Ids start at 1 and only rise, so a removed id is never handed out again.
    static int nextId = 0;
    observers().emplace(++nextId, std::move(observer));
    return nextId;
}

void AppLogger::removeObserver(int id)
{
    observers().erase(id);
}

void AppLogger::write(LogEntry entry)
{
    // A logging failure must never reach the caller.
    try {
        sink()(entry);
        if (!observers().empty()) {
            // Observers run over a copy, so one that adds or removes an observer does not disturb
            // the loop; an observer removed this way still receives the current entry.
            const auto copy = observers();
            for (const auto& [id, observer] : copy)
                observer(entry);
        }
    } catch (...) {
    }
}

}  // namespace velmo
