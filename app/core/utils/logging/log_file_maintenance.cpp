/*
 * Maintains log files on disk through raw descriptors: archive naming, archiving by rename or by
 * copy-and-cut for a file other processes append to, deleting old archives, emptying files full of
 * zero bytes, and truncation. Each open goes through LogFileAccess::openPrivateFile, so a link at
 * the path is refused and the file kept 0600. Descriptor closes each descriptor on every return
 * path. copyRange serves archiveSharedFile both for the fixed head and for the growing tail.
 */
#include "core/utils/logging/log_file_maintenance.h"

#include "core/utils/logging/log_file_access.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo::LogFileMaintenance {

namespace {

QString systemError(int error = errno)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    // A Descriptor may hold -1 from a failed open; isValid reports it and the destructor skips it.
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Copies from `offset` onwards; up to `end` when given, else to the end of the file as it
// grows. Returns the offset reached.
std::optional<off_t> copyRange(int from, int to, off_t offset, std::optional<off_t> end,
                               QString& error)
{
    char buffer[64 * 1024];
    // With no end, the loop runs until pread returns 0, so bytes appended during the copy are
    // copied too.
    while (!end || offset < *end) {
        // With 100000 bytes left, the first pread asks for 65536 and the next for 34464.
        const size_t wanted =
            end ? size_t(std::min<off_t>(sizeof buffer, *end - offset)) : sizeof buffer;
        const ssize_t got = ::pread(from, buffer, wanted, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = systemError();
            return std::nullopt;
        }
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                // A write that returns 0 is reported as ENOSPC, so the loop cannot spin on it.
                error = put < 0 ? systemError() : systemError(ENOSPC);
                return std::nullopt;
            }
            done += put;
        }
        offset += got;
    }
    return offset;
}

} // namespace

QString archivePath(const QString& path, qint64 nowMs)
{
    // If path.archived.1000 exists, path.archived.1001 is tried next, and so on until a free name
    // is found.
    for (qint64 stamp = nowMs;; ++stamp) {
        const QString candidate = path + QStringLiteral(".archived.") + QString::number(stamp);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

std::optional<QString> archiveByRename(const QString& path, const QString& archivePath)
{
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(archivePath).constData()) !=
        0)
        return systemError();
    // Opening it makes private an archive that an earlier version left readable by others.
    Descriptor archive(LogFileAccess::openPrivateFile(archivePath, O_RDONLY));
    return std::nullopt;
}

std::optional<QString> archiveSharedFile(const QString& path, const QString& archivePath)
{
    Descriptor live(LogFileAccess::openPrivateFile(path, O_RDWR));
    if (!live.isValid())
        return systemError();
    struct stat info {};
    if (::fstat(live.get(), &info) != 0)
        return systemError();
    // O_EXCL makes this fail when the archive name was taken after archivePath checked it.
    Descriptor archive(LogFileAccess::openPrivateFile(archivePath, O_WRONLY | O_CREAT | O_EXCL));
    if (!archive.isValid())
        return systemError();

    QString error;
    const off_t block = info.st_blksize > 0 ? info.st_blksize : 4096;
    // head is the largest multiple of block below the size, so at least one byte stays live. With
    // size 10000 and block 4096, head is 8192; with size 8192, it is 4096; with any size up to one
    // block, it is 0.
    const off_t head = info.st_size > block ? ((info.st_size - 1) / block) * block : 0;
    // When the collapse is refused, the head is already in the archive and the copy below
    // continues from head.
    if (head > 0) {
        if (!copyRange(live.get(), archive.get(), 0, head, error))
            return error;
        // The bytes before `head` never change, and the cut is atomic for appending writers.
        if (::fallocate(live.get(), FALLOC_FL_COLLAPSE_RANGE, 0, head) == 0)
            return std::nullopt;
    }
    // Reached when the file is one block or less, or when the collapse failed. Bytes appended
    // before pread sees the end are copied; then the file is emptied.
    if (!copyRange(live.get(), archive.get(), head, std::nullopt, error))
        return error;
    if (::ftruncate(live.get(), 0) != 0)
        return systemError();
    return std::nullopt;
}

void purgeExpiredArchives(const QString& folder, const QDateTime& cutOff,
                          const std::function<bool(QStringView name)>& isArchive)
{
    const QDir dir(folder);
    if (!dir.exists())
        return;
    const auto entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (!entry.isFile() || entry.isSymLink() || !isArchive(entry.fileName()))
            continue;
        // The result of QFile::remove is ignored, so a file that stays is tried again on the next
        // purge.
        if (entry.lastModified() < cutOff)
            QFile::remove(entry.absoluteFilePath());
    }
}

void checkForDamage(const QString& path, qint64 window, double threshold)
{
    // A folder that is refused or cannot be made ends the check before the file is opened.
    if (LogFileAccess::ensurePrivateFolder(QFileInfo(path).absolutePath()))
        return;
    // Opened without following a link: a planted one is neither read nor emptied.
    Descriptor file(LogFileAccess::openPrivateFile(path, O_RDWR | O_CREAT));
    if (!file.isValid())
        return;
    // A negative window becomes 0, which reads nothing and returns at the got == 0 check.
    QByteArray head(int(std::max<qint64>(window, 0)), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < head.size()) {
        // Reads until the window is full or the file ends; a shorter file is judged on the bytes
        // it has.
        const ssize_t read = ::pread(file.get(), head.data() + got, size_t(head.size() - got), got);
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return;
        if (read == 0)
            break;
        got += read;
    }
    if (got == 0)
        return;
    const auto zeros = QByteArrayView(head.constData(), got).count('\0');
    // With got 4096 and threshold 0.1, 500 zeros (0.122) empty the file, while 409 zeros (0.0999)
    // keep it.
    if (double(zeros) / double(got) > threshold)
        ::ftruncate(file.get(), 0);
}

std::optional<QString> truncate(const QString& path)
{
    // There is no O_CREAT here, so a missing file fails and its errno text is returned.
    Descriptor file(LogFileAccess::openPrivateFile(path, O_WRONLY));
    if (!file.isValid() || ::ftruncate(file.get(), 0) != 0)
        return systemError();
    return std::nullopt;
}

} // namespace velmo::LogFileMaintenance
