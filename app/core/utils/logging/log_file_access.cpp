/*
 * Keeps log folders and files private with raw POSIX calls. A folder is created if needed, then
 * opened without following a link, checked against our effective uid and reset to 0700. A file is
 * opened with O_NOFOLLOW and, when ours but open to group or others, reset to 0600. Ownership and
 * mode are checked through fstat and fchmod on the opened descriptor, so the object checked is the
 * one opened. Failures return as text, or as -1 with errno set.
 */
#include "core/utils/logging/log_file_access.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo::LogFileAccess {

namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

std::optional<QString> ensurePrivateFolder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // Only ENOENT, a missing parent, leads to creating parents and retrying. EEXIST falls through
    // to the checks below, so an existing folder is vetted like a new one.
    if (::mkdir(name.constData(), kPrivateFolderMode) != 0 && errno == ENOENT) {
        const QString parent = QFileInfo(QDir::cleanPath(path)).absolutePath();
        // QDir::mkpath makes the parents with the process umask; only the last component gets 0700
        // here.
        if (!QDir().mkpath(parent))
            return QStringLiteral("cannot create %1").arg(parent);
        ::mkdir(name.constData(), kPrivateFolderMode);
    }
    // O_NOFOLLOW makes a link at the last component fail with ELOOP, and O_DIRECTORY makes a plain
    // file fail with ENOTDIR.
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR)
            return QStringLiteral("%1 is a link or a file, not a folder of ours").arg(path);
        return QStringLiteral("%1: %2").arg(path, systemError(error));
    }
    std::optional<QString> failure;
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        failure = QStringLiteral("%1: %2").arg(path, systemError(errno));
    else if (info.st_uid != ::geteuid())
        failure = QStringLiteral("%1 belongs to another user").arg(path);
    else if ((info.st_mode & 07777) != kPrivateFolderMode && ::fchmod(fd, kPrivateFolderMode) != 0)
        failure = QStringLiteral("%1: %2").arg(path, systemError(errno));
    ::close(fd);
    return failure;
}

bool isWritableOnlyByUs(const QString& path)
{
    struct stat info {};
    // stat follows links here, unlike the two functions that open.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int openPrivateFile(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC,
                          kPrivateFileMode);
    if (fd < 0)
        return -1;
    struct stat info {};
    // Only a file we own is changed, and only when a group or other bit is set: a 0400 file stays
    // 0400.
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() &&
        (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        ::fchmod(fd, kPrivateFileMode);
    return fd;
}

} // namespace velmo::LogFileAccess
