/*
 * Prepares the files one OpenVPN connection needs, and clears them and two tunnel routes away
 * again. A profile is sanitized and then sealed into a memory file, so its text is never written
 * to the profile folder. Credentials and a random management password are written with
 * PrivateFiles::writeAtomically into the folder, under a name made by fileStem or a fixed name.
 * Cleanup wipes by file-name suffix across the whole folder, so files left under any alias are
 * caught. It traces each failure instead of throwing. Route cleanup runs the ip program through
 * the ProgramRunner it is given, by default systemProgramRunner.
 */
#include "core/services/vpn/openvpn/local_open_vpn_config_setup.h"

#include "core/exceptions/platform_errors.h"
#include "core/services/vpn/openvpn/local_open_vpn_names.h"
#include "core/services/vpn/openvpn/open_vpn_profile_sanitizer.h"
#include "core/utils/debug_trace.h"
#include "core/utils/logging/app_logger.h"
#include "platform/private_files.h"
#include "platform/program_run.h"
#include "platform/secure_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <array>

namespace velmo {

namespace {

const QString kSource = QStringLiteral("LocalOpenVpnConfigSetup");
// The time limit passed to runProgramWithNetworkRight for each route command that
// systemProgramRunner runs.
constexpr std::chrono::seconds kRouteCommandLimit{10};
// Filled as 24/4 = 6 random 32-bit words, so it must stay a multiple of 4 for the words to cover
// every byte read back. Base64url without padding turns 24 bytes into exactly 32 characters.
constexpr int kManagementPasswordBytes = 24;

// Runs "ip route del <route> dev <tunnel device>". A route with the same prefix on another device
// is left alone.
QCoro::Task<void> deleteSplitRoute(ProgramRunner runner, QString route)
{
    const QStringList arguments{QStringLiteral("route"), QStringLiteral("del"), route,
                                QStringLiteral("dev"), LocalOpenVpnNames::tunnelDevice()};
    // Starts at -1, so a runner that throws also reaches the not-found trace below. No
    // std::exception leaves this task.
    int exitCode = -1;
    try {
        exitCode = co_await runner(LocalOpenVpnNames::ipProgram(), arguments);
    } catch (const std::exception& error) {
        debugTrace(QStringLiteral("Route deletion did not run: %1").arg(error.what()), kSource);
    }
    if (exitCode != 0)
        debugTrace(QStringLiteral("Route %1 not found on %2 (normal)")
                       .arg(route, LocalOpenVpnNames::tunnelDevice()),
                   kSource);
}

} // namespace

ProgramRunner systemProgramRunner()
{
    return [](const QString& program, const QStringList& arguments) {
        return runProgramWithNetworkRight(program, arguments, kRouteCommandLimit);
    };
}

LocalOpenVpnConfigSetup::LocalOpenVpnConfigSetup(QString profileDir)
    : m_profileDir(std::move(profileDir))
{
}

QString LocalOpenVpnConfigSetup::fileStem(const QString& alias)
{
    // Accepts 1 to 64 letters, digits, dots, underscores or hyphens. "us-east.1" stays as it is,
    // while "a/b" (it has a slash) and an empty alias become 64 hex characters of SHA-256.
    static const QRegularExpression kPlainName(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    if (kPlainName.match(alias).hasMatch())
        return alias;
    return QString::fromLatin1(
        QCryptographicHash::hash(alias.toUtf8(), QCryptographicHash::Sha256).toHex());
}

SealedMemoryFile LocalOpenVpnConfigSetup::sealProfile(const QString& alias, const QString& profile)
{
    // A non-empty refusal stops here with FormatError and nothing sealed. Dropped parts are only
    // logged as a warning, and the rest of the profile is still used.
    const SanitizedOpenVpnProfile sanitized = OpenVpnProfileSanitizer::sanitize(profile);
    if (!sanitized.refusal.isEmpty())
        throw FormatError(
            QStringLiteral("The server profile cannot be used: %1").arg(sanitized.refusal));
    if (!sanitized.dropped.isEmpty())
        AppLogger::warning(QStringLiteral("Removed from the server profile: %1")
                               .arg(sanitized.dropped.join(QStringLiteral(", "))),
                           QStringLiteral("vpn"));
    SealedMemoryFile sealed = SealedMemoryFile::create("openvpn-profile", sanitized.text.toUtf8());
    debugTrace(QStringLiteral("Created config file for %1").arg(alias), kSource);
    return sealed;
}

std::optional<QString> LocalOpenVpnConfigSetup::createAuthFile(const QString& alias,
                                                               const QString& username,
                                                               const QString& password) const
{
    // Only the user name is checked: an empty password still writes a file holding the name and a
    // line feed.
    if (username.isEmpty()) {
        debugTrace(QStringLiteral("No user name: no credential file for %1").arg(alias), kSource);
        return std::nullopt;
    }
    const QString path =
        QDir(m_profileDir).filePath(fileStem(alias) + LocalOpenVpnNames::credentialSuffix());
    // The content is the user name, a line feed and the password, with no line feed after it.
    PrivateFiles::writeAtomically(path, (username + QLatin1Char('\n') + password).toUtf8());
    return path;
}

ManagementPasswordFile LocalOpenVpnConfigSetup::createManagementPasswordFile() const
{
    std::array<quint32, kManagementPasswordBytes / 4> words{};
    // Uses the system generator, which draws on the operating system's random source.
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray raw(reinterpret_cast<const char*>(words.data()), kManagementPasswordBytes);
    ManagementPasswordFile file;
    file.password = QString::fromLatin1(
        raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // The name is fixed rather than per alias, so each call replaces the file an earlier call
    // wrote.
    file.path = QDir(m_profileDir).filePath(LocalOpenVpnNames::managementPasswordFile());
    PrivateFiles::writeAtomically(file.path, file.password.toLatin1() + '\n');
    return file;
}

// A failure on the given path is traced, and the sweep below still runs. That sweep catches the
// given file again if its wipe failed, and the files of every other alias.
void LocalOpenVpnConfigSetup::wipeAuthFiles(const std::optional<QString>& authFilePath) const
{
    try {
        if (authFilePath && !authFilePath->isEmpty())
            PrivateFiles::wipe(*authFilePath);
    } catch (const StorageError& error) {
        debugTrace(QStringLiteral("Could not wipe OpenVPN auth files: %1")
                       .arg(QString::fromUtf8(error.what())),
                   kSource);
    }
    wipeEverySuffix(LocalOpenVpnNames::credentialSuffix());
}

void LocalOpenVpnConfigSetup::removeConfigFiles() const
{
    wipeEverySuffix(LocalOpenVpnNames::profileSuffix());
}

void LocalOpenVpnConfigSetup::wipeEverySuffix(const QString& suffix) const
{
    const QDir folder(m_profileDir);
    // With no folder there is nothing to wipe, and nothing is traced.
    if (!folder.exists())
        return;
    // Hidden and system entries are listed too, so a dot-named file that ends in the suffix is not
    // missed.
    const QStringList names = folder.entryList(QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& name : names) {
        // Matches on the end of the name, letter case significant.
        if (!name.endsWith(suffix))
            continue;
        try {
            PrivateFiles::wipe(folder.filePath(name));
        } catch (const StorageError& error) {
            debugTrace(
                QStringLiteral("Could not wipe %1: %2").arg(name, QString::fromUtf8(error.what())),
                kSource);
        }
    }
}

void LocalOpenVpnConfigSetup::clearOpenVpnLogs() const
{
    const QDir folder(m_profileDir);
    const std::array<std::pair<QString, QString>, 2> files = {
        std::pair{LocalOpenVpnNames::logFile(), QStringLiteral("Cleared OpenVPN log file")},
        std::pair{LocalOpenVpnNames::statusFile(), QStringLiteral("Cleared OpenVPN status file")}};
    for (const auto& [name, done] : files) {
        const QString path = folder.filePath(name);
        // exists() follows a link and reports false for one whose target is gone. The isSymLink
        // test still lets such a link be removed.
        if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
            continue;
        if (!QFile::remove(path)) {
            debugTrace(QStringLiteral("Could not clear OpenVPN logs: cannot remove %1").arg(path),
                       kSource);
            // Stops at the first failure: if the log file cannot be removed, the status file is
            // left untouched too.
            return;
        }
        debugTrace(done, kSource);
    }
}

QCoro::Task<void> LocalOpenVpnConfigSetup::clearConflictingRoutes(ProgramRunner runner)
{
    // Both at once: neither deletion depends on the other.
    QCoro::Task<void> low = deleteSplitRoute(runner, QStringLiteral("0.0.0.0/1"));
    QCoro::Task<void> high = deleteSplitRoute(runner, QStringLiteral("128.0.0.0/1"));
    co_await low;
    co_await high;
}

} // namespace velmo
