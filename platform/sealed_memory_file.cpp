/*
 * Keeps bytes in a sealed memfd owned by a move-only descriptor holder. create makes the memory
 * file, moves its descriptor above the standard streams when needed, writes all the content, then
 * adds the seals, throwing StorageError at any failing step. The holder closes the descriptor on
 * destruction or reassignment. keepAcrossExec clears close-on-exec in a child, so the executed
 * program inherits the descriptor and can reopen it through pathInHeir.
 */
#include "platform/sealed_memory_file.h"

#include "platform/storage_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace velmo {

namespace {

StorageError failure(const char* step)
{
    // Reads errno when built, so it must be built right after the failing call.
    return StorageError(
        QStringLiteral("Sealed memory file: %1 failed: %2")
            .arg(QLatin1String(step), QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace

SealedMemoryFile SealedMemoryFile::create(const char* name, QByteArrayView content)
{
    const int made = ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (made < 0)
        throw failure("memfd_create");
    // Owned from here on, so each throw below closes the descriptor.
    SealedMemoryFile file(made);
    // A child gets new standard streams on 0 to 2, which would replace a file kept there.
    if (made <= STDERR_FILENO) {
        // The duplicate takes the lowest free number of 3 or more and again closes on exec.
        const int moved = ::fcntl(made, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (moved < 0)
            throw failure("moving the descriptor");
        // Closes the first descriptor.
        file = SealedMemoryFile(moved);
    }
    // write may take only part of the content; the loop goes on from where it stopped and retries
    // a write interrupted by a signal.
    for (qsizetype written = 0; written < content.size();) {
        const ssize_t step =
            ::write(file.m_descriptor, content.data() + written, size_t(content.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            throw failure("write");
        written += step;
    }
    // Sealing comes after writing because F_SEAL_WRITE forbids further writes; F_SEAL_SEAL stops
    // any seal from being added or changed later.
    if (::fcntl(file.m_descriptor, F_ADD_SEALS,
                F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        throw failure("sealing");
    return file;
}

SealedMemoryFile::~SealedMemoryFile()
{
    close();
}

SealedMemoryFile::SealedMemoryFile(SealedMemoryFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

SealedMemoryFile& SealedMemoryFile::operator=(SealedMemoryFile&& other) noexcept
{
    if (this != &other) {
        // Closes the held descriptor before taking the other's; the self-check keeps a self-move
        // from closing its own.
        close();
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

QString SealedMemoryFile::pathInHeir() const
{
    // The number holds in the heir because an inherited descriptor keeps its number across exec.
    return QStringLiteral("/proc/self/fd/%1").arg(m_descriptor);
}

void SealedMemoryFile::close()
{
    if (m_descriptor >= 0)
        ::close(std::exchange(m_descriptor, -1));
}

bool SealedMemoryFile::keepAcrossExec(int descriptor) noexcept
{
    // Setting the descriptor flags to 0 clears FD_CLOEXEC; fcntl is async-signal-safe, so this can
    // run between fork and exec.
    return ::fcntl(descriptor, F_SETFD, 0) == 0;
}

} // namespace velmo
