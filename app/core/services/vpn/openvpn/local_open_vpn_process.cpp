#include "core/services/vpn/openvpn/local_open_vpn_process.h"

#include "core/exceptions/platform_errors.h"
#include "platform/network_right.h"
#include "platform/sealed_memory_file.h"

#include <QTimer>

#include <cstdlib>
#include <grp.h>
#include <unistd.h>

namespace velmo {

namespace {

// Exit code of a child that could not be set up: the firewall's group or the inherited profile.
constexpr int kChildSetupFailedExit = 126;

QStringList splitLines(QByteArray& pending, bool flush)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype index = 0; index < pending.size(); ++index) {
        const char c = pending.at(index);
        if (c != '\n' && c != '\r')
            continue;
        lines << QString::fromUtf8(pending.mid(start, index - start));
        // A carriage return and line feed end one line.
        if (c == '\r' && index + 1 < pending.size() && pending.at(index + 1) == '\n')
            ++index;
        start = index + 1;
    }
    pending.remove(0, start);
    if (flush && !pending.isEmpty()) {
        lines << QString::fromUtf8(pending);
        pending.clear();
    }
    return lines;
}

} // namespace

LocalOpenVpnChildSetup LocalOpenVpnChildSetup::forThisProgram()
{
    LocalOpenVpnChildSetup setup;
    // Unread in secure mode, like every setting of ours that comes from the environment.
    const QByteArray named = QByteArray(secure_getenv("VELMO_FIREWALL_OPENVPN_GROUP")).trimmed();
    if (named.isEmpty())
        return setup;
    bool isNumber = false;
    const uint number = named.toUInt(&isNumber);
    if (isNumber) {
        setup.group = static_cast<gid_t>(number);
        return setup;
    }
    const struct group* entry = getgrnam(named.constData());
    if (!entry)
        throw StateError(QStringLiteral("No group %1 for OpenVPN's firewall rules")
                             .arg(QString::fromUtf8(named)));
    setup.group = entry->gr_gid;
    return setup;
}

LocalOpenVpnProcess::LocalOpenVpnProcess() : m_process(std::make_unique<QProcess>())
{
}

LocalOpenVpnProcess::~LocalOpenVpnProcess()
{
    // The QProcess kills a child that still runs when it goes.
    m_process->disconnect();
}

void LocalOpenVpnProcess::start(const QString& program, const QStringList& arguments,
                                const LocalOpenVpnChildSetup& setup, int inheritedDescriptor)
{
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, m_process.get(),
                     [this] { readLines(QProcess::StandardOutput, m_pendingStdout, m_onStdout); });
    QObject::connect(m_process.get(), &QProcess::readyReadStandardError, m_process.get(),
                     [this] { readLines(QProcess::StandardError, m_pendingStderr, m_onStderr); });
    QObject::connect(m_process.get(), &QProcess::finished, m_process.get(),
                     [this](int exitCode, QProcess::ExitStatus status) {
                         readLines(QProcess::StandardOutput, m_pendingStdout, m_onStdout);
                         readLines(QProcess::StandardError, m_pendingStderr, m_onStderr);
                         for (const QString& line : splitLines(m_pendingStdout, true))
                             if (m_onStdout)
                                 m_onStdout(line);
                         for (const QString& line : splitLines(m_pendingStderr, true))
                             if (m_onStderr)
                                 m_onStderr(line);
                         const int code = status == QProcess::CrashExit ? -exitCode : exitCode;
                         m_exit.complete(code);
                         if (m_onExit)
                             m_onExit(code);
                     });
    const std::optional<gid_t> group = setup.group;
    const bool passNetAdmin = setup.passNetAdmin;
    m_process->setChildProcessModifier([group, passNetAdmin, inheritedDescriptor] {
        if (group) {
            // Root drops its extra groups; an unprivileged start keeps them.
            if (geteuid() == 0)
                setgroups(0, nullptr);
            if (setresgid(*group, *group, *group) != 0)
                _exit(kChildSetupFailedExit);
        }
        // Closed on exec everywhere else: children that other threads start never get it.
        if (inheritedDescriptor >= 0 && !SealedMemoryFile::keepAcrossExec(inheritedDescriptor))
            _exit(kChildSetupFailedExit);
        if (passNetAdmin)
            raiseAmbientNetworkRight();
    });
    // OpenVPN runs with the network right: nothing of our user's environment (library paths,
    // OpenSSL's configuration and modules) reaches it. With script security 1 it runs only the
    // system's own network programs, by their full paths.
    m_process->setProcessEnvironment(networkRightEnvironment());
    m_process->start(program, arguments);
    if (!m_process->waitForStarted(-1))
        throw std::runtime_error(m_process->errorString().toStdString());
    m_pid = m_process->processId();
}

void LocalOpenVpnProcess::readLines(QProcess::ProcessChannel channel, QByteArray& pending,
                                    const LineCallback& sink)
{
    m_process->setReadChannel(channel);
    pending += m_process->readAll();
    for (const QString& line : splitLines(pending, false)) {
        if (sink)
            sink(line);
    }
}

void LocalOpenVpnProcess::terminate()
{
    if (!hasExited())
        m_process->terminate();
}

void LocalOpenVpnProcess::kill()
{
    if (!hasExited())
        m_process->kill();
}

QCoro::Task<std::optional<int>> LocalOpenVpnProcess::waitForExit(std::chrono::milliseconds limit)
{
    if (hasExited())
        co_return m_exit.get();
    Completer<std::optional<int>> outcome;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, [outcome]() mutable { outcome.complete(); });
    deadline.start(limit);
    // Connected after the exit wiring of `start`, so the exit code is known when it runs.
    const auto connection =
        QObject::connect(m_process.get(), &QProcess::finished,
                         [outcome, exit = m_exit]() mutable { outcome.complete(exit.get()); });
    const std::optional<int> code = co_await outcome.wait();
    QObject::disconnect(connection);
    co_return code;
}

} // namespace velmo
