#pragma once

#include <QString>

#include <optional>

namespace velmo {

// A file that a store can no longer read (not its format, a failed integrity check, a lost
// key) is moved aside, never deleted: the store starts empty and the file stays for recovery.
class DamagedFile {
public:
    // ".damaged-" and the time in UTC, shared by the files of one damaged store.
    static QString newSuffix();
    // Renames the file to its path with the suffix, with a counter after it when that name is
    // taken: never over another file. The new path, or nothing with errno set when the file
    // could not be moved.
    static std::optional<QString> moveAside(const QString& path, const QString& suffix);
};

} // namespace velmo
