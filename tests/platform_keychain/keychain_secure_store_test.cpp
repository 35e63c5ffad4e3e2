#include "platform/default_secure_store.h"
#include "platform/encrypted_file_secure_store.h"
#include "platform/keychain_secure_store.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmo {
namespace {

// Runs under tests/support/with_secret_service: a private session bus with a keyring daemon.
class KeychainSecureStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::runTask(DefaultSecureStore::secretServiceAvailable()))
            GTEST_SKIP() << "no Secret Service on the session bus (gnome-keyring not installed?)";
    }

    KeychainSecureStore store{QStringLiteral("VelmoVPN-test")};
};

TEST_F(KeychainSecureStoreTest, StoresReplacesAndRemovesValues)
{
    EXPECT_FALSE(test::runTask(store.read("sanctum_token")));
    test::runTask(store.write("sanctum_token", "first"));
    test::runTask(store.write("sanctum_token", "second ünïcode"));
    test::runTask(store.write("user_email", "a@example.test"));
    EXPECT_EQ(test::runTask(store.read("sanctum_token")), "second ünïcode");

    test::runTask(store.remove("sanctum_token"));
    test::runTask(store.remove("never_written"));
    EXPECT_FALSE(test::runTask(store.read("sanctum_token")));
    EXPECT_EQ(test::runTask(KeychainSecureStore("VelmoVPN-test").read("user_email")),
              "a@example.test");
    EXPECT_FALSE(test::runTask(KeychainSecureStore("another-app").read("user_email")));
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(KeychainSecureStoreTest, TheDefaultStoreChoosesTheSecretServiceAndKeepsTheChoice)
{
    QTemporaryDir folder;
    DefaultSecureStore defaultStore(QStringLiteral("VelmoVPN-test"), folder.filePath("secure"));

    test::runTask(defaultStore.write("vpn_password", "p4ss"));

    const auto backend = test::runTask(defaultStore.backend());
    EXPECT_TRUE(std::dynamic_pointer_cast<KeychainSecureStore>(backend));
    EXPECT_EQ(test::runTask(defaultStore.backend()), backend);
    EXPECT_EQ(test::runTask(store.read("vpn_password")), "p4ss");
    EXPECT_EQ(contentOf(defaultStore.choiceFilePath()), "secret-service\n");
    EXPECT_EQ(QDir(folder.filePath("secure")).entryList(QDir::Files), QStringList{"backend"});

    DefaultSecureStore nextRun(QStringLiteral("VelmoVPN-test"), folder.filePath("secure"));
    EXPECT_EQ(test::runTask(nextRun.read("vpn_password")), "p4ss");
}

// A Secret Service that appears later, or starts later than the program, must not hide the
// secrets that an earlier run kept in the encrypted file.
TEST_F(KeychainSecureStoreTest, TheEncryptedFileStaysOnceItHoldsTheSecrets)
{
    struct Case {
        const char* name;
        bool keptChoice;
    };
    for (const auto& c : {Case{"chosen in an earlier run", true},
                          Case{"written before the choice was kept", false}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        EncryptedFileSecureStore file(folder.filePath("secure"));
        test::runTask(file.write("sanctum_token", "from an earlier run"));
        DefaultSecureStore defaultStore(QStringLiteral("VelmoVPN-test"), folder.filePath("secure"));
        if (c.keptChoice) {
            QFile choice(defaultStore.choiceFilePath());
            ASSERT_TRUE(choice.open(QIODevice::WriteOnly));
            choice.write("encrypted-file\n");
        }

        EXPECT_EQ(test::runTask(defaultStore.read("sanctum_token")), "from an earlier run");
        test::runTask(defaultStore.write("owner_session_token", "a@example.test"));

        EXPECT_TRUE(std::dynamic_pointer_cast<EncryptedFileSecureStore>(
            test::runTask(defaultStore.backend())));
        EXPECT_EQ(test::runTask(file.read("owner_session_token")), "a@example.test");
        EXPECT_FALSE(test::runTask(store.read("owner_session_token")));
        EXPECT_EQ(contentOf(defaultStore.choiceFilePath()), "encrypted-file\n");
    }
}

// Runs under tests/support/with_secret_service --on-demand: the bus can start the Secret
// Service but has not.
TEST(SecretServiceOnDemand, CountsAsAvailableAndIsChosen)
{
    if (!test::runTask(DefaultSecureStore::secretServiceAvailable()))
        GTEST_SKIP() << "no session bus (dbus-run-session not installed?)";
    QTemporaryDir folder;
    DefaultSecureStore defaultStore(QStringLiteral("VelmoVPN-test"), folder.filePath("secure"));

    EXPECT_TRUE(
        std::dynamic_pointer_cast<KeychainSecureStore>(test::runTask(defaultStore.backend())));
    EXPECT_EQ(contentOf(defaultStore.choiceFilePath()), "secret-service\n");
}

} // namespace
} // namespace velmo
