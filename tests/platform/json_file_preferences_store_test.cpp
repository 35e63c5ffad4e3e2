#include "platform/json_file_preferences_store.h"
#include "platform/storage_log.h"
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

// A change re-encodes only its own member; the file must still be the whole document's dump.
TEST_F(JsonFilePreferencesStoreTest, TheFileIsTheWholeDocumentAfterEveryChange)
{
    auto store = open();
    auto fileText = [this] {
        QFile file(path());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    };
    const nlohmann::json nested = {{"list", {1, 2.5, "x\ny"}}, {"empty", nlohmann::json::object()}};
    const std::vector<std::pair<std::string, std::optional<nlohmann::json>>> changes{
        {"m", "middle"},
        {"a", nested},
        {"z", nlohmann::json::array()},
        {"m", 7},
        {"a", std::nullopt},
        {"b", true},
        {"z", std::nullopt},
        {"m", std::nullopt},
        {"b", std::nullopt}};
    nlohmann::json expected = nlohmann::json::object();
    for (const auto& [key, value] : changes) {
        if (value) {
            store->setValue(QString::fromStdString(key), *value);
            expected[key] = *value;
        } else {
            store->remove(QString::fromStdString(key));
            expected.erase(key);
        }
        EXPECT_EQ(fileText(), expected.dump(2)) << "after changing " << key;
    }
    store->setString("kept", "1");
    EXPECT_EQ(open()->getString("kept"), "1");
}

TEST_F(JsonFilePreferencesStoreTest, ReadsComeFromMemory)
{
    auto store = open();
    store->setString("a", "1");
    ASSERT_TRUE(QFile::remove(path()));
    EXPECT_EQ(store->getString("a"), "1");
}

// Such a file would fail every later change, and so every sign-in: it goes aside, is logged
// once, and the preferences start empty.
TEST_F(JsonFilePreferencesStoreTest, AFileThatIsNoJsonObjectIsMovedAsideAndTheStoreStartsEmpty)
{
    const QByteArray deepList = QByteArray(100000, '[') + QByteArray(100000, ']');
    QByteArray deepObject;
    for (int i = 0; i < 100000; ++i)
        deepObject += "{\"a\":";
    deepObject += "1" + QByteArray(100000, '}');
    const std::pair<const char*, QByteArray> cases[] = {
        {"no JSON", "{broken"},
        {"empty", ""},
        {"a list", "[1,2]"},
        {"a text", "\"owner\""},
        {"a list nested 100,000 deep", deepList},
        {"an object nested 100,000 deep", "{\"velmo_user_mode\":" + deepObject + "}"},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        QDir(folder.filePath("config")).removeRecursively();
        writeFile(content);
        QStringList logged;
        StorageLog::setSink([&logged](const QString& line) { logged << line; });

        auto store = open();
        EXPECT_TRUE(store->keys().isEmpty());
        store->setString("velmo_user_mode", "owner");
        EXPECT_EQ(open()->getString("velmo_user_mode"), "owner");

        StorageLog::setSink(nullptr);
        const QStringList aside =
            QDir(folder.filePath("config")).entryList({"preferences.json.damaged-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        QFile kept(folder.filePath("config/" + aside[0]));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), content);
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged[0].contains(aside[0])) << logged[0].toStdString();
    }
}

TEST_F(JsonFilePreferencesStoreTest, ADamagedFileNeverReplacesOneMovedAsideBefore)
{
    for (const QByteArray content : {"first", "second", "third"}) {
        writeFile(content);
        open();
    }
    const QStringList aside =
        QDir(folder.filePath("config")).entryList({"preferences.json.damaged-*"}, QDir::Files);
    QStringList contents;
    for (const QString& name : aside) {
        QFile kept(folder.filePath("config/" + name));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        contents << QString::fromUtf8(kept.readAll());
    }
    contents.sort();
    EXPECT_EQ(contents, (QStringList{"first", "second", "third"}));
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
