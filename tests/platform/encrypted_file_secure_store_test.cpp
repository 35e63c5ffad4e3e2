/*
 * Drives EncryptedFileSecureStore's asynchronous read, write and remove calls to completion
 * through test::runTask against a private QTemporaryDir, with the store kept in data/secure
 * beneath it. Each test gets a fresh fixture, and further stores opened on the same folder show
 * what reached the disk and what one store sees of another's changes. The tests also check the
 * modes of the folder and its two files, that the sealed file shows neither keys nor values in
 * plain, how damaged data is moved aside and logged, and that folders or symbolic links in place
 * of the files are refused.
 */
#include "platform/encrypted_file_secure_store.h"
#include "platform/sealed_data.h"
#include "platform/storage_log.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <sys/stat.h>

namespace velmo {
namespace {

// Uses lstat, so the mode is that of the path itself and never of a link's target; masking with
// 07777 drops the file-type bits, so a folder made with 0700 compares equal to 0700u. A failed
// lstat gives 0, which never matches any mode the tests expect.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

class EncryptedFileSecureStoreTest : public ::testing::Test {
protected:
    QString secureFolder() const { return root.filePath("data/secure"); }

    // Both wrappers block until the task ends, so assertions see its result, and an error the task
    // raises surfaces here, as the EXPECT_THROW cases below rely on.
    std::optional<QString> read(const QString& key) { return test::runTask(store.read(key)); }
    void write(const QString& key, const QString& value) { test::runTask(store.write(key, value)); }

    QTemporaryDir root;
    // Members are built in declaration order, so root already exists when this initialiser calls
    // secureFolder(); declaring store above root would read an unbuilt QTemporaryDir.
    EncryptedFileSecureStore store{secureFolder()};
};

TEST_F(EncryptedFileSecureStoreTest, StoresReplacesAndRemovesValues)
{
    // An absent key reads as an empty optional, not as an error.
    EXPECT_FALSE(read("sanctum_token"));
    write("sanctum_token", "first");
    write("sanctum_token", "second");
    write("user_email", "a@example.test");
    EXPECT_EQ(read("sanctum_token"), "second");

    test::runTask(store.remove("sanctum_token"));
    // Removing a key that was never written is expected to finish without an error.
    test::runTask(store.remove("never_written"));
    EXPECT_FALSE(read("sanctum_token"));

    // A second store on the same folder reads what the first wrote, so values live in the files
    // and not only in the first store's memory.
    EncryptedFileSecureStore again(secureFolder());
    EXPECT_EQ(test::runTask(again.read("user_email")), "a@example.test");
}

// Each store keeps what it last opened; another writer's change to the files is read all the same.
TEST_F(EncryptedFileSecureStoreTest, SeesWhatAnotherStoreOnTheSameFilesWrote)
{
    write("sanctum_token", "first");
    EXPECT_EQ(read("sanctum_token"), "first");
    EncryptedFileSecureStore other(secureFolder());
    EXPECT_EQ(test::runTask(other.read("sanctum_token")), "first");

    // The fixture's store has already read "first", so the next read must go back to the files to
    // see "second".
    test::runTask(other.write("sanctum_token", "second"));
    EXPECT_EQ(read("sanctum_token"), "second");
    write("user_email", "a@example.test");
    EXPECT_EQ(test::runTask(other.read("user_email")), "a@example.test");
    // A removal made through the other store must hide user_email from this one while leaving
    // sanctum_token intact.
    test::runTask(other.remove("user_email"));
    EXPECT_FALSE(read("user_email"));
    EXPECT_EQ(read("sanctum_token"), "second");
}

TEST_F(EncryptedFileSecureStoreTest, KeepsOnlyCiphertextInPrivateFiles)
{
    write("vpn_password", "hunter2-secret");
    // The folder must be private to its owner (0700) and both files readable and writable by the
    // owner only (0600).
    EXPECT_EQ(modeOf(secureFolder()), 0700u);
    EXPECT_EQ(modeOf(store.keyFilePath()), 0600u);
    EXPECT_EQ(modeOf(store.dataFilePath()), 0600u);
    // The key file holds exactly 32 bytes.
    EXPECT_EQ(QFileInfo(store.keyFilePath()).size(), 32);
    // Only these two files may exist; QDir lists them sorted by name, which fixes the order
    // compared here.
    EXPECT_EQ(QDir(secureFolder()).entryList(QDir::Files),
              (QStringList{"store.key", "store.sealed"}));

    QFile data(store.dataFilePath());
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    const QByteArray sealed = data.readAll();
    // Neither a fragment of the value nor the key's name may appear in the sealed bytes, so keys
    // are sealed along with their values.
    EXPECT_FALSE(sealed.contains("hunter2"));
    EXPECT_FALSE(sealed.contains("vpn_password"));
}

TEST_F(EncryptedFileSecureStoreTest, TightensAFolderOfOursThatOthersCouldRead)
{
    ASSERT_TRUE(QDir().mkpath(secureFolder()));
    // The folder is made beforehand with 0755, so others may list and enter it; one write is
    // expected to bring it back to 0700.
    ASSERT_EQ(::chmod(QFile::encodeName(secureFolder()).constData(), 0755), 0);
    write("a", "b");
    EXPECT_EQ(modeOf(secureFolder()), 0700u);
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void replaceContent(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray nested(int depth)
{
    // Builds brackets opened and then closed, for example nested(3) gives "[[[]]]"; the cases
    // below use 100,000 levels to check that deep input counts as damage.
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// A store that cannot be opened any more would fail every later write, and so every sign-in:
// it goes aside with its key, is logged once, and the store starts empty.
TEST_F(EncryptedFileSecureStoreTest, ADamagedStoreIsMovedAsideAndStartsEmpty)
{
    // name labels the trace, damage alters the files after a first write has made them, and logged
    // is text the single log line must contain.
    struct Case {
        const char* name;
        std::function<void(EncryptedFileSecureStore&)> damage;
        const char* logged;
    };
    // Reads the current key file and seals the given plaintext with it, so the integrity check
    // passes and only decoding the entries can fail.
    const auto sealedWithItsKey = [](const QByteArray& plaintext) {
        return [plaintext](EncryptedFileSecureStore& target) {
            const QByteArray key = contentOf(target.keyFilePath());
            replaceContent(target.dataFilePath(), SealedData::seal(key, plaintext));
        };
    };
    const std::vector<Case> cases{
        {"a flipped bit",
         [](EncryptedFileSecureStore& target) {
             QByteArray sealed = contentOf(target.dataFilePath());
             // Flips the lowest bit of the middle byte; for a 60-byte file that is byte 30.
             sealed[sealed.size() / 2] = char(sealed[sealed.size() / 2] ^ 0x01);
             replaceContent(target.dataFilePath(), sealed);
         },
         "failed its integrity check"},
        {"another format",
         [](EncryptedFileSecureStore& target) { replaceContent(target.dataFilePath(), "{}"); },
         "failed its integrity check"},
        {"a lost key",
         [](EncryptedFileSecureStore& target) { ASSERT_TRUE(QFile::remove(target.keyFilePath())); },
         "has lost its key"},
        {"a damaged key",
         [](EncryptedFileSecureStore& target) { replaceContent(target.keyFilePath(), "short"); },
         "has a damaged key"},
        {"no JSON", sealedWithItsKey("{\"a\":"), "holds unreadable entries"},
        {"a list", sealedWithItsKey("[\"a\"]"), "holds unreadable entries"},
        {"a value that is no text", sealedWithItsKey("{\"a\":1}"), "holds unreadable entries"},
        {"nested 100,000 deep", sealedWithItsKey("{\"a\":" + nested(100000) + "}"),
         "holds unreadable entries"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder, so a file moved aside in one case is never counted in
        // another.
        QTemporaryDir caseRoot;
        const QString folder = caseRoot.filePath("secure");
        EncryptedFileSecureStore damaged(folder);
        test::runTask(damaged.write("a", "b"));
        c.damage(damaged);
        // The damaged bytes are taken before the store reads them, so the copy moved aside can be
        // compared with exactly what was found.
        const QByteArray sealed = contentOf(damaged.dataFilePath());
        QStringList logged;
        // The sink is installed only after the damage, so the one line caught comes from the
        // recovery.
        StorageLog::setSink([&logged](const QString& line) { logged << line; });

        // The damaged store reads as empty instead of failing.
        EXPECT_EQ(test::runTask(damaged.read("a")), std::nullopt);
        test::runTask(damaged.write("c", "d"));
        // A fresh store on the same folder must read the new value, so recovery left a working
        // store on disk.
        EXPECT_EQ(test::runTask(EncryptedFileSecureStore(folder).read("c")), "d");

        // The sink is reset before any ASSERT can return early, so it never keeps a reference to
        // the local list after the loop body ends.
        StorageLog::setSink(nullptr);
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged[0].contains(c.logged)) << logged[0].toStdString();
        // Exactly one file with the damaged- prefix is expected per case.
        const QStringList aside = QDir(folder).entryList({"store.sealed.damaged-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(contentOf(folder + "/" + aside[0]), sealed) << "kept as it was";
        // The log line must name the file moved aside, so it can be found.
        EXPECT_TRUE(logged[0].contains(aside[0]));
    }
}

TEST_F(EncryptedFileSecureStoreTest, AFolderInPlaceOfTheDataIsRefusedNotMovedAside)
{
    write("a", "b");
    ASSERT_TRUE(QFile::remove(store.dataFilePath()));
    ASSERT_TRUE(QDir().mkpath(store.dataFilePath()));
    // The folder makes the read throw SecureStoreError instead of starting empty.
    EXPECT_THROW(read("a"), SecureStoreError) << "a folder in place of the data is no damage";
    // The folder must still be there afterwards, untouched.
    EXPECT_TRUE(QFileInfo(store.dataFilePath()).isDir());
}

TEST_F(EncryptedFileSecureStoreTest, NeverFollowsSymbolicLinks)
{
    write("a", "b");
    const QString elsewhere = root.filePath("elsewhere.sealed");
    ASSERT_TRUE(QFile::rename(store.dataFilePath(), elsewhere));
    // The data now lies elsewhere, reached only through a symbolic link at the usual path; the
    // read must still throw although the target holds valid data.
    ASSERT_TRUE(QFile::link(elsewhere, store.dataFilePath()));
    EXPECT_THROW(read("a"), SecureStoreError);

    const QString linkedFolder = root.filePath("linked");
    // A store opened on a link to the secure folder must refuse as well.
    ASSERT_TRUE(QFile::link(secureFolder(), linkedFolder));
    EncryptedFileSecureStore throughLink(linkedFolder);
    EXPECT_THROW(test::runTask(throughLink.read("a")), SecureStoreError);
}

TEST_F(EncryptedFileSecureStoreTest, LivesInTheUsersPrivateDataFolder)
{
    // Only a prefix match is checked, so the default folder may lie anywhere under the app's
    // writable data location.
    EXPECT_TRUE(EncryptedFileSecureStore::defaultFolder().startsWith(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
}

} // namespace
} // namespace velmo
