/*
 * Implements LogFileWriter through a hidden State holding the descriptor, path and failure flag.
 * Each line is built in a reused buffer. An open descriptor is closed when the identity check
 * finds its file gone, a closed one is reopened, and then the whole line is written. A failed
 * write closes the descriptor, so the next line retries the open. failing makes a run of failures
 * traced once and its end traced once.
 */
#include "core/utils/logging/log_file_writer.h"

#include "core/utils/debug_trace.h"
#include "core/utils/logging/log_file_access.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo {

namespace {

bool sameFile(const struct stat& a, const struct stat& b)
{
    // Device and inode together identify a file, so a new file at the same path compares unequal.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

struct LogFileWriter::State {
    QString path;
    QByteArray encodedPath;
    QByteArray line; // the line being written, its room kept for the next
    std::function<qint64()> monotonicMs;
    qint64 identityCheckMs = 0;
    qint64 lastIdentityCheck = 0;
    int fd = -1;
    bool failing = false;

    void open()
    {
        if (const auto refused =
                LogFileAccess::ensurePrivateFolder(QFileInfo(path).absolutePath())) {
            failWith(QStringLiteral("Log file %1: folder refused (%2)").arg(path, *refused));
            return;
        }
        fd = LogFileAccess::openPrivateFile(path, O_WRONLY | O_APPEND | O_CREAT);
        if (fd < 0 && errno == ELOOP)
            failWith(QStringLiteral("Log file %1 is a link; refused, nothing written").arg(path));
        else if (fd < 0)
            fail(QStringLiteral("cannot open"), errno);
        // The timer restarts on every open, even a failed one, so a fresh descriptor is not
        // checked at once.
        lastIdentityCheck = monotonicMs();
    }

    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    // A file removed, moved away or replaced behind our back is started again at its path
    // rather than written into the void. Two stat calls per line would cost a busy OpenVPN log
    // more than the line itself, so this is looked at once per interval.
    bool isGoneFromItsPath()
    {
        const qint64 now = monotonicMs();
        // With interval 1000 and last check at 5000, a write at 5600 skips the check and one at
        // 6000 runs it. A clock earlier than the last check also runs it and resets the timer.
        if (now - lastIdentityCheck < identityCheckMs && now >= lastIdentityCheck)
            return false;
        lastIdentityCheck = now;
        struct stat open {};
        struct stat atPath {};
        // If fstat fails, the file is treated as still in place.
        if (::fstat(fd, &open) != 0)
            return false;
        // st_nlink 0 means the file was unlinked; a failed stat means nothing is at the path; a
        // different inode means it was replaced.
        return open.st_nlink == 0 || ::stat(encodedPath.constData(), &atPath) != 0 ||
               !sameFile(open, atPath);
    }

    void fail(const QString& what, int error)
    {
        failWith(QStringLiteral("Log file %1: %2 (%3)").arg(what, path, systemError(error)));
    }

    void failWith(const QString& message)
    {
        // Only the first failure of a run is traced.
        if (!failing)
            debugTrace(message, QStringLiteral("AppLogger"));
        failing = true;
    }

    void write(QStringView text)
    {
        // line was resized to 0 after the last write, so its capacity is reused.
        line += text.toUtf8();
        line += '\n';
        if (fd >= 0 && isGoneFromItsPath())
            close();
        if (fd < 0)
            open();
        if (fd >= 0 && writeAll())
            resumed();
        // The line is also discarded when it could not be written.
        line.resize(0);
    }

    bool writeAll()
    {
        const char* data = line.constData();
        qsizetype left = line.size();
        while (left > 0) {
            // Loops over partial writes; with O_APPEND each write goes to the current end of the
            // file.
            const ssize_t written = ::write(fd, data, size_t(left));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                // A write of 0 bytes is reported as ENOSPC.
                fail(QStringLiteral("cannot write"), written < 0 ? errno : ENOSPC);
                close();
                return false;
            }
            data += written;
            left -= written;
        }
        return true;
    }

    void resumed()
    {
        if (!failing)
            return;
        failing = false;
        debugTrace(QStringLiteral("Log file writing resumed: %1").arg(path),
                   QStringLiteral("AppLogger"));
    }
};

LogFileWriter::LogFileWriter(QString path, std::function<qint64()> monotonicMs,
                             std::chrono::milliseconds identityCheckInterval)
    : m_state(std::make_unique<State>())
{
    m_state->path = std::move(path);
    m_state->encodedPath = QFile::encodeName(m_state->path);
    m_state->monotonicMs = std::move(monotonicMs);
    m_state->identityCheckMs = identityCheckInterval.count();
    // The file is opened at once; a failure is only recorded, and the first writeLine tries again.
    m_state->open();
}

LogFileWriter::~LogFileWriter()
{
    m_state->close();
}

const QString& LogFileWriter::path() const
{
    return m_state->path;
}

void LogFileWriter::writeLine(QStringView line)
{
    m_state->write(line);
}

} // namespace velmo
