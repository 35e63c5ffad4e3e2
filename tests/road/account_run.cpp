/*
 * Starts a program as another account inside a given network namespace and gathers what it
 * printed. ReachableCopy puts a copy of the program in a temporary folder any account can enter,
 * optionally granting the copy CAP_NET_ADMIN through setcap, and AccountFolder gives an account a
 * private home. startAs builds a reduced environment and installs a child modifier that runs
 * enterWorld after fork and before exec. enterWorld joins the namespace, mounts its own /dev/net
 * and /sys, and only then drops to the account's ids. runAs waits for the end within the limit and
 * collects the output.
 */
#include "road/account_run.h"

#include <QFile>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace velmo::test {

namespace {

// Mode 0755: every account may enter and run, only the owner may write.
const QFile::Permissions kOpenFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                       QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                       QFile::ExeOther;

// Exit codes of a child whose set-up failed before the program ran.
constexpr int kNamespaceRefused = 120;
constexpr int kMountRefused = 121;
constexpr int kAccountRefused = 122;

// Runs in the child between fork and exec: system calls only.
void enterWorld(int networkNamespace, bool ownTunNode, std::optional<Account> account)
{
    // A descriptor of -1 skips setns, leaving the child in the parent's network namespace.
    if (networkNamespace >= 0 && setns(networkNamespace, CLONE_NEWNET) != 0)
        _exit(kNamespaceRefused);
    if (ownTunNode) {
        // A tmpfs of this mount namespace over /dev/net: the machine's node keeps its mode.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
            _exit(kMountRefused);
        // The chmod follows mknod because mknod's mode is reduced by the umask, so 0666 is not
        // certain without it.
        if (mount("velmo-tun", "/dev/net", "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=0755") != 0 ||
            mknod("/dev/net/tun", S_IFCHR | 0666, makedev(10, 200)) != 0 ||
            chmod("/dev/net/tun", 0666) != 0)
            _exit(kMountRefused);
        // /sys as `ip netns exec` shows it: the devices of this network namespace.
        if (umount2("/sys", MNT_DETACH) != 0 || mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
            _exit(kMountRefused);
    }
    if (account) {
        // Groups and gid go before the uid, because once setresuid leaves root the process can no
        // longer change them; clearing the supplementary groups keeps root's groups from reaching
        // the program.
        if (setgroups(0, nullptr) != 0 ||
            setresgid(account->gid, account->gid, account->gid) != 0 ||
            setresuid(account->uid, account->uid, account->uid) != 0)
            _exit(kAccountRefused);
    }
}

} // namespace

ReachableCopy::ReachableCopy(const QString& program, bool withRight)
{
    // The result is ignored; a copy or permission failure below is what sets m_failure.
    QFile::setPermissions(m_folder.path(), kOpenFolder);
    if (!QFile::copy(program, this->program()) ||
        !QFile::setPermissions(this->program(), kOpenFolder)) {
        m_failure = QStringLiteral("cannot copy %1").arg(program);
        return;
    }
    if (!withRight)
        return;
    QProcess setcap;
    setcap.start(QStringLiteral("setcap"), {QStringLiteral("cap_net_admin+ep"), this->program()});
    // A timeout after 60 seconds and a nonzero exit are treated alike, with setcap's error output
    // kept as the failure.
    if (!setcap.waitForFinished(60000) || setcap.exitCode() != 0)
        m_failure = QStringLiteral("setcap failed: ") +
                    QString::fromLocal8Bit(setcap.readAllStandardError());
}

QString ReachableCopy::program() const
{
    return m_folder.filePath(QStringLiteral("program"));
}

AccountFolder::AccountFolder(uid_t owner, gid_t group)
{
    // The && chain stops at the first failing step, leaving m_ready false.
    m_ready = m_folder.isValid() &&
              ::chown(m_folder.path().toLocal8Bit().constData(), owner, group) == 0 &&
              ::chmod(m_folder.path().toLocal8Bit().constData(), 0700) == 0;
}

std::optional<Account> Account::nobody()
{
    const passwd* entry = getpwnam("nobody");
    if (!entry)
        return std::nullopt;
    return Account{entry->pw_uid, entry->pw_gid};
}

void startAs(const AccountRunSetup& setup, QProcess& process)
{
    const auto inherited = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment environment;
    // The environment starts empty, so only PATH, the sanitizer settings and setup.environment
    // reach the child; setup entries are inserted last and override the others.
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    // A program with a right may not be traced, so the leak check cannot run in it.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       inherited.value(QStringLiteral("ASAN_OPTIONS")) +
                           QStringLiteral(":detect_leaks=0"));
    environment.insert(QStringLiteral("UBSAN_OPTIONS"),
                       inherited.value(QStringLiteral("UBSAN_OPTIONS")));
    for (auto it = setup.environment.begin(); it != setup.environment.end(); ++it)
        environment.insert(it.key(), it.value());

    process.setProcessEnvironment(environment);
    // Copied into locals so the modifier captures values rather than a reference to setup.
    const int networkNamespace = setup.networkNamespace;
    const bool ownTunNode = setup.ownTunNode;
    const std::optional<Account> account = setup.account;
    process.setChildProcessModifier([networkNamespace, ownTunNode, account] {
        enterWorld(networkNamespace, ownTunNode, account);
    });
    process.start(setup.program, setup.arguments);
}

AccountRun runAs(const AccountRunSetup& setup)
{
    QProcess process;
    // Standard input is the null device, so a program reading it sees end of file at once.
    process.setStandardInputFile(QProcess::nullDevice());
    startAs(setup, process);
    AccountRun run;
    // On timeout the child is killed and reaped, and exitCode stays -1; a crash also leaves -1.
    if (!process.waitForFinished(int(setup.limit.count()))) {
        process.kill();
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    // Both streams are read only after the end, so all output the child wrote is still buffered
    // here.
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    return run;
}

} // namespace velmo::test
