/*
 * Hooks into the application's log, debug trace and uncaught-error handler for the lifetime of an
 * object: each constructor registers a callback that appends to the object's own list, and each
 * destructor takes it away again, so a test reads only what arrived while its capture existed.
 */
#include "support/capture.h"

#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"

namespace velmo::test {

LogCapture::LogCapture()
    : m_id(AppLogger::addObserver([this](const LogEntry& entry) { m_entries.push_back(entry); }))
{
}

LogCapture::~LogCapture()
{
    // The id returned at registration is the only handle to the observer; without this call the
    // callback would keep writing into a destroyed object.
    AppLogger::removeObserver(m_id);
}

QStringList LogCapture::messages() const
{
    QStringList result;
    for (const auto& entry : m_entries)
        result << entry.message;
    return result;
}

bool LogCapture::contains(const QString& message) const
{
    return messages().contains(message);
}

TraceCapture::TraceCapture()
    : m_id(addDebugTraceObserver(
          [this](const QString&, const QString& message) { m_messages << message; }))
{
}

TraceCapture::~TraceCapture()
{
    removeDebugTraceObserver(m_id);
}

bool TraceCapture::containsPrefix(const QString& prefix) const
{
    for (const auto& message : m_messages)
        if (message.startsWith(prefix))
            return true;
    return false;
}

UncaughtErrorCapture::UncaughtErrorCapture()
{
    setUncaughtErrorHandler([this](std::exception_ptr error, const QString& context) {
        m_reports.push_back({error, context, describeException(error)});
    });
}

UncaughtErrorCapture::~UncaughtErrorCapture()
{
    // The handler is replaced, not stacked, so two captures alive at once leave only the newer one
    // receiving reports.
    setUncaughtErrorHandler(nullptr);
}

} // namespace velmo::test
