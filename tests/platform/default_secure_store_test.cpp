/*
 * Tests `DefaultSecureStore`, which picks a secret back end the first time it is used and records
 * that choice in a `backend` file inside its folder. The fixture cuts off the session bus so that
 * no Secret Service can be reached, and collects `StorageLog` lines. The tests cover the first
 * choice and its file permissions, a recorded choice that cannot be used, and a damaged choice
 * file.
 */
#include "platform/default_secure_store.h"
#include "platform/encrypted_file_secure_store.h"
#include "platform/storage_log.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velmo {
namespace {

mode_t modeOf(const QString& path)
{
    // `lstat` reports a symlink's own mode, not its target's. The 07777 mask keeps the permission
    // and special bits and drops the file type, and 0 on failure never matches an expected mode.
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Without a session bus, whatever the machine runs; the tests with a Secret Service run
// under tests/support/with_secret_service.
class DefaultSecureStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The address points to a socket path that does not exist, so any attempt to reach a
        // Secret Service fails on every machine.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmo-test-bus");
        // The sink captures `this`, so `TearDown` must clear it before the fixture is destroyed.
        StorageLog::setSink([this](const QString& line) { logLines << line; });
    }
    void TearDown() override { StorageLog::setSink(nullptr); }

    QString secureFolder() const { return folder.filePath("secure"); }
    // Writes a choice file before any store is made, so the store finds that choice on its first
    // use instead of making one.
    void keepChoice(const QByteArray& choice) const
    {
        ASSERT_TRUE(QDir().mkpath(secureFolder()));
        QFile file(secureFolder() + "/backend");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(choice);
    }

    QTemporaryDir folder;
    QStringList logLines;
};

TEST_F(DefaultSecureStoreTest, ChoosesTheEncryptedFileOnceAndKeepsTheChoice)
{
    DefaultSecureStore store(QStringLiteral("VelmoVPN-test"), secureFolder());

    // Nothing is chosen before the first operation; this write is what makes the choice.
    test::runTask(store.write("sanctum_token", "t"));

    const auto backend = test::runTask(store.backend());
    EXPECT_TRUE(std::dynamic_pointer_cast<EncryptedFileSecureStore>(backend));
    EXPECT_EQ(test::runTask(store.backend()), backend) << "the same back end on every call";
    EXPECT_TRUE(QFile::exists(folder.filePath("secure/store.sealed")));
    EXPECT_EQ(contentOf(store.choiceFilePath()), "encrypted-file\n");
    // The choice file is readable only by its owner, and the folder is closed to everyone else.
    EXPECT_EQ(modeOf(store.choiceFilePath()), 0600u);
    EXPECT_EQ(modeOf(secureFolder()), 0700u);

    // A fresh store on the same folder must read the recorded choice and the value written by the
    // first one.
    DefaultSecureStore nextRun(QStringLiteral("VelmoVPN-test"), secureFolder());
    EXPECT_EQ(test::runTask(nextRun.read("sanctum_token")), "t");
}

TEST_F(DefaultSecureStoreTest, AChosenSecretServiceThatIsMissingFailsClearly)
{
    EncryptedFileSecureStore file(secureFolder());
    test::runTask(file.write("sanctum_token", "in the file"));
    const QByteArray sealed = contentOf(file.dataFilePath());
    keepChoice("secret-service\n");
    DefaultSecureStore store(QStringLiteral("VelmoVPN-test"), secureFolder());

    // The read fails on both attempts, so after the first failure the store does not fall back to
    // the encrypted file that holds a value.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            test::runTask(store.read("sanctum_token"));
            ADD_FAILURE() << "the encrypted file was read instead";
        } catch (const SecureStoreError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains("Secret Service")) << e.what();
        }
    }
    EXPECT_THROW(test::runTask(store.write("sanctum_token", "new")), SecureStoreError);
    // The failed write must leave both the sealed data and the recorded choice byte for byte
    // unchanged.
    EXPECT_EQ(contentOf(file.dataFilePath()), sealed);
    EXPECT_EQ(contentOf(store.choiceFilePath()), "secret-service\n");
}

TEST_F(DefaultSecureStoreTest, ADamagedChoiceIsMovedAsideAndMadeAgain)
{
    keepChoice("keyring?");
    DefaultSecureStore store(QStringLiteral("VelmoVPN-test"), secureFolder());

    test::runTask(store.write("a", "b"));

    EXPECT_EQ(contentOf(store.choiceFilePath()), "encrypted-file\n");
    // The unreadable choice is renamed with a `backend.damaged-` prefix rather than deleted, and
    // exactly one such file must exist.
    const QStringList aside = QDir(secureFolder()).entryList({"backend.damaged-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(contentOf(secureFolder() + "/" + aside[0]), "keyring?");
    // A single log line names the moved file, so its path can be found from the log.
    ASSERT_EQ(logLines.size(), 1);
    EXPECT_TRUE(logLines[0].contains(aside[0])) << logLines[0].toStdString();
}

} // namespace
} // namespace velmo
