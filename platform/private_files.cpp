/*
 * Carries out PrivateFiles with raw POSIX calls, so that ownership, type and mode are checked on
 * the very object that gets used. Each failure becomes a SecureStoreError carrying the operation,
 * the path and the errno text. FileDescriptor closes every opened descriptor on each way out of a
 * block. writeAtomically goes through a ".tmp" sibling and a rename. wipe truncates a regular file
 * before unlinking it.
 */
#include "platform/private_files.h"

#include "platform/secure_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo {

namespace {

SecureStoreError systemError(const QString& what, const QString& path)
{
    // Reads errno when called, so the error must be built before any other call can change errno.
    return SecureStoreError(
        QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno))));
}

class FileDescriptor {
public:
    // Owns one descriptor. A negative value, as a failed open returns, is never closed.
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

void PrivateFiles::ensureFolder(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    const QString parent = QFileInfo(folder).absolutePath();
    // Only the parents are made with mkpath. The last folder is made by mkdir with 0700, which the
    // umask can only narrow.
    if (!QDir().mkpath(parent))
        throw SecureStoreError(QStringLiteral("Cannot create folder %1").arg(parent));
    if (::mkdir(native.constData(), 0700) == 0)
        return;
    if (errno != EEXIST)
        throw systemError(QStringLiteral("Cannot create folder"), folder);
    struct stat info {};
    // lstat rather than stat, so a symbolic link at the path is seen as a link and refused instead
    // of followed.
    if (::lstat(native.constData(), &info) != 0)
        throw systemError(QStringLiteral("Cannot inspect"), folder);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        throw SecureStoreError(QStringLiteral("Refusing %1: not a folder of ours").arg(folder));
    // The 07777 mask takes in the setuid, setgid and sticky bits as well, so a folder at 1700 is
    // also reset to 0700.
    if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        throw systemError(QStringLiteral("Cannot protect folder"), folder);
}

std::optional<QByteArray> PrivateFiles::read(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW makes open fail when the last component is a link; that failure throws below
    // instead of returning nothing.
    FileDescriptor fd(::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw systemError(QStringLiteral("Cannot open"), path);
    }
    struct stat info {};
    // The checks use the open descriptor, so the file inspected is the one read even if the path
    // changes meanwhile.
    if (::fstat(fd.get(), &info) != 0)
        throw systemError(QStringLiteral("Cannot inspect"), path);
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        throw SecureStoreError(QStringLiteral("Refusing %1: not a file of ours").arg(path));
    QByteArray content;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        // An interrupted read is retried. Only a zero count ends the loop, so the whole file is
        // read however short each single read is.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw systemError(QStringLiteral("Cannot read"), path);
        if (count == 0)
            break;
        content.append(buffer, count);
    }
    return content;
}

void PrivateFiles::writeAtomically(const QString& path, const QByteArray& content)
{
    const QByteArray native = QFile::encodeName(path);
    const QByteArray temporary = native + ".tmp";
    // A ".tmp" left by an earlier failed call is removed first, because O_EXCL below refuses an
    // existing file.
    if (::unlink(temporary.constData()) != 0 && errno != ENOENT)
        throw systemError(QStringLiteral("Cannot remove"), QFile::decodeName(temporary));
    {
        FileDescriptor fd(::open(temporary.constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0)
            throw systemError(QStringLiteral("Cannot create"), QFile::decodeName(temporary));
        // The 0600 passed to open is narrowed by the umask; fchmod sets it exactly.
        if (::fchmod(fd.get(), 0600) != 0)
            throw systemError(QStringLiteral("Cannot protect"), QFile::decodeName(temporary));
        qsizetype written = 0;
        while (written < content.size()) {
            const ssize_t count =
                ::write(fd.get(), content.constData() + written, size_t(content.size() - written));
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                throw systemError(QStringLiteral("Cannot write"), QFile::decodeName(temporary));
            written += count;
        }
        // The content reaches the disk before the rename, so the target holds either the old
        // content or the whole new one.
        if (::fsync(fd.get()) != 0)
            throw systemError(QStringLiteral("Cannot flush"), QFile::decodeName(temporary));
    }
    // A throw anywhere above leaves the ".tmp" behind; the next call removes it before creating a
    // new one.
    if (::rename(temporary.constData(), native.constData()) != 0)
        throw systemError(QStringLiteral("Cannot replace"), path);
}

void PrivateFiles::wipe(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat entry {};
    if (::lstat(native.constData(), &entry) != 0) {
        if (errno == ENOENT)
            return;
        throw systemError(QStringLiteral("Cannot inspect"), path);
    }
    if (S_ISREG(entry.st_mode)) {
        // O_NOFOLLOW keeps a link swapped in after the lstat from being opened; the open then
        // fails and throws.
        FileDescriptor fd(::open(native.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0)
            throw systemError(QStringLiteral("Cannot open"), path);
        // If fstat fails or the inode or device differs, nothing is emptied, but the entry is
        // still unlinked below.
        struct stat opened {};
        // The entry may have been swapped since it was looked at; empty only what was seen.
        if (::fstat(fd.get(), &opened) == 0 && opened.st_ino == entry.st_ino &&
            opened.st_dev == entry.st_dev && ::ftruncate(fd.get(), 0) != 0)
            throw systemError(QStringLiteral("Cannot empty"), path);
    }
    // ENOENT is tolerated because the entry may vanish between the checks above and this call.
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        throw systemError(QStringLiteral("Cannot remove"), path);
}

} // namespace velmo
