#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace velmo {

// The file-level rules of the log files: archive names, archiving, age-out and the damage
// check. Each works on real files and reports failures as text, never by throwing.
namespace LogFileMaintenance {

// The file's full path, ".archived." and the time in milliseconds since the epoch; a later
// millisecond is taken when that name is already in use.
QString archivePath(const QString& path, qint64 nowMs);

// Renames a file only this process writes to its archive name.
std::optional<QString> archiveByRename(const QString& path, const QString& archivePath);

// Moves the content of a file that other processes append to (with O_APPEND) into the
// archive while they keep writing. Whole blocks are cut from the front of the live file in
// one step, so no line is lost and the live file keeps only its last partial block; where
// the file system cannot cut ranges, the rest is copied and the file truncated, which loses
// what another process appends between the two.
std::optional<QString> archiveSharedFile(const QString& path, const QString& archivePath);

// Deletes the plain files in the folder (not below it, links not followed) whose name the
// predicate accepts and whose last change is older than the cut-off. A file that cannot be
// deleted is skipped.
void purgeExpiredArchives(const QString& folder, const QDateTime& cutOff,
                          const std::function<bool(QStringView name)>& isArchive);

// Creates a missing file with its folders (private, as LogFileAccess makes them); empties one
// whose first `window` bytes are more than `threshold` zero bytes. A failure, or a link at
// the file's place, leaves it as it was.
void checkForDamage(const QString& path, qint64 window, double threshold);

// Empties a file that exists; a link at its place is refused.
std::optional<QString> truncate(const QString& path);

} // namespace LogFileMaintenance

} // namespace velmo
