#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <optional>
#include <sys/types.h>

namespace velmo::test {

// A copy of a program in a folder every account reaches; with the right, the copy holds
// CAP_NET_ADMIN as a file capability, as the package grants it. Root only.
class ReachableCopy {
public:
    ReachableCopy(const QString& program, bool withRight);
    // Why the copy could not be made; empty when it is ready.
    const QString& failure() const { return m_failure; }
    QString program() const;
    QString folder() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
    QString m_failure;
};

// An account's own folder (its home), owned by that account and reached by nobody else.
class AccountFolder {
public:
    explicit AccountFolder(uid_t owner, gid_t group);
    QString path() const { return m_folder.path(); }
    bool ready() const { return m_ready; }

private:
    QTemporaryDir m_folder;
    bool m_ready = false;
};

// The unprivileged account the package user's tests run as.
struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
    // The account "nobody", or nothing when this machine has none.
    static std::optional<Account> nobody();
};

struct AccountRunSetup {
    QString program;
    QStringList arguments;
    // Who runs it; nothing: root.
    std::optional<Account> account;
    // The network namespace it runs in (an open namespace file), or -1 for this one.
    int networkNamespace = -1;
    // In a mount namespace of its own whose /dev/net/tun is 0666, as Debian ships it, and whose
    // /sys shows its network namespace.
    bool ownTunNode = false;
    // Beside PATH and the sanitizers' settings.
    QMap<QString, QString> environment;
    std::chrono::milliseconds limit{std::chrono::minutes(4)};
};

struct AccountRun {
    // -1 when it did not end by itself within the limit or was killed by a signal.
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// Starts the program as the set-up says, its input open for the caller; the limit is the
// caller's. Root only.
void startAs(const AccountRunSetup& setup, QProcess& process);

// Runs the program as the set-up says, to its end. Root only.
AccountRun runAs(const AccountRunSetup& setup);

} // namespace velmo::test
