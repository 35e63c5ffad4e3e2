/*
 * Holds the processes and network devices the application reports and removes them at exit. Each
 * process is held by a pidfd opened when it is reported; stopping sends SIGTERM through it, waits
 * up to the grace time, then sends SIGKILL and waits once more. A device is deleted with the
 * system ip program only while its name still maps to the interface index recorded when it was
 * reported. run does all this once and logs the counts.
 */
#include "host/exit_cleanup.h"

#include "host/host_diagnostics.h"
#include "platform/network_right.h"
#include "platform/trusted_program.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>
#include <net/if.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velmo {

namespace {

// Through syscall(2): the C library's declarations of these lack C linkage for C++.
int openPidfd(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

int signalPidfd(int pidfd, int signalNumber)
{
    return int(::syscall(SYS_pidfd_send_signal, pidfd, signalNumber, nullptr, 0));
}

bool waitForExit(int pidfd, std::chrono::milliseconds limit)
{
    pollfd entry{pidfd, POLLIN, 0};
    // The pidfd turns readable when the process has exited; a timeout gives 0 and an error -1,
    // both counted as not exited.
    return ::poll(&entry, 1, int(limit.count())) > 0;
}

} // namespace

ExitCleanup::ExitCleanup(ExitCleanupTimings timings) : m_timings(timings)
{
}

ExitCleanup::~ExitCleanup()
{
    for (const int pidfd : std::as_const(m_processes))
        ::close(pidfd);
}

void ExitCleanup::trackChildProcess(std::int64_t pid)
{
    // Nonpositive numbers and a pid already held are ignored, so a repeated report keeps the first
    // pidfd.
    if (pid <= 0 || m_processes.contains(pid))
        return;
    const int pidfd = openPidfd(pid_t(pid));
    // A process that is already gone needs no stopping.
    if (pidfd >= 0)
        m_processes.insert(pid, pidfd);
}

void ExitCleanup::untrackChildProcess(std::int64_t pid)
{
    const auto found = m_processes.find(pid);
    if (found == m_processes.end())
        return;
    ::close(found.value());
    m_processes.erase(found);
}

void ExitCleanup::trackCreatedDevice(const QString& name)
{
    // Names outside 1 to 15 letters, digits, '_', '.' or '-' are ignored, and so is a name with no
    // interface at this moment (index 0).
    static const QRegularExpression kDeviceName(QStringLiteral("^[A-Za-z0-9_.-]{1,15}$"));
    if (!kDeviceName.match(name).hasMatch())
        return;
    const unsigned interfaceIndex = ::if_nametoindex(name.toLatin1().constData());
    if (interfaceIndex != 0)
        m_devices.insert(name, interfaceIndex);
}

void ExitCleanup::untrackCreatedDevice(const QString& name)
{
    m_devices.remove(name);
}

ExitCleanup::Outcome ExitCleanup::run()
{
    // A second run returns zero counts and touches nothing.
    if (m_ran)
        return {};
    m_ran = true;
    Outcome outcome;
    for (const int pidfd : std::as_const(m_processes))
        outcome.processesStopped += stopProcess(pidfd) ? 1 : 0;
    for (auto it = m_devices.cbegin(); it != m_devices.cend(); ++it)
        outcome.devicesDeleted += deleteDevice(it.key(), it.value()) ? 1 : 0;
    writeHostDiagnostic(
        QStringLiteral("exit clean-up ran: %1 processes stopped, %2 devices deleted")
            .arg(outcome.processesStopped)
            .arg(outcome.devicesDeleted));
    return outcome;
}

bool ExitCleanup::stopProcess(int pidfd) const
{
    if (signalPidfd(pidfd, SIGTERM) != 0)
        return false;
    if (waitForExit(pidfd, m_timings.processGrace))
        return true;
    signalPidfd(pidfd, SIGKILL);
    return waitForExit(pidfd, m_timings.processGrace);
}

bool ExitCleanup::deleteDevice(const QString& name, unsigned interfaceIndex) const
{
    // A device that took the name after the report has another index and is left in place.
    if (::if_nametoindex(name.toLatin1().constData()) != interfaceIndex)
        return false;
    // A fixed search path: ip runs with the network right and must be the system's own.
    const QString ipProgram = QStandardPaths::findExecutable(
        QStringLiteral("ip"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                               QStringLiteral("/sbin"), QStringLiteral("/bin")});
    if (ipProgram.isEmpty() || TrustedProgram::refusal(ipProgram))
        return false;
    QProcess command;
    giveNetworkRight(command);
    command.start(ipProgram,
                  {QStringLiteral("link"), QStringLiteral("delete"), QStringLiteral("dev"), name});
    // On timeout the command is killed and waited for before false is returned.
    if (!command.waitForFinished(int(m_timings.deviceCommand.count()))) {
        command.kill();
        command.waitForFinished();
        return false;
    }
    return command.exitStatus() == QProcess::NormalExit && command.exitCode() == 0;
}

} // namespace velmo
