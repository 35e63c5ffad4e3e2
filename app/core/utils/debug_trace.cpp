/*
 * Writes developer trace lines to a logging category at debug level and hands each line to the
 * observers, which are kept in a map keyed by registration id.
 */
#include "core/utils/debug_trace.h"

#include <QLoggingCategory>

#include <map>

namespace velmo {

namespace {

// Quiet unless asked for, e.g. QT_LOGGING_RULES="velmo.debug.debug=true".
Q_LOGGING_CATEGORY(debugTraceCategory, "velmo.debug", QtInfoMsg)

std::map<int, DebugTraceObserver>& observers()
{
    static std::map<int, DebugTraceObserver> table;
    return table;
}

} // namespace

void debugTrace(const QString& message, const QString& source)
{
    if (source.isEmpty())
        qCDebug(debugTraceCategory).noquote() << message;
    else
        qCDebug(debugTraceCategory).noquote() << "[" + source + "]" << message;
    if (observers().empty())
        return;
    // Observers run on a copy of the map, so one of them may add or remove observers, itself
    // included, during the call without breaking this loop.
    const auto copy = observers();
    for (const auto& [id, observer] : copy)
        observer(source, message);
}

int addDebugTraceObserver(DebugTraceObserver observer)
{
    // Ids start at 1 and only grow, so a removed id is never handed out again. Removing an unknown
    // id does nothing.
    static int nextId = 0;
    observers().emplace(++nextId, std::move(observer));
    return nextId;
}

void removeDebugTraceObserver(int id)
{
    observers().erase(id);
}

} // namespace velmo
