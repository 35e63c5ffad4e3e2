/*
 * Finds writable folders for logs and tunnel profiles under the per-user data location, or under
 * the temporary location, and creates them when needed.
 */
#include "core/utils/log_folders.h"

#include "core/exceptions/file_system_exception.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace velmo::LogFolders {

namespace {

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

} // namespace

std::optional<QString> firstUsableFolder(const QStringList& candidates)
{
    for (const QString& candidate : candidates) {
        if (candidate.isEmpty())
            continue;
        // mkpath also succeeds when the folder already exists, so an existing folder that cannot
        // be written is skipped by the writability check.
        if (QDir().mkpath(candidate) && QFileInfo(candidate).isWritable())
            return QDir::cleanPath(candidate);
    }
    return std::nullopt;
}

std::optional<QString> resolveLogFolder()
{
    QStringList candidates;
    const QString data = dataFolder();
    // An empty data location would give "/logs" at the root, so that candidate is not offered.
    if (!data.isEmpty())
        candidates << data + QStringLiteral("/logs");
    candidates << QStandardPaths::writableLocation(QStandardPaths::TempLocation) +
                      QStringLiteral("/velmovpn_logs");
    return firstUsableFolder(candidates);
}

QCoro::Task<QString> resolveProfileDirectory()
{
    const QString folder = dataFolder() + QStringLiteral("/velmovpn_profiles");
    // An empty data location is refused, so "/velmovpn_profiles" is never made at the root. The
    // exception is thrown inside the coroutine, so the caller sees it when awaiting the task.
    if (dataFolder().isEmpty() || !QDir().mkpath(folder))
        throw FileSystemException(QStringLiteral("Creation failed"), folder);
    co_return folder;
}

} // namespace velmo::LogFolders
