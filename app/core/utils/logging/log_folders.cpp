/*
 * Resolves the folders for the logs. The app log folder is the first candidate that can be made
 * private and is writable: "logs" under the app data folder, then a folder under the runtime
 * location when that location is writable only by us. The profile folder is "velmovpn_profiles"
 * under the app data folder, and the coroutine throws FileSystemException when it cannot be made
 * private.
 */
#include "core/utils/logging/log_folders.h"

#include "core/exceptions/file_system_exception.h"
#include "core/utils/debug_trace.h"
#include "core/utils/logging/log_file_access.h"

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
        const QString folder = QDir::cleanPath(candidate);
        if (const auto refused = LogFileAccess::ensurePrivateFolder(folder)) {
            debugTrace(QStringLiteral("Log folder not used: %1").arg(*refused),
                       QStringLiteral("AppLogger"));
            continue;
        }
        // Checked after ensurePrivateFolder has created the folder and set it to 0700.
        if (QFileInfo(folder).isWritable())
            return folder;
    }
    return std::nullopt;
}

std::optional<QString> fallbackLogFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // The runtime location is used only when it is ours and not writable by group or others.
    if (runtime.isEmpty() || !LogFileAccess::isWritableOnlyByUs(runtime))
        return std::nullopt;
    return runtime + QStringLiteral("/velmovpn_logs");
}

std::optional<QString> resolveLogFolder()
{
    QStringList candidates;
    const QString data = dataFolder();
    if (!data.isEmpty())
        candidates << data + QStringLiteral("/logs");
    if (const auto fallback = fallbackLogFolder())
        candidates << *fallback;
    return firstUsableFolder(candidates);
}

QCoro::Task<QString> resolveProfileDirectory()
{
    const QString data = dataFolder();
    const QString folder = data + QStringLiteral("/velmovpn_profiles");
    // The path is built first so the exception can name it, even when the data folder is empty.
    if (data.isEmpty())
        throw FileSystemException(QStringLiteral("Creation failed"), folder);
    if (const auto refused = LogFileAccess::ensurePrivateFolder(folder))
        throw FileSystemException(*refused, folder);
    co_return folder;
}

} // namespace velmo::LogFolders
