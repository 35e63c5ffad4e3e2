#pragma once

#include "core/services/vpn/openvpn/local_open_vpn_process.h"
#include "core/utils/async_utils.h"
#include "platform/sealed_memory_file.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

// Everything one start of OpenVPN needs, with the engine's callbacks.
struct LocalOpenVpnLaunch {
    std::optional<QString> authFilePath;
    std::function<void()> clearLogs;
    // The sanitized profile. OpenVPN reads it again on each restart, so it gets a file that no
    // one can change instead of a path in a folder its user may write.
    SealedMemoryFile config;
    quint16 managementPort = 0;
    QString managementPasswordFile;
    std::function<void()> onActivity;
    std::function<void()> onDelayedCheck;
    std::function<QCoro::Task<void>(int code)> onExit;
    std::function<QCoro::Task<void>(QString line)> onStderr;
    std::function<QCoro::Task<void>(QString line)> onStdout;
    QString openVpnPath;
    QString profileDir;
    std::function<void()> startFileMonitors;
    std::function<void()> startStartupWatchdog;
    LocalOpenVpnChildSetup childSetup;
    // Words put before the program, such as a network namespace's "ip netns exec"; tests only.
    QStringList programPrefix;
    std::chrono::milliseconds delayedCheck{250};
    // Runs the handling of a line or of the exit without waiting, so its owner can count it.
    std::function<void(QCoro::Task<void> work, const QString& context)> startWork =
        [](QCoro::Task<void> work, const QString& context) {
            startDetached(std::move(work), context);
        };
    // Whether IPv6 is taken into the tunnel; a host without an IPv6 way out has none to lose,
    // and OpenVPN reports its failed look for one as an unreachable network.
    bool routeIpv6 = true;
};

// Starts one OpenVPN process for a connection with the fixed command line and wires its
// output and exit to the engine.
class LocalOpenVpnProcessRunner {
public:
    // Fails with a StateError naming a missing file, or with the start's own failure.
    static QCoro::Task<std::shared_ptr<LocalOpenVpnProcess>> start(LocalOpenVpnLaunch launch);

    static QStringList commandLine(const LocalOpenVpnLaunch& launch);
    // Whether the network's IPv6 route table has a default route on a device beyond loopback.
    static bool
    hostHasIpv6(const QString& routeTable = QStringLiteral("/proc/thread-self/net/ipv6_route"));
};

} // namespace velmo
