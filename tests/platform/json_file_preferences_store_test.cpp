#include "platform/json_file_preferences_store.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmo {
namespace {

class JsonFilePreferencesStoreTest : public ::testing::Test {
protected:
    QString path() const { return folder.filePath("config/preferences.json"); }
    std::shared_ptr<JsonFilePreferencesStore> open() const
    {
        return JsonFilePreferencesStore::open(path());
    }
    void writeFile(const QByteArray& content) const
    {
        QDir().mkpath(folder.filePath("config"));
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QTemporaryDir folder;
};

TEST_F(JsonFilePreferencesStoreTest, KeepsEveryValueWithItsKindAcrossRuns)
{
    {
        auto store = open();
        EXPECT_TRUE(store->keys().isEmpty());
        store->setString("velmo_user_mode", "owner");
        store->setBool("velmo_auth_chooser_seen", true);
        store->setInt("count", 42);
        store->setDouble("ratio", 42.0);
        store->setStringList("recent_servers", {"de-1", "nl-2"});
    }
    auto store = open();
    EXPECT_EQ(store->keys().size(), 5);
    EXPECT_EQ(store->getString("velmo_user_mode"), "owner");
    EXPECT_EQ(store->getBool("velmo_auth_chooser_seen"), true);
    EXPECT_EQ(store->getInt("count"), 42);
    EXPECT_EQ(store->getDouble("ratio"), 42.0);
    EXPECT_EQ(store->getStringList("recent_servers"), (QStringList{"de-1", "nl-2"}));
    EXPECT_FALSE(store->getString("absent"));
}

TEST_F(JsonFilePreferencesStoreTest, ATypedReadOfAnotherKindFails)
{
    auto store = open();
    store->setInt("count", 42);
    store->setDouble("ratio", 42.0);
    store->setString("name", "x");
    store->setValue("mixed", nlohmann::json::array({"a", 1}));
    EXPECT_THROW(store->getDouble("count"), PreferenceTypeError);
    EXPECT_THROW(store->getInt("ratio"), PreferenceTypeError);
    EXPECT_THROW(store->getBool("name"), PreferenceTypeError);
    EXPECT_THROW(store->getStringList("name"), PreferenceTypeError);
    EXPECT_THROW(store->getStringList("mixed"), PreferenceTypeError);
}

TEST_F(JsonFilePreferencesStoreTest, RemovesKeysOnDisk)
{
    auto store = open();
    store->setString("a", "1");
    store->setString("b", "2");
    store->remove("a");
    store->remove("never-set");
    EXPECT_FALSE(store->contains("a"));
    EXPECT_EQ(open()->keys(), QStringList{"b"});
}

TEST_F(JsonFilePreferencesStoreTest, ReadsComeFromMemory)
{
    auto store = open();
    store->setString("a", "1");
    ASSERT_TRUE(QFile::remove(path()));
    EXPECT_EQ(store->getString("a"), "1");
}

TEST_F(JsonFilePreferencesStoreTest, AFileThatIsNoJsonObjectCannotBeOpened)
{
    for (const QByteArray& content : {QByteArray("{broken"), QByteArray("[1,2]")}) {
        writeFile(content);
        EXPECT_THROW(open(), PreferencesStoreError) << content.constData();
    }
}

TEST_F(JsonFilePreferencesStoreTest, AFailedWriteChangesNothing)
{
    auto store = open();
    store->setString("kept", "yes");
    // A folder where the file should be makes the replacement fail.
    ASSERT_TRUE(QFile::remove(path()));
    ASSERT_TRUE(QDir().mkpath(path()));
    EXPECT_THROW(store->setString("new", "no"), PreferencesStoreError);
    EXPECT_THROW(store->remove("kept"), PreferencesStoreError);
    EXPECT_FALSE(store->contains("new"));
    EXPECT_EQ(store->getString("kept"), "yes");
}

TEST(PreferencesStoreShared, OpensTheUsersFileInTheConfigFolder)
{
    PreferencesStore::setShared(nullptr);
    const auto store =
        std::dynamic_pointer_cast<JsonFilePreferencesStore>(PreferencesStore::shared());
    ASSERT_TRUE(store);
    EXPECT_EQ(store->filePath(), JsonFilePreferencesStore::defaultFilePath());
    EXPECT_EQ(PreferencesStore::shared(), store);
    PreferencesStore::setShared(nullptr);
}

} // namespace
} // namespace velmo
