#include "core/services/vpn/openvpn/local_open_vpn_cleanup.h"

#include "core/services/vpn/openvpn/local_open_vpn_names.h"
#include "core/utils/async_utils.h"
#include "core/utils/debug_trace.h"
#include "platform/process_table.h"

#include <QDir>
#include <QFileInfo>

#include <optional>
#include <unistd.h>

namespace velmo {

namespace {

const QString kSource = QStringLiteral("LocalOpenVpnCleanup");

QString canonical(const QString& path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
}

// Ours names a file of the profile folder: its log and status files, or, started by an earlier
// version, its profile there. The profile itself now comes as an inherited descriptor.
bool runsProfileOf(const QStringList& arguments, const QString& profileDir)
{
    static const QStringList kFileOptions = {
        QStringLiteral("--config"), QStringLiteral("--log-append"), QStringLiteral("--status")};
    const QString folder = canonical(profileDir);
    for (qsizetype index = 1; index + 1 < arguments.size(); ++index) {
        if (!kFileOptions.contains(arguments.at(index)))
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

QCoro::Task<std::optional<int>> skipped()
{
    co_return std::nullopt;
}

// The exit code of `ip link set dev ... <state>`; none when it did not run, which is traced.
QCoro::Task<std::optional<int>> setDeviceState(ProgramRunner runner, const char* state)
{
    const QStringList arguments = deviceState(state);
    try {
        co_return co_await runner(LocalOpenVpnNames::ipProgram(), arguments);
    } catch (const std::exception& error) {
        debugTrace(QStringLiteral("TAP adapter reset failed: %1").arg(error.what()), kSource);
    }
    co_return std::nullopt;
}

QCoro::Task<void> clearRoutes(ProgramRunner runner)
{
    try {
        co_await LocalOpenVpnConfigSetup::clearConflictingRoutes(std::move(runner));
    } catch (const std::exception& error) {
        debugTrace(QStringLiteral("Route cleanup failed: %1").arg(error.what()), kSource);
    }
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
    const bool deviceHere =
        QFileInfo::exists(QDir(targets.deviceRoot).filePath(LocalOpenVpnNames::tunnelDevice()));
    // The device goes down in a process of its own while this one stops the leftovers and
    // removes the files: neither waits for the other.
    QCoro::Task<std::optional<int>> down = deviceHere ? setDeviceState(runner, "down") : skipped();
    try {
        stopOwnOpenVpnProcesses(targets);
        LocalOpenVpnConfigSetup(targets.profileDir).removeConfigFiles();
    } catch (const std::exception& error) {
        debugTrace(QStringLiteral("OpenVPN process clean-up failed: %1").arg(error.what()),
                   kSource);
    }
    const std::optional<int> downCode = co_await down;
    if (!deviceHere) {
        debugTrace(QStringLiteral("Tunnel device gone with OpenVPN; nothing to reset"), kSource);
        co_return;
    }
    QCoro::Task<std::optional<int>> up = skipped();
    if (downCode == 0) {
        if (timings.deviceResetPause.count() > 0)
            co_await delayFor(timings.deviceResetPause);
        up = setDeviceState(runner, "up");
    } else if (downCode) {
        debugTrace(QStringLiteral("TAP adapter reset failed: exit code %1").arg(*downCode),
                   kSource);
    }
    // Bringing the device up adds no split route back, so the routes go at the same time.
    QCoro::Task<void> routes = clearRoutes(runner);
    co_await up;
    co_await routes;
}

} // namespace velmo
