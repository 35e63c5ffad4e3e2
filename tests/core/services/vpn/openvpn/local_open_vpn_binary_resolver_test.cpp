/*
 * Tests how the OpenVPN program and the profile folder are found. A fixture builds a temporary
 * project tree with its build folder three levels below the root and a configured program path
 * outside the build. Tests check the order of candidates with and without development candidates,
 * the four-level limit of the project root search, the refusal of programs others could replace or
 * that belong to another owner, and the failure text. Further tests cover profile folder creation
 * and its mode, the purge of old temp folders that leaves links alone, and BinaryLocator's
 * candidate order.
 */
#include "core/exceptions/file_system_exception.h"
#include "core/exceptions/platform_errors.h"
#include "core/services/vpn/openvpn/binary_locator.h"
#include "core/services/vpn/openvpn/local_open_vpn_binary_resolver.h"
#include "support/run_task.h"
#include "support/trusted_temporary_dir.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace velmo {
namespace {

// Makes any parent folders, writes a one-line shell script and sets the mode. It is also used for
// plain files such as CMakeLists.txt and profiles, with their own modes.
void makeProgram(const QString& path, mode_t mode = 0755)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// A source tree with a build folder three levels down, as a developer has it.
class OpenVpnProgramSearchTest : public testing::Test {
protected:
    // CMakeLists.txt at the root and in app/ mark the tree as the project root. requiredOwner is
    // the current user, so every file made here passes the owner check unless a test changes it.
    void SetUp() override
    {
        ASSERT_TRUE(m_tree.isValid());
        makeProgram(m_tree.filePath("CMakeLists.txt"), 0644);
        makeProgram(m_tree.filePath("app/CMakeLists.txt"), 0644);
        m_executableDir = m_tree.filePath("build/sanitize/host");
        ASSERT_TRUE(QDir().mkpath(m_executableDir));
        m_search.executableDir = m_executableDir;
        m_search.configuredProgram = m_tree.filePath("system/openvpn");
        m_search.requiredOwner = ::geteuid();
    }

    QTemporaryDir m_tree{test::trustedTemporaryTemplate()};
    QString m_executableDir;
    OpenVpnProgramSearch m_search;
};

// Development candidates are off by default, so a program beside the executable is not even
// listed.
TEST_F(OpenVpnProgramSearchTest, ABuildForUsersKnowsOnlyTheConfiguredProgram)
{
    makeProgram(m_executableDir + "/openvpn_binaries/openvpn");
    makeProgram(m_search.configuredProgram);

    EXPECT_EQ(LocalOpenVpnBinaryResolver::programCandidates(m_search),
              QStringList{m_search.configuredProgram});
    EXPECT_EQ(LocalOpenVpnBinaryResolver::findOpenVpnProgram(m_search), m_search.configuredProgram);
}

// Order: the executable folder's openvpn_binaries, then the project root's, then the configured
// program. The first is not made, so the project root's copy is chosen over the configured one.
TEST_F(OpenVpnProgramSearchTest, ADebugBuildPrefersTheDevelopmentFolders)
{
    m_search.includeDevelopmentCandidates = true;
    makeProgram(m_tree.filePath("openvpn_binaries/openvpn"));
    makeProgram(m_search.configuredProgram);

    EXPECT_EQ(
        LocalOpenVpnBinaryResolver::programCandidates(m_search),
        (QStringList{m_executableDir + "/openvpn_binaries/openvpn",
                     m_tree.filePath("openvpn_binaries/openvpn"), m_search.configuredProgram}));
    EXPECT_EQ(LocalOpenVpnBinaryResolver::findOpenVpnProgram(m_search),
              m_tree.filePath("openvpn_binaries/openvpn"));
}

// Five levels below the root, the search stops at a, four levels up, and finds nothing. Without a
// root, the candidates are only the executable folder's and the configured program.
TEST_F(OpenVpnProgramSearchTest, ProjectRootIsFoundAtMostFourFoldersUp)
{
    EXPECT_EQ(LocalOpenVpnBinaryResolver::findProjectRoot(m_executableDir), m_tree.path());
    const QString deep = m_tree.filePath("a/b/c/d/e");
    ASSERT_TRUE(QDir().mkpath(deep));
    EXPECT_EQ(LocalOpenVpnBinaryResolver::findProjectRoot(deep), std::nullopt);

    m_search.includeDevelopmentCandidates = true;
    m_search.executableDir = deep;
    EXPECT_EQ(LocalOpenVpnBinaryResolver::programCandidates(m_search).size(), 2);
}

// 0777 is writable by others and 0775 by the group, so both made programs are refused. The message
// lists all three candidates in order, including the one never made, and gives the refusal reason
// beside the configured program.
TEST_F(OpenVpnProgramSearchTest, ReplaceableProgramsAreRefusedAndNamedInTheFailure)
{
    m_search.includeDevelopmentCandidates = true;
    makeProgram(m_executableDir + "/openvpn_binaries/openvpn", 0777);
    makeProgram(m_search.configuredProgram, 0775);

    try {
        LocalOpenVpnBinaryResolver::findOpenVpnProgram(m_search);
        FAIL() << "a replaceable program was accepted";
    } catch (const StateError& error) {
        const QString message = error.message();
        EXPECT_TRUE(message.startsWith("OpenVPN binary not found. Install the openvpn package. "
                                       "Searched: " +
                                       m_executableDir + "/openvpn_binaries/openvpn, " +
                                       m_tree.filePath("openvpn_binaries/openvpn") + ", " +
                                       m_search.configuredProgram))
            << message.toStdString();
        EXPECT_TRUE(message.contains(m_search.configuredProgram + " (writable by group or others)"))
            << message.toStdString();
    }
}

TEST_F(OpenVpnProgramSearchTest, AProgramNotOwnedByTheRequiredOwnerIsRefused)
{
    // As root every file made here belongs to owner 0, so the refusal could not be seen.
    if (::geteuid() == 0)
        GTEST_SKIP() << "as root every file made here belongs to the required owner";
    makeProgram(m_search.configuredProgram);
    m_search.requiredOwner = 0;

    EXPECT_THROW(LocalOpenVpnBinaryResolver::findOpenVpnProgram(m_search), StateError);
}

// Test mode sends the writable location to a test folder, so the real profile folder is not
// touched.
TEST_F(OpenVpnProgramSearchTest, ResolvesTheProgramAndThePrivateProfileFolder)
{
    QStandardPaths::setTestModeEnabled(true);
    makeProgram(m_search.configuredProgram);

    const OpenVpnPaths paths = test::runTask(LocalOpenVpnBinaryResolver::resolvePaths(m_search));

    EXPECT_EQ(paths.openVpnPath, m_search.configuredProgram);
    EXPECT_TRUE(paths.profileDir.endsWith("/velmovpn_profiles"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(paths.profileDir).constData(), &info), 0);
    // Only the owner may read, write or enter the folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    QStandardPaths::setTestModeEnabled(false);
}

// The folder is removed first, so its absence afterwards shows that resolvePaths failed before
// creating it.
TEST_F(OpenVpnProgramSearchTest, NoProgramFailsBeforeAnyFolderIsMade)
{
    QStandardPaths::setTestModeEnabled(true);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                           "/velmovpn_profiles";
    QDir(folder).removeRecursively();

    EXPECT_THROW(test::runTask(LocalOpenVpnBinaryResolver::resolvePaths(m_search)), StateError);
    EXPECT_FALSE(QFileInfo::exists(folder));
    QStandardPaths::setTestModeEnabled(false);
}

// velmo_vpn_profiles is a real folder and is removed. velmovpn_profiles is a link to another
// folder, so the link and the file behind it stay.
TEST(LocalOpenVpnBinaryResolverPurge, RemovesOnlyRealFoldersOfOurs)
{
    QTemporaryDir temporary;
    QTemporaryDir elsewhere;
    makeProgram(temporary.filePath("velmo_vpn_profiles/old.ovpn"), 0600);
    makeProgram(elsewhere.filePath("keep.ovpn"), 0600);
    ASSERT_TRUE(QFile::link(elsewhere.path(), temporary.filePath("velmovpn_profiles")));

    LocalOpenVpnBinaryResolver::purgeLegacySystemTempProfiles(temporary.path());

    EXPECT_FALSE(QFileInfo::exists(temporary.filePath("velmo_vpn_profiles")));
    EXPECT_TRUE(QFileInfo(temporary.filePath("velmovpn_profiles")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath("keep.ovpn")));
}

// A copy in openvpn_binaries, once present, wins over one lying directly in the folder, because
// that path is the first candidate.
TEST(BinaryLocator, FindsTheFirstExistingCopyOrNothing)
{
    QTemporaryDir folder;
    const QStringList candidates = BinaryLocator::openVpnCandidates(folder.path());
    EXPECT_EQ(candidates.first(), folder.filePath("openvpn_binaries/openvpn"));

    makeProgram(folder.filePath("openvpn"));
    EXPECT_EQ(BinaryLocator::findOpenVpnBinary(folder.path()), folder.filePath("openvpn"));
    makeProgram(folder.filePath("openvpn_binaries/openvpn"));
    EXPECT_EQ(BinaryLocator::findOpenVpnBinary(folder.path()),
              folder.filePath("openvpn_binaries/openvpn"));
}

} // namespace
} // namespace velmo
