#pragma once

#include "core/utils/async_utils.h"

#include <QCoroTask>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace velmo {

// How the OpenVPN child is set up between fork and exec.
struct LocalOpenVpnChildSetup {
    // The socket-owner group the firewall recognises OpenVPN's packets by.
    std::optional<gid_t> group;
    // Hands CAP_NET_ADMIN on as an ambient capability when this program holds it, so an
    // unprivileged start with the file capability still lets OpenVPN make its device.
    bool passNetAdmin = true;

    // The group named (by name or number) in VELMO_FIREWALL_OPENVPN_GROUP, when set and the
    // program is not in secure mode. Fails with a StateError when no such group exists.
    static LocalOpenVpnChildSetup forThisProgram();
};

// One running OpenVPN child: its output and exit wired to callbacks, and its exit code
// awaitable. The exit code of a process ended by a signal is the signal's number, negated.
class LocalOpenVpnProcess {
public:
    using LineCallback = std::function<void(const QString& line)>;

    LocalOpenVpnProcess();
    ~LocalOpenVpnProcess();
    LocalOpenVpnProcess(const LocalOpenVpnProcess&) = delete;
    LocalOpenVpnProcess& operator=(const LocalOpenVpnProcess&) = delete;

    void onStdoutLine(LineCallback callback) { m_onStdout = std::move(callback); }
    void onStderrLine(LineCallback callback) { m_onStderr = std::move(callback); }
    void onExit(std::function<void(int code)> callback) { m_onExit = std::move(callback); }

    // Fails with the process's error text when the program cannot be started. The program
    // inherits `inheritedDescriptor` (none when negative) beside its standard streams.
    void start(const QString& program, const QStringList& arguments,
               const LocalOpenVpnChildSetup& setup, int inheritedDescriptor = -1);

    qint64 pid() const { return m_pid; }
    bool hasExited() const { return m_exit.isCompleted(); }
    void terminate();
    void kill();
    // The exit code, or nothing when the process still runs after `limit`.
    QCoro::Task<std::optional<int>> waitForExit(std::chrono::milliseconds limit);

private:
    void readLines(QProcess::ProcessChannel channel, QByteArray& pending, const LineCallback& sink);

    std::unique_ptr<QProcess> m_process;
    qint64 m_pid = 0;
    QByteArray m_pendingStdout;
    QByteArray m_pendingStderr;
    LineCallback m_onStdout;
    LineCallback m_onStderr;
    std::function<void(int)> m_onExit;
    Completer<int> m_exit;
};

} // namespace velmo
