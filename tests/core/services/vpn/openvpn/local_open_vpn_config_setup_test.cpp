/*
 * Checks that LocalOpenVpnConfigSetup turns a server profile into a sealed in-memory file, writes
 * credential and management-password files with mode 0600 under plain or hashed names, and removes
 * only the files it owns when it wipes or tidies up. It also checks that the split-route cleanup
 * runs both `ip` commands even when one of them fails. Each fixture test gets a fresh owner-only
 * "profiles" folder under its own QTemporaryDir. Folder listings at the end of a test therefore
 * show exactly what the code under test left behind.
 */
#include "core/exceptions/platform_errors.h"
#include "core/services/vpn/openvpn/local_open_vpn_config_setup.h"
#include "support/capture.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo {
namespace {

// A file that cannot be opened reads as "<missing>", not as empty. A deleted file then fails a
// comparison with "" instead of passing it, which matters for the emptied hard-link witness
// checked below.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// lstat, not stat, so a symlink reports its own mode instead of its target's. The 07777 mask drops
// the file-type bits: a regular file with st_mode 0100600 yields 0600. EXPECT rather than ASSERT
// is used because gtest's fatal assertions only compile in void functions.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// A failed ASSERT here returns only from this helper. The calling test goes on and reports the
// later mismatches as well.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

class LocalOpenVpnConfigSetupTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_folder = m_root.filePath("profiles");
        ASSERT_TRUE(QDir().mkdir(m_folder));
        // Owner-only 0700, so the folder matches the private profile folder the setup expects to
        // work in.
        ASSERT_TRUE(QFile::setPermissions(m_folder,
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QString inFolder(const QString& name) const { return QDir(m_folder).filePath(name); }

    QTemporaryDir m_root;
    QString m_folder;
};

// OpenVPN reads its profile again on every restart: it gets a sealed file, not one in a folder
// its user may change, and the profile, which may carry keys, never reaches the disk.
TEST_F(LocalOpenVpnConfigSetupTest, SealsTheSanitizedProfileAndSaysWhatItDropped)
{
    // Captures the log so the test can check the message naming the directive that was removed.
    test::LogCapture log;

    const SealedMemoryFile sealed =
        LocalOpenVpnConfigSetup::sealProfile("de-fra-01", "client\r\nup /x\r\nremote a 1");

    // The CRLF input "client\r\nup /x\r\nremote a 1" comes out as "client\nremote a 1\n": the
    // carriage returns are gone, the `up` line is dropped and a final line feed is added.
    EXPECT_EQ(contentOf(sealed.pathInHeir()), "client\nremote a 1\n");
    // All four seals are set; F_SEAL_SEAL also stops any seal from being added or removed later.
    EXPECT_EQ(::fcntl(sealed.descriptor(), F_GET_SEALS),
              F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    // The write and the truncation must both fail on the sealed descriptor, and the content read
    // back afterwards must be unchanged.
    EXPECT_EQ(::write(sealed.descriptor(), "plugin /x\n", 10), -1);
    EXPECT_EQ(::ftruncate(sealed.descriptor(), 0), -1);
    EXPECT_EQ(contentOf(sealed.pathInHeir()), "client\nremote a 1\n");
    EXPECT_TRUE(log.contains("Removed from the server profile: up"));
    // Nothing was written into the profile folder: the profile exists only in memory.
    EXPECT_TRUE(QDir(m_folder).entryList(QDir::Files).isEmpty());
}

TEST_F(LocalOpenVpnConfigSetupTest, RefusesAProfileThatCannotBeReadSafely)
{
    // An inline `<ca>` block that is never closed is refused with FormatError instead of being
    // sanitized.
    EXPECT_THROW(
        LocalOpenVpnConfigSetup::sealProfile("de-fra-01", QString("client\n<ca>\nnever closed")),
        FormatError);
}

TEST_F(LocalOpenVpnConfigSetupTest, NamesFilesOnlyAfterPlainAliases)
{
    // An alias made only of safe characters is kept as the stem. Each alias in the loop, whether
    // it has path separators, a space, is empty, is 65 characters long or is non-ASCII, becomes 64
    // lowercase hex digits instead.
    EXPECT_EQ(LocalOpenVpnConfigSetup::fileStem("us-nyc_2.b"), "us-nyc_2.b");
    for (const QString& alias : {QString("../../etc/cron.d/x"), QString("a b"), QString(""),
                                 QString(65, QLatin1Char('a')), QString("ü")}) {
        const QString stem = LocalOpenVpnConfigSetup::fileStem(alias);
        EXPECT_EQ(stem.size(), 64) << alias.toStdString();
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(stem).hasMatch());
    }
    // Two unsafe aliases that differ by one character must still get different stems, so their
    // files cannot overwrite each other.
    EXPECT_NE(LocalOpenVpnConfigSetup::fileStem("a/b"), LocalOpenVpnConfigSetup::fileStem("a/c"));

    const LocalOpenVpnConfigSetup setup(m_folder);
    // "../escape" is hashed, so its file lands inside the folder and no escape-auth.txt appears
    // one level up.
    const auto path = setup.createAuthFile("../escape", "vpnuser", "s3cret");
    ASSERT_TRUE(path);
    EXPECT_EQ(QFileInfo(*path).absolutePath(), m_folder);
    EXPECT_FALSE(QFile::exists(m_root.filePath("escape-auth.txt")));
}

TEST_F(LocalOpenVpnConfigSetupTest, CredentialFileHoldsNameLineFeedPasswordAndNothingMore)
{
    const LocalOpenVpnConfigSetup setup(m_folder);

    const auto path = setup.createAuthFile("de-fra-01", "vpnuser", "s3cret");

    ASSERT_TRUE(path);
    // The path is "<stem>-auth.txt". The content is the user name, a line feed and the password,
    // with no final line feed, and the mode is 0600.
    EXPECT_EQ(*path, inFolder("de-fra-01-auth.txt"));
    EXPECT_EQ(contentOf(*path), "vpnuser\ns3cret");
    EXPECT_EQ(modeOf(*path), 0600u);
}

TEST_F(LocalOpenVpnConfigSetupTest, CertificateOnlyProfileGetsNoCredentialFile)
{
    const LocalOpenVpnConfigSetup setup(m_folder);

    // An empty user name yields no path and no file, whatever the password holds.
    EXPECT_FALSE(setup.createAuthFile("de-fra-01", "", "ignored"));
    EXPECT_TRUE(QDir(m_folder).entryList(QDir::Files).isEmpty());
}

TEST_F(LocalOpenVpnConfigSetupTest, NeverWritesThroughAPlantedLink)
{
    // A symlink is planted at the exact path the auth file will take, pointing to a file outside
    // the folder.
    const QString target = m_root.filePath("elsewhere");
    writeFile(target, "untouched");
    ASSERT_TRUE(QFile::link(target, inFolder("de-fra-01-auth.txt")));
    const LocalOpenVpnConfigSetup setup(m_folder);

    // The result is not checked. The test only requires that the link is not followed and is no
    // longer at that path.
    setup.createAuthFile("de-fra-01", "vpnuser", "s3cret");

    EXPECT_EQ(contentOf(target), "untouched");
    EXPECT_FALSE(QFileInfo(inFolder("de-fra-01-auth.txt")).isSymLink());
}

TEST_F(LocalOpenVpnConfigSetupTest, WipeEmptiesAndRemovesEveryCredentialFileButNothingElse)
{
    const LocalOpenVpnConfigSetup setup(m_folder);
    const auto current = setup.createAuthFile("de-fra-01", "vpnuser", "s3cret");
    // Left behind by a crash, and a hard link that shows the content was emptied first.
    writeFile(inFolder("old-alias-auth.txt"), "olduser\noldpass");
    // The witness shares the inode of the current auth file. If it reads empty after the wipe, the
    // content was truncated before the name was removed.
    ASSERT_EQ(::link(QFile::encodeName(*current).constData(),
                     QFile::encodeName(m_root.filePath("witness")).constData()),
              0);
    const QString outside = m_root.filePath("outside-auth.txt");
    writeFile(outside, "keep");
    // A symlink named like an auth file must be removed without its outside target being emptied.
    ASSERT_TRUE(QFile::link(outside, inFolder("linked-auth.txt")));
    writeFile(inFolder("de-fra-01.ovpn"), "client");
    const auto management = setup.createManagementPasswordFile();

    setup.wipeAuthFiles(current);

    // Hidden and System widen the listing, so dot files and special entries left in the folder
    // would also show. Only the profile may remain.
    EXPECT_EQ(QDir(m_folder).entryList(QDir::Files | QDir::System | QDir::Hidden),
              QStringList{"de-fra-01.ovpn"});
    EXPECT_EQ(contentOf(m_root.filePath("witness")), "");
    EXPECT_EQ(contentOf(outside), "keep");
    // The management password file ends in "-auth.txt", so the same wipe removes it.
    EXPECT_FALSE(QFile::exists(management.path));
}

TEST_F(LocalOpenVpnConfigSetupTest, WipeOfAMissingFolderOrFileIsQuiet)
{
    // Neither a missing folder with a named file nor a nullopt current file may throw.
    LocalOpenVpnConfigSetup(m_root.filePath("absent")).wipeAuthFiles(m_root.filePath("x-auth.txt"));
    LocalOpenVpnConfigSetup(m_folder).wipeAuthFiles(std::nullopt);
    SUCCEED();
}

TEST_F(LocalOpenVpnConfigSetupTest, ManagementPasswordIsFreshPrivateAndApartFromEveryAlias)
{
    const LocalOpenVpnConfigSetup setup(m_folder);

    const auto first = setup.createManagementPasswordFile();
    const auto second = setup.createManagementPasswordFile();
    const auto aliasFile = setup.createAuthFile("management", "user", "pass");

    // Each call makes a new password of at least 32 characters.
    EXPECT_GE(first.password.size(), 32);
    EXPECT_NE(first.password, second.password);
    // The file holds the Latin-1 password followed by one line feed.
    EXPECT_EQ(contentOf(second.path), second.password.toLatin1() + "\n");
    EXPECT_EQ(modeOf(second.path), 0600u);
    // A file for the alias "management" gets a different path from the management password file.
    EXPECT_NE(*aliasFile, second.path);
    EXPECT_TRUE(second.path.endsWith("-auth.txt"));
}

TEST_F(LocalOpenVpnConfigSetupTest, ClearsLogAndStatusButNoOtherFile)
{
    writeFile(inFolder("openvpn.log"), "log");
    writeFile(inFolder("openvpn-status.log"), "status");
    writeFile(inFolder("de-fra-01.ovpn"), "client");
    const LocalOpenVpnConfigSetup setup(m_folder);

    // The second call finds no log files left and must still succeed.
    setup.clearOpenVpnLogs();
    setup.clearOpenVpnLogs();

    EXPECT_EQ(QDir(m_folder).entryList(QDir::Files), QStringList{"de-fra-01.ovpn"});
}

// Earlier versions wrote the profile into the folder.
TEST_F(LocalOpenVpnConfigSetupTest, RemovesProfilesOnTearDown)
{
    writeFile(inFolder("de-fra-01.ovpn"), "client");
    writeFile(inFolder("us-nyc-01.ovpn"), "client");
    writeFile(inFolder("openvpn.log"), "log");

    // Only the .ovpn profiles go; the log stays.
    LocalOpenVpnConfigSetup(m_folder).removeConfigFiles();

    EXPECT_EQ(QDir(m_folder).entryList(QDir::Files), QStringList{"openvpn.log"});
}

TEST(LocalOpenVpnConfigSetupRoutes, DeletesBothSplitRoutesOnOurDeviceOnlyWhateverTheyAnswer)
{
    QList<QStringList> calls;
    // The fake runner throws on its first call and returns exit code 2 on its second. Both routes
    // must still be tried in order, each limited to the tunnel device.
    const ProgramRunner runner = [&calls](const QString& program,
                                          const QStringList& arguments) -> QCoro::Task<int> {
        calls << (QStringList{program} + arguments);
        if (calls.size() == 1)
            throw std::runtime_error("cannot start");
        co_return 2;
    };

    test::runTask(LocalOpenVpnConfigSetup::clearConflictingRoutes(runner));

    EXPECT_EQ(calls, (QList<QStringList>{
                         {"/sbin/ip", "route", "del", "0.0.0.0/1", "dev", "VelmoVPN-TAP"},
                         {"/sbin/ip", "route", "del", "128.0.0.0/1", "dev", "VelmoVPN-TAP"}}));
}

} // namespace
} // namespace velmo
