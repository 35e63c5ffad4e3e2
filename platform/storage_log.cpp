/*
 * Sends storage warnings to a process-wide sink kept in a function-local static, or to the
 * velmo.storage logging category while that sink is empty.
 */
#include "platform/storage_log.h"

#include <QLoggingCategory>

namespace velmo {

namespace {

Q_LOGGING_CATEGORY(storageLog, "velmo.storage")

StorageLog::Sink& currentSink()
{
    static StorageLog::Sink sink;
    return sink;
}

} // namespace

void StorageLog::setSink(Sink sink)
{
    currentSink() = std::move(sink);
}

void StorageLog::warning(const QString& line)
{
    if (const auto& sink = currentSink())
        sink(line);
    else
        qCWarning(storageLog).noquote() << line;
}

} // namespace velmo
