/*
 * Answers where the openvpn and ip programs are, for diagnostics, by testing fixed candidate lists
 * in order and giving the first one that is a regular file. The result comes with a trace line,
 * and absence is an empty optional, never an error.
 */
#include "core/services/vpn/openvpn/binary_locator.h"

#include "core/utils/build_settings.h"
#include "core/utils/debug_trace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace velmo {

namespace {

const QString kSource = QStringLiteral("BinaryLocator");

// A path that appears twice is tested once; directories and missing paths fail isFile and are
// passed over.
std::optional<QString> firstExisting(const QStringList& candidates, const QString& program)
{
    QStringList tested;
    for (const QString& candidate : candidates) {
        if (tested.contains(candidate))
            continue;
        tested << candidate;
        if (QFileInfo(candidate).isFile()) {
            debugTrace(QStringLiteral("Found %1 at: %2").arg(program, candidate), kSource);
            return candidate;
        }
    }
    debugTrace(QStringLiteral("%1 not found in any expected location").arg(program), kSource);
    return std::nullopt;
}

} // namespace

QString BinaryLocator::executableDir()
{
    return QCoreApplication::applicationDirPath();
}

// Order decides the winner: the bundled copy beside the program, then the program itself beside
// it, then the configured build path, then the two system sbin paths.
QStringList BinaryLocator::openVpnCandidates(const QString& executableDir)
{
    const QDir here(executableDir);
    return {here.filePath(QStringLiteral("openvpn_binaries/openvpn")),
            here.filePath(QStringLiteral("openvpn")),
            QString::fromUtf8(build_settings::kOpenVpnProgram), QStringLiteral("/usr/sbin/openvpn"),
            QStringLiteral("/usr/local/sbin/openvpn")};
}

// Both usr and root bin and sbin folders, since distributions install ip in either.
QStringList BinaryLocator::tapctlCandidates()
{
    return {QStringLiteral("/usr/sbin/ip"), QStringLiteral("/sbin/ip"),
            QStringLiteral("/usr/bin/ip"), QStringLiteral("/bin/ip")};
}

std::optional<QString> BinaryLocator::findOpenVpnBinary()
{
    return findOpenVpnBinary(executableDir());
}

std::optional<QString> BinaryLocator::findOpenVpnBinary(const QString& executableDir)
{
    return firstExisting(openVpnCandidates(executableDir), QStringLiteral("openvpn"));
}

std::optional<QString> BinaryLocator::findTapctlBinary()
{
    return firstExisting(tapctlCandidates(), QStringLiteral("ip"));
}

} // namespace velmo
