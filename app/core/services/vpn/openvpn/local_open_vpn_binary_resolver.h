#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

namespace velmo {

struct OpenVpnPaths {
    QString openVpnPath;
    QString profileDir;
};

// Where to look for the OpenVPN program that connections run.
struct OpenVpnProgramSearch {
    // The folder of the running program.
    QString executableDir;
    // The one program of a build for users.
    QString configuredProgram;
    // Folders beside the program and in the source tree; debug builds only, never in secure
    // mode.
    bool includeDevelopmentCandidates = false;
    // Who must own the program: root, except in tests.
    uid_t requiredOwner = 0;

    static OpenVpnProgramSearch forThisBuild();
};

// Finds the OpenVPN program for connections and the private folder of their files. The
// program runs with network rights, so a candidate that someone else could replace is
// refused, never run.
class LocalOpenVpnBinaryResolver {
public:
    static QCoro::Task<OpenVpnPaths>
    resolvePaths(OpenVpnProgramSearch search = OpenVpnProgramSearch::forThisBuild());
    // "velmovpn_profiles" in the per-user data folder, 0700, made when missing. Fails with
    // FileSystemException when it cannot be made private.
    static QCoro::Task<QString> resolveProfileDirectory();
    // Removes the profile folders that older versions kept in the shared temporary folder,
    // only where they are real folders of ours.
    static void purgeLegacySystemTempProfiles(const QString& temporaryFolder);

    // The first trusted candidate; a StateError that names every candidate otherwise.
    static QString findOpenVpnProgram(const OpenVpnProgramSearch& search);
    static QStringList programCandidates(const OpenVpnProgramSearch& search);
    // The source tree that holds the running program's build, at most four folders up.
    static std::optional<QString> findProjectRoot(const QString& executableDir);
};

} // namespace velmo
