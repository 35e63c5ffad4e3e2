/*
 * Finds the OpenVPN program that connections run and the private profile folder. programCandidates
 * lists, in order, the development copies when allowed and then always the configured program.
 * findOpenVpnProgram skips candidates that do not exist, refuses those TrustedProgram rejects for
 * the required owner, returns the first left, and otherwise throws a StateError naming every
 * candidate. resolvePaths finds the program before it resolves the folder, so a missing program
 * fails before any folder is made; resolving the folder also purges the older temporary profile
 * folders.
 */
#include "core/services/vpn/openvpn/local_open_vpn_binary_resolver.h"

#include "core/exceptions/platform_errors.h"
#include "core/utils/build_settings.h"
#include "core/utils/debug_trace.h"
#include "core/utils/logging/log_folders.h"
#include "platform/secure_mode.h"
#include "platform/trusted_program.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo {

namespace {

const QString kSource = QStringLiteral("LocalOpenVpnBinaryResolver");
// Depth 0 is the executable's own folder, so at most four parents are checked.
constexpr int kRootSearchDepth = 5;

bool isProjectRoot(const QDir& folder)
{
    // Both files are required, so a folder with only its own CMakeLists.txt is not taken for the
    // root.
    return folder.exists(QStringLiteral("CMakeLists.txt")) &&
           folder.exists(QStringLiteral("app/CMakeLists.txt"));
}

// False when nothing is there; a StateError when the system cannot say.
bool existsOnDisk(const QString& path)
{
    // stat follows links, so a link to an existing file counts as existing.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0)
        return true;
    // Only "no such entry" means absent; any other error, such as EACCES, throws and ends the
    // whole search, rather than passing over a path it could not inspect.
    if (errno == ENOENT || errno == ENOTDIR)
        return false;
    throw StateError(QStringLiteral("Cannot check existence of file %1").arg(path));
}

bool isFolderOfOurs(const QString& path)
{
    struct stat info {};
    // lstat does not follow links, so a symbolic link fails S_ISDIR; the owner must be the
    // effective user.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid();
}

} // namespace

OpenVpnProgramSearch OpenVpnProgramSearch::forThisBuild()
{
    OpenVpnProgramSearch search;
    search.executableDir = QCoreApplication::applicationDirPath();
    search.configuredProgram = QString::fromUtf8(build_settings::kOpenVpnProgram);
#ifndef NDEBUG
    // Folders beside the program are not the system's: a program holding a right runs only the
    // configured one.
    search.includeDevelopmentCandidates = !runsInSecureMode();
#endif
    return search;
}

QCoro::Task<OpenVpnPaths> LocalOpenVpnBinaryResolver::resolvePaths(OpenVpnProgramSearch search)
{
    OpenVpnPaths paths;
    paths.openVpnPath = findOpenVpnProgram(search);
    paths.profileDir = co_await resolveProfileDirectory();
    co_return paths;
}

QCoro::Task<QString> LocalOpenVpnBinaryResolver::resolveProfileDirectory()
{
    const QString folder = co_await LogFolders::resolveProfileDirectory();
    // Runs after the folder is resolved; any purge failure is only traced and never reaches the
    // caller.
    purgeLegacySystemTempProfiles(QDir::tempPath());
    co_return folder;
}

void LocalOpenVpnBinaryResolver::purgeLegacySystemTempProfiles(const QString& temporaryFolder)
{
    // Both folder names earlier versions used.
    for (const char* name : {"velmo_vpn_profiles", "velmovpn_profiles"}) {
        const QString path = QDir(temporaryFolder).filePath(QLatin1String(name));
        // Another user's folder, or a link someone planted, is left alone.
        if (!isFolderOfOurs(path))
            continue;
        // A partial removal is traced and left as it is.
        if (QDir(path).removeRecursively())
            debugTrace(QStringLiteral("Purged legacy OpenVPN profile dir: %1").arg(path), kSource);
        else
            debugTrace(
                QStringLiteral("Could not purge legacy profile dir %1: removal failed").arg(path),
                kSource);
    }
}

std::optional<QString> LocalOpenVpnBinaryResolver::findProjectRoot(const QString& executableDir)
{
    QDir folder(executableDir);
    for (int depth = 0; depth < kRootSearchDepth; ++depth) {
        if (isProjectRoot(folder))
            return folder.absolutePath();
        const QString current = folder.absolutePath();
        // cdUp fails or keeps the same path at the filesystem root, which ends the climb early.
        if (!folder.cdUp() || folder.absolutePath() == current)
            break;
    }
    return std::nullopt;
}

QStringList LocalOpenVpnBinaryResolver::programCandidates(const OpenVpnProgramSearch& search)
{
    QStringList candidates;
    if (search.includeDevelopmentCandidates) {
        candidates
            << QDir(search.executableDir).filePath(QStringLiteral("openvpn_binaries/openvpn"));
        // The source tree's copy comes after the one beside the program; the configured program is
        // always last.
        if (const auto root = findProjectRoot(search.executableDir))
            candidates << QDir(*root).filePath(QStringLiteral("openvpn_binaries/openvpn"));
    }
    candidates << search.configuredProgram;
    return candidates;
}

QString LocalOpenVpnBinaryResolver::findOpenVpnProgram(const OpenVpnProgramSearch& search)
{
    const QStringList candidates = programCandidates(search);
    QStringList refused;
    for (const QString& candidate : candidates) {
        // Missing candidates are skipped silently; they still appear in the Searched list of the
        // error.
        if (!existsOnDisk(candidate))
            continue;
        // A refused candidate is never returned, even when no later one exists; its reason is kept
        // for the message.
        if (const auto reason = TrustedProgram::refusal(candidate, search.requiredOwner)) {
            refused << QStringLiteral("%1 (%2)").arg(candidate, *reason);
            continue;
        }
        return candidate;
    }
    // Example: candidates a, b and c where only b exists but is refused gives "…Searched: a, b, c.
    // Refused: b (reason)".
    QString message =
        QStringLiteral("OpenVPN binary not found. Install the openvpn package. Searched: ") +
        candidates.join(QStringLiteral(", "));
    if (!refused.isEmpty())
        message += QStringLiteral(". Refused: ") + refused.join(QStringLiteral(", "));
    throw StateError(message);
}

} // namespace velmo
