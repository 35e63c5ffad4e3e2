#include "platform/default_secure_store.h"
#include "platform/encrypted_file_secure_store.h"
#include "support/run_task.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(DefaultSecureStore, UsesTheEncryptedFileWithoutASecretService)
{
    // No session bus for this process, whatever the machine runs.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmo-test-bus");
    QTemporaryDir folder;
    DefaultSecureStore store(QStringLiteral("VelmoVPN-test"), folder.filePath("secure"));

    test::runTask(store.write("sanctum_token", "t"));

    EXPECT_TRUE(
        std::dynamic_pointer_cast<EncryptedFileSecureStore>(test::runTask(store.backend())));
    EXPECT_TRUE(QFile::exists(folder.filePath("secure/store.sealed")));
    EXPECT_EQ(test::runTask(store.read("sanctum_token")), "t");
}

} // namespace
} // namespace velmo
