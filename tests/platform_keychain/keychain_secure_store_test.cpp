#include "platform/default_secure_store.h"
#include "platform/keychain_secure_store.h"
#include "support/run_task.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmo {
namespace {

// Runs under tests/support/with_secret_service: a private session bus with a keyring daemon.
class KeychainSecureStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::runTask(DefaultSecureStore::secretServiceRunning()))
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

TEST_F(KeychainSecureStoreTest, TheDefaultStoreChoosesTheSecretService)
{
    QTemporaryDir folder;
    DefaultSecureStore defaultStore(QStringLiteral("VelmoVPN-test"), folder.filePath("secure"));

    test::runTask(defaultStore.write("vpn_password", "p4ss"));

    EXPECT_TRUE(
        std::dynamic_pointer_cast<KeychainSecureStore>(test::runTask(defaultStore.backend())));
    EXPECT_EQ(test::runTask(store.read("vpn_password")), "p4ss");
    EXPECT_FALSE(QDir(folder.filePath("secure")).exists());
}

} // namespace
} // namespace velmo
