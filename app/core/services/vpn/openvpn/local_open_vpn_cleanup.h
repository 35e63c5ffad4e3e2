#pragma once

#include "core/services/vpn/openvpn/local_open_vpn_config_setup.h"

#include <QCoroTask>
#include <QString>

#include <chrono>

namespace velmo {

struct ProcessInfo;

struct LocalOpenVpnCleanupTimings {
    // Between taking the device down and bringing it up again: Windows' adapter needs a moment;
    // `ip` has finished when it returns.
#ifdef Q_OS_WIN
    std::chrono::milliseconds deviceResetPause{250};
#else
    std::chrono::milliseconds deviceResetPause{0};
#endif
};

// What is ours to clean: OpenVPN processes of this user that run the program with files of our
// folder, the profiles earlier versions left in that folder, and the tunnel device with its
// routes.
struct LocalOpenVpnCleanupTargets {
    QString openVpnProgram;
    QString profileDir;
    QString processRoot = QStringLiteral("/proc");
    // Where the system lists its network devices.
    QString deviceRoot = QStringLiteral("/sys/class/net");
};

// The last step of every tear-down: stops our leftover OpenVPN processes, removes profile files
// of earlier versions, resets the tunnel device and removes its split routes. Each stage
// runs whatever the one before did; nothing is passed on. A device that OpenVPN took with it
// has neither state nor routes left to clear.
class LocalOpenVpnCleanup {
public:
    using Timings = LocalOpenVpnCleanupTimings;

    static QCoro::Task<void> run(LocalOpenVpnCleanupTargets targets,
                                 ProgramRunner runner = systemProgramRunner(),
                                 Timings timings = {});

    static bool isOwnOpenVpn(const ProcessInfo& process, const LocalOpenVpnCleanupTargets& targets);
    // Kills each of them; gives how many were signalled.
    static int stopOwnOpenVpnProcesses(const LocalOpenVpnCleanupTargets& targets);
};

} // namespace velmo
