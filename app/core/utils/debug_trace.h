#pragma once

#include <QString>

#include <functional>

namespace velmo {

// The developer-only channel: single lines for an attached debugger or a diagnostic
// console. Never reaches a log file, a log stream or the redaction.
void debugTrace(const QString& message, const QString& source = {});

// Observers see every trace; tests use this to check what was traced.
using DebugTraceObserver = std::function<void(const QString& source, const QString& message)>;
int addDebugTraceObserver(DebugTraceObserver observer);
void removeDebugTraceObserver(int id);

} // namespace velmo
