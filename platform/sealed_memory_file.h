#pragma once

#include <QByteArrayView>
#include <QString>

namespace velmo {

// Bytes in an anonymous memory file sealed against every change: neither this program nor any
// process that inherits or reopens it can write, grow or shrink it, or lift the seals. Unlike a
// file in a folder, no one can put another file in its place. Its descriptor is closed on exec
// unless the child that is to read it keeps it (keepAcrossExec).
class SealedMemoryFile {
public:
    // `name` only shows in the process's descriptor list. Fails with StorageError.
    static SealedMemoryFile create(const char* name, QByteArrayView content);

    SealedMemoryFile() = default;
    ~SealedMemoryFile();
    SealedMemoryFile(SealedMemoryFile&& other) noexcept;
    SealedMemoryFile& operator=(SealedMemoryFile&& other) noexcept;
    SealedMemoryFile(const SealedMemoryFile&) = delete;
    SealedMemoryFile& operator=(const SealedMemoryFile&) = delete;

    bool isOpen() const { return m_descriptor >= 0; }
    int descriptor() const { return m_descriptor; }
    // The path by which a program that inherited the descriptor opens the file anew, at its
    // start, as often as it likes: "/proc/self/fd/N".
    QString pathInHeir() const;
    void close();

    // Runs in a child between fork and exec, async-signal-safe: the program it executes inherits
    // `descriptor`. False when that cannot be arranged.
    static bool keepAcrossExec(int descriptor) noexcept;

private:
    explicit SealedMemoryFile(int descriptor) : m_descriptor(descriptor) {}

    int m_descriptor = -1;
};

} // namespace velmo
