#pragma once

#include "core/utils/async_utils.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

namespace velmo::fuzz {

// Stops the run when a target's invariant breaks; libFuzzer keeps the input as a crash.
inline void check(bool holds, const char* invariant)
{
    if (holds)
        return;
    std::fprintf(stderr, "Invariant broken: %s\n", invariant);
    std::abort();
}

inline QByteArray bytesOf(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// The operations the targets drive wait on nothing, so their tasks have finished by the time
// they return; the outcome is taken at once, a failure rethrown.
template <typename T>
T finishedOutcome(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr error;
    [&]() -> detail::DetachedCoroutine {
        try {
            value.emplace(co_await task);
        } catch (...) {
            error = std::current_exception();
        }
    }();
    if (error)
        std::rethrow_exception(error);
    check(value.has_value(), "the operation finished without waiting");
    return std::move(*value);
}

// Replaces the content of a private file of ours (0600), as the program would find it on disk.
inline void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
              file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) &&
              file.write(content) == content.size(),
          "the input file can be written");
}

// Stores move a damaged file aside instead of deleting it; a long run would fill the disk.
inline void removeMovedAside(const QString& folderPath)
{
    QDir folder(folderPath);
    for (const QString& name : folder.entryList({QStringLiteral("*.damaged-*")}, QDir::Files))
        folder.remove(name);
}

} // namespace velmo::fuzz
