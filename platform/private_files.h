#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmo {

// Files of ours that hold secrets or decide where they are kept: 0600 inside a 0700 folder
// of ours, never opened through a symbolic link. Failures throw SecureStoreError.
class PrivateFiles {
public:
    // Creates the folder 0700, or checks that an existing one is a folder of ours (not a link)
    // and takes away what others may do in it.
    static void ensureFolder(const QString& folder);
    // Nothing when the file does not exist. Refuses links, other kinds of files and files of
    // other users.
    static std::optional<QByteArray> read(const QString& path);
    // Writes a 0600 file beside the target and renames it over the target, which replaces a
    // link instead of following it.
    static void writeAtomically(const QString& path, const QByteArray& content);
    // Empties the file, then removes it. A link or any other kind of entry is removed without
    // touching what it points to; a path that does not exist is no failure.
    static void wipe(const QString& path);
};

} // namespace velmo
