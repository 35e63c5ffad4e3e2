#include "platform/process_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velmo {

namespace {

// An argument vector is rarely more than a few kilobytes; the kernel caps what it shows.
constexpr qint64 kArgumentsLimit = 256 * 1024;

QStringList readArguments(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // In small pieces: a buffer of the whole limit for each of a few hundred processes costs a
    // mapping of memory each, and a scan took seconds on a busy machine.
    QByteArray raw;
    char piece[4096];
    while (raw.size() < kArgumentsLimit) {
        const qint64 got =
            file.read(piece, std::min<qint64>(qint64(sizeof piece), kArgumentsLimit - raw.size()));
        if (got <= 0)
            break;
        raw.append(piece, qsizetype(got));
    }
    if (raw.endsWith('\0'))
        raw.chop(1);
    QStringList arguments;
    if (raw.isEmpty())
        return arguments;
    for (const QByteArray& argument : raw.split('\0'))
        arguments << QFile::decodeName(argument);
    return arguments;
}

} // namespace

std::optional<ProcessInfo> ProcessTable::read(qint64 pid, const QString& root)
{
    const QString folder = root + QLatin1Char('/') + QString::number(pid);
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    ProcessInfo process;
    process.pid = pid;
    process.owner = info.st_uid;
    process.executable = QFileInfo(folder + QStringLiteral("/exe")).symLinkTarget();
    process.arguments = readArguments(folder + QStringLiteral("/cmdline"));
    return process;
}

QList<ProcessInfo> ProcessTable::list(const QString& root)
{
    QList<ProcessInfo> processes;
    const QStringList entries = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid <= 0)
            continue;
        if (auto process = read(pid, root))
            processes << *process;
    }
    return processes;
}

bool ProcessTable::killIf(qint64 pid, const std::function<bool(const ProcessInfo&)>& isTarget)
{
    // Through syscall(2): the C library's declarations of these lack C linkage for C++.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (pidfd < 0)
        return false;
    bool sent = false;
    if (const auto process = read(pid); process && isTarget(*process))
        sent = ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0;
    ::close(pidfd);
    return sent;
}

} // namespace velmo
