#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <sys/types.h>

namespace velmo {

// One running process as `/proc` shows it.
struct ProcessInfo {
    qint64 pid = 0;
    uid_t owner = 0;
    // Empty when the system does not let us read it.
    QString executable;
    // The argument vector, the program's own name first.
    QStringList arguments;
};

// The processes of this machine, and a way to end one of them without ever hitting another
// process that later got the same number.
class ProcessTable {
public:
    static QString defaultRoot() { return QStringLiteral("/proc"); }

    static QList<ProcessInfo> list(const QString& root = defaultRoot());
    static std::optional<ProcessInfo> read(qint64 pid, const QString& root = defaultRoot());

    // Kills the process when `isTarget` holds for it, read again after it is pinned by a
    // pidfd. True when the signal went out.
    static bool killIf(qint64 pid, const std::function<bool(const ProcessInfo&)>& isTarget);
};

} // namespace velmo
