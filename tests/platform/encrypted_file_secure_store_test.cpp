#include "platform/encrypted_file_secure_store.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velmo {
namespace {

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

    std::optional<QString> read(const QString& key) { return test::runTask(store.read(key)); }
    void write(const QString& key, const QString& value) { test::runTask(store.write(key, value)); }

    QTemporaryDir root;
    EncryptedFileSecureStore store{secureFolder()};
};

TEST_F(EncryptedFileSecureStoreTest, StoresReplacesAndRemovesValues)
{
    EXPECT_FALSE(read("sanctum_token"));
    write("sanctum_token", "first");
    write("sanctum_token", "second");
    write("user_email", "a@example.test");
    EXPECT_EQ(read("sanctum_token"), "second");

    test::runTask(store.remove("sanctum_token"));
    test::runTask(store.remove("never_written"));
    EXPECT_FALSE(read("sanctum_token"));

    EncryptedFileSecureStore again(secureFolder());
    EXPECT_EQ(test::runTask(again.read("user_email")), "a@example.test");
}

TEST_F(EncryptedFileSecureStoreTest, KeepsOnlyCiphertextInPrivateFiles)
{
    write("vpn_password", "hunter2-secret");
    EXPECT_EQ(modeOf(secureFolder()), 0700u);
    EXPECT_EQ(modeOf(store.keyFilePath()), 0600u);
    EXPECT_EQ(modeOf(store.dataFilePath()), 0600u);
    EXPECT_EQ(QFileInfo(store.keyFilePath()).size(), 32);
    EXPECT_EQ(QDir(secureFolder()).entryList(QDir::Files),
              (QStringList{"store.key", "store.sealed"}));

    QFile data(store.dataFilePath());
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    const QByteArray sealed = data.readAll();
    EXPECT_FALSE(sealed.contains("hunter2"));
    EXPECT_FALSE(sealed.contains("vpn_password"));
}

TEST_F(EncryptedFileSecureStoreTest, TightensAFolderOfOursThatOthersCouldRead)
{
    ASSERT_TRUE(QDir().mkpath(secureFolder()));
    ASSERT_EQ(::chmod(QFile::encodeName(secureFolder()).constData(), 0755), 0);
    write("a", "b");
    EXPECT_EQ(modeOf(secureFolder()), 0700u);
}

TEST_F(EncryptedFileSecureStoreTest, RefusesDamagedOrForeignFiles)
{
    write("a", "b");
    QFile data(store.dataFilePath());
    ASSERT_TRUE(data.open(QIODevice::ReadWrite));
    QByteArray sealed = data.readAll();
    sealed[sealed.size() / 2] = char(sealed[sealed.size() / 2] ^ 0x01);
    data.seek(0);
    data.write(sealed);
    data.close();
    EXPECT_THROW(read("a"), SecureStoreError);
    EXPECT_THROW(write("c", "d"), SecureStoreError) << "a write must not drop the damaged entries";

    ASSERT_TRUE(QFile::remove(store.keyFilePath()));
    EXPECT_THROW(read("a"), SecureStoreError);
}

TEST_F(EncryptedFileSecureStoreTest, NeverFollowsSymbolicLinks)
{
    write("a", "b");
    const QString elsewhere = root.filePath("elsewhere.sealed");
    ASSERT_TRUE(QFile::rename(store.dataFilePath(), elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, store.dataFilePath()));
    EXPECT_THROW(read("a"), SecureStoreError);

    const QString linkedFolder = root.filePath("linked");
    ASSERT_TRUE(QFile::link(secureFolder(), linkedFolder));
    EncryptedFileSecureStore throughLink(linkedFolder);
    EXPECT_THROW(test::runTask(throughLink.read("a")), SecureStoreError);
}

TEST_F(EncryptedFileSecureStoreTest, LivesInTheUsersPrivateDataFolder)
{
    EXPECT_TRUE(EncryptedFileSecureStore::defaultFolder().startsWith(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
}

} // namespace
} // namespace velmo
