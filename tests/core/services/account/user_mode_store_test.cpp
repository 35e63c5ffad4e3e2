/*
 * Checks that UserModeStore writes the owner mode to the shared PreferencesStore but keeps the
 * shared mode only in the process, and checks how it reads, clears and fails. Each test opens a
 * JSON preferences file in a fresh temporary folder, installs it as the shared store and clears
 * the mode first, so that a mode held in the process does not carry over from an earlier test.
 */
#include "core/services/account/user_mode_store.h"
#include "platform/json_file_preferences_store.h"
#include "support/run_task.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmo {
namespace {

using test::runTask;

class UserModeStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        preferences = JsonFilePreferencesStore::open(folder.filePath("preferences.json"));
        PreferencesStore::setShared(preferences);
        runTask(UserModeStore::clear());
    }
    // Unsets the shared store so that nothing later writes into this test's folder, which goes
    // away with the fixture.
    void TearDown() override { PreferencesStore::setShared(nullptr); }

    QTemporaryDir folder;
    std::shared_ptr<JsonFilePreferencesStore> preferences;
};

TEST_F(UserModeStoreTest, TheOwnerModeIsStored)
{
    runTask(UserModeStore::setMode(UserMode::owner));
    EXPECT_EQ(runTask(UserModeStore::getMode()), UserMode::owner);
    EXPECT_EQ(preferences->getString("velmo_user_mode"), "owner");
    EXPECT_EQ(preferences->getBool("velmo_auth_chooser_seen"), true);
}

TEST_F(UserModeStoreTest, TheSharedModeLivesOnlyInTheProcess)
{
    // A stored owner value is removed when switching to shared, yet the chooser is still marked as
    // seen.
    preferences->setString("velmo_user_mode", "owner");
    runTask(UserModeStore::setMode(UserMode::shared));
    EXPECT_EQ(runTask(UserModeStore::getMode()), UserMode::shared);
    EXPECT_FALSE(preferences->contains("velmo_user_mode"));
    EXPECT_EQ(preferences->getBool("velmo_auth_chooser_seen"), true);
}

TEST_F(UserModeStoreTest, ReadsTheStoredModeWithoutCachingIt)
{
    EXPECT_EQ(runTask(UserModeStore::getMode()), std::nullopt);
    // Each read goes back to the preferences. Any stored text other than "shared", unknown or
    // empty alike, reads as owner.
    for (const QString stored : {"owner", "admin", ""}) {
        preferences->setString("velmo_user_mode", stored);
        EXPECT_EQ(runTask(UserModeStore::getMode()), UserMode::owner) << stored.toStdString();
    }
    // A stored "shared" reads as none and is removed. Reopening the file shows that the removal
    // reached the disk.
    preferences->setString("velmo_user_mode", "shared");
    EXPECT_EQ(runTask(UserModeStore::getMode()), std::nullopt);
    EXPECT_FALSE(preferences->contains("velmo_user_mode"));
    EXPECT_EQ(JsonFilePreferencesStore::open(preferences->filePath())->keys(), QStringList());
}

TEST_F(UserModeStoreTest, ClearForgetsTheModeAndTheChooser)
{
    runTask(UserModeStore::setMode(UserMode::shared));
    runTask(UserModeStore::clear());
    EXPECT_EQ(runTask(UserModeStore::getMode()), std::nullopt);
    EXPECT_TRUE(preferences->keys().isEmpty());
}

TEST_F(UserModeStoreTest, AFailedWriteReachesTheCallerAndLeavesTheModeAsItWas)
{
    runTask(UserModeStore::setMode(UserMode::owner));
    // A file where the preferences' folder should be makes every write fail.
    QFile blocker(folder.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    PreferencesStore::setShared(
        JsonFilePreferencesStore::open(folder.filePath("blocked/preferences.json")));

    EXPECT_THROW(runTask(UserModeStore::setMode(UserMode::shared)), PreferencesStoreError);
    // Reading afterwards still gives owner, so the failed write did not switch the mode to shared.
    EXPECT_EQ(runTask(UserModeStore::getMode()), UserMode::owner);
}

} // namespace
} // namespace velmo
