#include "core/services/vpn/openvpn/local_open_vpn_cleanup.h"

#include "core/services/vpn/openvpn/local_open_vpn_names.h"
#include "core/utils/async_utils.h"
#include "core/utils/debug_trace.h"
#include "platform/process_table.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace velmo {

namespace {

const QString kSource = QStringLiteral("LocalOpenVpnCleanup");

QString canonical(const QString& path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
}

bool runsProfileOf(const QStringList& arguments, const QString& profileDir)
{
    const QString folder = canonical(profileDir);
    for (qsizetype index = 1; index + 1 < arguments.size(); ++index) {
        if (arguments.at(index) != QLatin1String("--config"))
            continue;
        if (canonical(QFileInfo(arguments.at(index + 1)).absolutePath()) == folder)
            return true;
    }
    return false;
}

QStringList deviceState(const char* state)
{
    return {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("dev"),
            LocalOpenVpnNames::tunnelDevice(), QLatin1String(state)};
}

} // namespace

bool LocalOpenVpnCleanup::isOwnOpenVpn(const ProcessInfo& process,
                                       const LocalOpenVpnCleanupTargets& targets)
{
    if (process.owner != ::geteuid() || !runsProfileOf(process.arguments, targets.profileDir))
        return false;
    // The program link is unreadable only for processes that are not fully ours.
    return process.executable.isEmpty() ||
           canonical(process.executable) == canonical(targets.openVpnProgram);
}

int LocalOpenVpnCleanup::stopOwnOpenVpnProcesses(const LocalOpenVpnCleanupTargets& targets)
{
    int stopped = 0;
    const auto isTarget = [&targets](const ProcessInfo& process) {
        return isOwnOpenVpn(process, targets);
    };
    const QList<ProcessInfo> processes = ProcessTable::list(targets.processRoot);
    for (const ProcessInfo& process : processes) {
        if (isTarget(process) && ProcessTable::killIf(process.pid, isTarget)) {
            debugTrace(QStringLiteral("Stopped leftover OpenVPN process %1").arg(process.pid),
                       kSource);
            ++stopped;
        }
    }
    if (stopped == 0)
        debugTrace(QStringLiteral("No remaining OpenVPN processes found (normal)"), kSource);
    return stopped;
}

QCoro::Task<void> LocalOpenVpnCleanup::run(LocalOpenVpnCleanupTargets targets, ProgramRunner runner,
                                           Timings timings)
{
    try {
        stopOwnOpenVpnProcesses(targets);
        LocalOpenVpnConfigSetup(targets.profileDir).removeConfigFiles();
    } catch (const std::exception& error) {
        debugTrace(QStringLiteral("OpenVPN process clean-up failed: %1").arg(error.what()),
                   kSource);
    }
    if (!QFileInfo::exists(QDir(targets.deviceRoot).filePath(LocalOpenVpnNames::tunnelDevice()))) {
        debugTrace(QStringLiteral("Tunnel device gone with OpenVPN; nothing to reset"), kSource);
        co_return;
    }
    try {
        const int down = co_await runner(LocalOpenVpnNames::ipProgram(), deviceState("down"));
        if (down == 0) {
            if (timings.deviceResetPause.count() > 0)
                co_await delayFor(timings.deviceResetPause);
            co_await runner(LocalOpenVpnNames::ipProgram(), deviceState("up"));
        } else {
            debugTrace(QStringLiteral("TAP adapter reset failed: exit code %1").arg(down), kSource);
        }
    } catch (const std::exception& error) {
        debugTrace(QStringLiteral("TAP adapter reset failed: %1").arg(error.what()), kSource);
    }
    try {
        co_await LocalOpenVpnConfigSetup::clearConflictingRoutes(runner);
    } catch (const std::exception& error) {
        debugTrace(QStringLiteral("Route cleanup failed: %1").arg(error.what()), kSource);
    }
}

} // namespace velmo
