/*
 * Checks the files one OpenVPN start needs, builds its fixed command line, starts the child with
 * each output line and its exit routed to the launch's callbacks, and only then starts the
 * watchdog, the delayed check and the file monitors. Each line and the exit are handled as work
 * started through `startWork`, from copies of the callbacks. `hostHasIpv6` reads an IPv6 route
 * table for a default route that leaves by a device other than loopback.
 */
#include "core/services/vpn/openvpn/local_open_vpn_process_runner.h"

#include "core/exceptions/platform_errors.h"
#include "core/services/vpn/openvpn/local_open_vpn_names.h"
#include "core/utils/async_utils.h"
#include "core/utils/debug_trace.h"
#include "core/utils/logging/app_logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace velmo {

namespace {

const QString kSource = QStringLiteral("LocalOpenVpnProcessRunner");
const QString kCategory = QStringLiteral("vpn");

} // namespace

QStringList LocalOpenVpnProcessRunner::commandLine(const LocalOpenVpnLaunch& launch)
{
    // Used only to join the log and status file names onto the profile folder.
    const QDir profileDir(launch.profileDir);
    QStringList arguments = {QStringLiteral("--config"), launch.config.pathInHeir()};
    if (launch.authFilePath)
        arguments << QStringLiteral("--auth-user-pass") << *launch.authFilePath
                  << QStringLiteral("--auth-retry") << QStringLiteral("interact");
    // Level 1: OpenVPN may run the programs of the system's own network set-up, but no
    // script that a profile names.
    arguments << QStringLiteral("--script-security") << QStringLiteral("1")
              << QStringLiteral("--redirect-gateway") << QStringLiteral("def1");
    // The IPv6 default route goes into the tunnel too, where OpenVPN answers every packet with
    // "no route": IPv6 never leaves by the physical link, and the server's IPv6 options are
    // ignored below.
    if (launch.routeIpv6)
        arguments << QStringLiteral("ipv6");
    arguments << QStringLiteral("--block-ipv6");
    for (const char* pushed :
         {"route-ipv6", "ifconfig-ipv6", "redirect-gateway ipv6", "dhcp-option DNS6", "tun-ipv6"})
        arguments << QStringLiteral("--pull-filter") << QStringLiteral("ignore")
                  << QString::fromLatin1(pushed);
    // The management option takes address, port and password file as three words; the status file
    // is rewritten every second.
    arguments << QStringLiteral("--persist-tun") << QStringLiteral("--persist-key")
              << QStringLiteral("--verb") << QStringLiteral("3") << QStringLiteral("--log-append")
              << profileDir.filePath(LocalOpenVpnNames::logFile()) << QStringLiteral("--management")
              << QStringLiteral("127.0.0.1") << QString::number(launch.managementPort)
              << launch.managementPasswordFile << QStringLiteral("--status")
              << profileDir.filePath(LocalOpenVpnNames::statusFile()) << QStringLiteral("1")
              << QStringLiteral("--dev") << LocalOpenVpnNames::tunnelDevice()
              << QStringLiteral("--dev-type") << QStringLiteral("tun");
    return arguments;
}

bool LocalOpenVpnProcessRunner::hostHasIpv6(const QString& routeTable)
{
    QFile table(routeTable);
    // An unreadable table counts as no IPv6.
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // One route a line: destination and its prefix length first, the device's name last.
    static const QByteArray anywhere(32, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        // Lines with fewer than ten fields are skipped, so the empty piece after the final newline
        // never matches. A default route whose device is "lo" is not a way out.
        if (words.size() >= 10 && words.at(0) == anywhere && words.at(1) == "00" &&
            words.last() != "lo")
            return true;
    }
    return false;
}

QCoro::Task<std::shared_ptr<LocalOpenVpnProcess>>
LocalOpenVpnProcessRunner::start(LocalOpenVpnLaunch launch)
{
    debugTrace(QStringLiteral("Starting OpenVPN (%1)")
                   .arg(launch.authFilePath ? QStringLiteral("external credential file")
                                            : QStringLiteral("profile's own credentials")),
               kSource);
    // The logs are cleared before any check, so a start that throws below still leaves no earlier
    // log behind.
    launch.clearLogs();
    if (!launch.config.isOpen())
        throw StateError(
            QStringLiteral("Config file not found: %1").arg(launch.config.pathInHeir()));
    if (launch.authFilePath && !QFileInfo::exists(*launch.authFilePath))
        throw StateError(QStringLiteral("Auth file not found: %1").arg(*launch.authFilePath));
    if (!QFileInfo::exists(launch.openVpnPath))
        throw StateError(QStringLiteral("OpenVPN binary not found: %1").arg(launch.openVpnPath));

    auto process = std::make_shared<LocalOpenVpnProcess>();
    // A line or the exit may end the process and, with it, the function that handles it: the
    // handling runs from copies.
    const auto onLine = [activity = launch.onActivity, startWork = launch.startWork](
                            QString prefix, std::function<QCoro::Task<void>(QString)> handler) {
        return [activity, startWork, prefix, handler](const QString& line) {
            const auto start = startWork;
            const auto handle = handler;
            // Every line counts as activity before it is logged and handled.
            activity();
            AppLogger::openvpn(prefix + line);
            start(handle(line), QStringLiteral("OpenVPN output line"));
        };
    };
    process->onStdoutLine(onLine(QStringLiteral("STDOUT: "), launch.onStdout));
    process->onStderrLine(onLine(QStringLiteral("STDERR: "), launch.onStderr));
    process->onExit([onExit = launch.onExit, startWork = launch.startWork](int code) {
        const auto start = startWork;
        const auto handle = onExit;
        start(handle(code), QStringLiteral("OpenVPN exit"));
    });

    // With prefix {"ip", "netns", "exec", "ns"} the program is "ip" and the arguments run "netns
    // exec ns <openVpnPath> --config …"; with no prefix the program is `openVpnPath` and its copy
    // at the head of the arguments is removed.
    QStringList arguments = launch.programPrefix.mid(1);
    arguments << launch.openVpnPath << commandLine(launch);
    const QString program =
        launch.programPrefix.isEmpty() ? launch.openVpnPath : launch.programPrefix.first();
    if (launch.programPrefix.isEmpty())
        arguments.removeFirst();
    try {
        // The sealed profile's descriptor is passed so that the path from `pathInHeir` given after
        // --config can be read by the child.
        process->start(program, arguments, launch.childSetup, launch.config.descriptor());
    } catch (const std::exception& error) {
        debugTrace(QStringLiteral("Failed to start OpenVPN process: %1").arg(error.what()),
                   kSource);
        throw;
    }
    // OpenVPN holds its own copy now.
    launch.config.close();
    AppLogger::info(QStringLiteral("OpenVPN binary path: %1").arg(launch.openVpnPath), kCategory);
    AppLogger::info(QStringLiteral("OpenVPN profile dir: %1").arg(launch.profileDir), kCategory);
    debugTrace(QStringLiteral("OpenVPN process id %1").arg(process->pid()), kSource);

    // Reached only after a successful start, so a throw above leaves no watchdog, timer or monitor
    // running. The delayed check is tied to the application object and fires once after
    // `delayedCheck`, 250 ms by default.
    launch.startStartupWatchdog();
    QTimer::singleShot(launch.delayedCheck, Qt::PreciseTimer, QCoreApplication::instance(),
                       launch.onDelayedCheck);
    launch.startFileMonitors();
    // The caller keeps the process alive; its line and exit callbacks keep firing as long as it
    // exists.
    co_return process;
}

} // namespace velmo
