#pragma once

#include <QString>

#include <optional>

namespace velmo {

// Log files are ours alone: their folders 0700 and the files 0600, and a link planted where
// a folder or a file belongs is refused rather than followed.
namespace LogFileAccess {

// Makes `path` a private folder of ours: created with its missing parents when absent, mode
// 0700 when it was looser. The reason when it is a link, not a folder, owned by another user
// or cannot be made; none on success.
std::optional<QString> ensurePrivateFolder(const QString& path);

// Whether only we can write into `path` (the folder itself, links followed): ours, and
// neither group nor others may write.
bool isWritableOnlyByUs(const QString& path);

// open(2) of a log file that never follows a link at its place (fails with ELOOP) and
// creates the file 0600. A file of ours that others could read is made 0600. The
// descriptor, or -1 with errno set.
int openPrivateFile(const QString& path, int flags);

} // namespace LogFileAccess

} // namespace velmo
