#pragma once

#include "platform/sealed_memory_file.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velmo {

// Runs a system program and gives its exit code (-1 when it could not run).
using ProgramRunner =
    std::function<QCoro::Task<int>(const QString& program, const QStringList& arguments)>;
// Runs the system's network programs with this program's network right.
ProgramRunner systemProgramRunner();

// The password that guards a connection's management interface, and the file OpenVPN reads
// it from.
struct ManagementPasswordFile {
    QString path;
    QString password;
};

// What one connection hands OpenVPN: the sanitized profile in a sealed memory file, and in the
// private profile folder the credentials and the management password, each 0600 and never
// written through a link. Profiles that earlier versions wrote to the folder are wiped.
class LocalOpenVpnConfigSetup {
public:
    explicit LocalOpenVpnConfigSetup(QString profileDir);

    const QString& profileDir() const { return m_profileDir; }

    // The file name stem of a server alias: the alias itself when it is a plain name,
    // otherwise a hash of it, so no alias can reach outside the folder.
    static QString fileStem(const QString& alias);

    // The sanitized profile, sealed; fails with StorageError, or with FormatError for a profile
    // that cannot be used at all.
    static SealedMemoryFile sealProfile(const QString& alias, const QString& profile);
    // Writes {stem}-auth.txt (user name, line feed, password) and gives its path. Nothing
    // for an empty user name: a certificate-only profile has no credentials to give, and
    // OpenVPN refuses an empty one.
    std::optional<QString> createAuthFile(const QString& alias, const QString& username,
                                          const QString& password) const;
    // A fresh random password in a file of its own; wiped with the credential files.
    ManagementPasswordFile createManagementPasswordFile() const;

    // Wipes the given credential file and every other one left in the folder. Never fails.
    void wipeAuthFiles(const std::optional<QString>& authFilePath) const;
    // Wipes every profile file of the folder, as earlier versions left them; profiles may carry
    // keys. Never fails.
    void removeConfigFiles() const;
    // Removes the OpenVPN log and status files before a start. Never fails.
    void clearOpenVpnLogs() const;

    // Removes the two halves of the default route that OpenVPN puts on our device, and only
    // there. Never fails.
    static QCoro::Task<void> clearConflictingRoutes(ProgramRunner runner = systemProgramRunner());

private:
    void wipeEverySuffix(const QString& suffix) const;

    QString m_profileDir;
};

} // namespace velmo
