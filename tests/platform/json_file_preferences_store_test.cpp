/*
 * Exercises JsonFilePreferencesStore on config/preferences.json inside a temporary folder: typed
 * values, removal, the exact file text after each change, recovery from files that hold no JSON
 * object, failed writes and coalesced writes. The fixture's open() makes a new store on the same
 * path each time, so reopening shows what reached the disk, while fileText reads the raw bytes and
 * fileIdentity the inode. Because every write replaces the file, a changed inode means a write
 * happened. The default coalescing window is test::kHangLimit, so within a test a coalesced change
 * reaches the file only through another write or the store's closing.
 */
#include "platform/json_file_preferences_store.h"
#include "platform/storage_log.h"
#include "support/event_loop_waits.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velmo {
namespace {

class JsonFilePreferencesStoreTest : public ::testing::Test {
protected:
    QString path() const { return folder.filePath("config/preferences.json"); }
    std::shared_ptr<JsonFilePreferencesStore>
    open(std::chrono::milliseconds coalescedWriteWindow = test::kHangLimit) const
    {
        // The window is passed as the single field of the store's options.
        return JsonFilePreferencesStore::open(path(), {coalescedWriteWindow});
    }
    QByteArray fileText() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Every write replaces the file by a new one, made while the old one still exists.
    ino_t fileIdentity() const
    {
        struct stat status {};
        // A missing file gives 0, so it never equals the inode of a file that was written.
        return ::stat(QFile::encodeName(path()).constData(), &status) == 0 ? status.st_ino : 0;
    }
    void writeFile(const QByteArray& content) const
    {
        // Writes raw bytes past the store, creating the config folder first, so tests can plant
        // any content.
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
        // The inner block ends this store before the reopen below, so the reopened one reads only
        // what was written to disk.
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
    // 42 and 42.0 are kept as different kinds, an integer and a double, and each comes back
    // through its own getter.
    EXPECT_EQ(store->getInt("count"), 42);
    EXPECT_EQ(store->getDouble("ratio"), 42.0);
    EXPECT_EQ(store->getStringList("recent_servers"), (QStringList{"de-1", "nl-2"}));
    // An absent key gives an empty optional and does not throw.
    EXPECT_FALSE(store->getString("absent"));
}

TEST_F(JsonFilePreferencesStoreTest, ATypedReadOfAnotherKindFails)
{
    auto store = open();
    store->setInt("count", 42);
    store->setDouble("ratio", 42.0);
    store->setString("name", "x");
    store->setValue("mixed", nlohmann::json::array({"a", 1}));
    // Equal numbers of the other kind still fail, in both directions.
    EXPECT_THROW(store->getDouble("count"), PreferenceTypeError);
    EXPECT_THROW(store->getInt("ratio"), PreferenceTypeError);
    EXPECT_THROW(store->getBool("name"), PreferenceTypeError);
    EXPECT_THROW(store->getStringList("name"), PreferenceTypeError);
    // A list that mixes text and a number is not a string list.
    EXPECT_THROW(store->getStringList("mixed"), PreferenceTypeError);
}

TEST_F(JsonFilePreferencesStoreTest, RemovesKeysOnDisk)
{
    auto store = open();
    store->setString("a", "1");
    store->setString("b", "2");
    store->remove("a");
    // Removing a key that was never set is expected to pass without an error.
    store->remove("never-set");
    EXPECT_FALSE(store->contains("a"));
    // Only the reopened store proves that the removal of "a" reached the file.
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
    // The nested value holds a string with a newline and an empty object, so escaping and empty
    // containers are part of the comparison.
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
        // dump(2) indents by two spaces and, for nlohmann's default object, orders keys by name;
        // after the last removal the expected text is "{}".
        EXPECT_EQ(fileText(), expected.dump(2)) << "after changing " << key;
    }
    store->setString("kept", "1");
    // After the document has been emptied, a new value must still be written and read back.
    EXPECT_EQ(open()->getString("kept"), "1");
}

TEST_F(JsonFilePreferencesStoreTest, ReadsComeFromMemory)
{
    auto store = open();
    store->setString("a", "1");
    // With the file deleted, the read still succeeds because values are served from memory.
    ASSERT_TRUE(QFile::remove(path()));
    EXPECT_EQ(store->getString("a"), "1");
}

// Such a file would fail every later change, and so every sign-in: it goes aside, is logged
// once, and the preferences start empty.
TEST_F(JsonFilePreferencesStoreTest, AFileThatIsNoJsonObjectIsMovedAsideAndTheStoreStartsEmpty)
{
    // Builds a list and an object 100,000 levels deep; the object nests "a" keys and ends in 1, as
    // in {"a":{"a":1}} at depth two.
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
        // Each case starts from an empty config folder, so only its own damaged file is found
        // afterwards.
        QDir(folder.filePath("config")).removeRecursively();
        writeFile(content);
        QStringList logged;
        StorageLog::setSink([&logged](const QString& line) { logged << line; });

        auto store = open();
        // The store opens empty instead of failing.
        EXPECT_TRUE(store->keys().isEmpty());
        store->setString("velmo_user_mode", "owner");
        // A fresh store must read the new value, so the file was replaced with valid JSON.
        EXPECT_EQ(open()->getString("velmo_user_mode"), "owner");

        StorageLog::setSink(nullptr);
        const QStringList aside =
            QDir(folder.filePath("config")).entryList({"preferences.json.damaged-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        QFile kept(folder.filePath("config/" + aside[0]));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The moved-aside file holds the bytes exactly as they were.
        EXPECT_EQ(kept.readAll(), content);
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged[0].contains(aside[0])) << logged[0].toStdString();
    }
}

TEST_F(JsonFilePreferencesStoreTest, ADamagedFileNeverReplacesOneMovedAsideBefore)
{
    for (const QByteArray content : {"first", "second", "third"}) {
        writeFile(content);
        // The store returned is discarded at once; only the move aside of the planted file matters
        // here.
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
    // The order of the listing says nothing about the order of the files, so contents are sorted
    // before comparing.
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
    // Both a set and a remove must fail while the folder is in place.
    EXPECT_THROW(store->setString("new", "no"), PreferencesStoreError);
    EXPECT_THROW(store->remove("kept"), PreferencesStoreError);
    // The failed set left nothing in memory, and the failed remove left "kept" as it was.
    EXPECT_FALSE(store->contains("new"));
    EXPECT_EQ(store->getString("kept"), "yes");
}

TEST_F(JsonFilePreferencesStoreTest, CoalescedSavesOfABurstBecomeOneWriteOfTheLastValues)
{
    using namespace std::chrono_literals;
    // A 10 ms window, so the coalesced writes come soon after the burst.
    auto store = open(10ms);
    store->setString("kept", "1");
    const QByteArray before = fileText();
    const ino_t written = fileIdentity();
    int failures = 0;
    for (int stage = 1; stage <= 10; ++stage) {
        // Each stage replaces the waiting value; the handler counts failures reported for this
        // key.
        store->setValueCoalesced("state", stage, [&](const auto&) { ++failures; });
        store->setValueCoalesced("count", stage * 10, nullptr);
        // A coalesced value is readable at once, before it is written.
        EXPECT_EQ(store->getInt("state"), stage);
    }
    // Removing an absent key must not force the waiting changes out either.
    store->remove("never-set");
    // Right after the burst nothing has been written yet, neither a new file nor changed text.
    EXPECT_EQ(fileIdentity(), written);
    EXPECT_EQ(fileText(), before);

    // The one write carries the last values of both keys, state 10 and count 100, with keys sorted
    // and no trailing newline.
    const QByteArray expected = R"({
  "count": 100,
  "kept": "1",
  "state": 10
})";
    // waitUntil polls until the text matches or the wait limit ends.
    ASSERT_TRUE(test::waitUntil([&] { return fileText() == expected; }));
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(open()->getInt("state"), 10);
}

// A write at once holds the whole document, so it takes what waits along and keeps the order.
TEST_F(JsonFilePreferencesStoreTest, AnImmediateWriteTakesTheWaitingChangesAlong)
{
    auto store = open();
    // With the default long window this value would wait; the immediate setString writes it along.
    store->setValueCoalesced("state", "connecting", nullptr);
    store->setString("mode", "owner");
    auto reopened = open();
    EXPECT_EQ(reopened->getString("state"), "connecting");
    EXPECT_EQ(reopened->getString("mode"), "owner");

    store->setValueCoalesced("state", "connected", nullptr);
    // The removal is written at once, carrying the waiting "connected" along.
    store->remove("mode");
    EXPECT_EQ(open()->keys(), QStringList{"state"});
    EXPECT_EQ(open()->getString("state"), "connected");
}

TEST_F(JsonFilePreferencesStoreTest, AChangeToWhatTheFileHoldsWritesNothing)
{
    // A zero window, so a coalesced change that did write would show at once.
    auto store = open(std::chrono::milliseconds(0));
    store->setString("mode", "owner");
    store->setStringList("recent", {"de-1"});
    const ino_t written = fileIdentity();
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"the same text", [&] { store->setString("mode", "owner"); }},
        {"the same list", [&] { store->setStringList("recent", {"de-1"}); }},
        {"the same value coalesced", [&] { store->setValueCoalesced("mode", "owner", nullptr); }},
        {"a removal of an absent key", [&] { store->remove("absent"); }},
        {"a flush with nothing waiting", [&] { store->flush(); }},
    };
    // None of these changes may replace the file, which the inode comparison checks after each.
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        change();
        EXPECT_EQ(fileIdentity(), written);
    }
    store->setString("mode", "guest");
    // A real change does replace the file and so gives it a new inode.
    EXPECT_NE(fileIdentity(), written);
}

TEST_F(JsonFilePreferencesStoreTest, WaitingChangesAreWrittenWhenTheStoreCloses)
{
    auto store = open();
    for (int stage = 1; stage <= 5; ++stage) {
        // Ten changes wait under the long default window, two per stage.
        store->setValueCoalesced("state", stage, nullptr);
        store->setValueCoalesced(QStringLiteral("stage-%1").arg(stage), true, nullptr);
    }
    // Dropping the only reference closes the store, which is expected to write all waiting
    // changes.
    store.reset();
    auto reopened = open();
    EXPECT_EQ(reopened->getInt("state"), 5);
    for (int stage = 1; stage <= 5; ++stage)
        EXPECT_EQ(reopened->getBool(QStringLiteral("stage-%1").arg(stage)), true);
}

// The failure a caller of setValue would have caught reaches the coalesced change's handler;
// the value stays readable and goes with the next write that succeeds.
TEST_F(JsonFilePreferencesStoreTest, ACoalescedWriteThatFailsReachesItsHandler)
{
    // A zero window, so the coalesced write is tried soon and its failure arrives without a long
    // wait.
    auto store = open(std::chrono::milliseconds(0));
    store->setString("kept", "yes");
    ASSERT_TRUE(QFile::remove(path()));
    // A folder in place of the file makes every write fail.
    ASSERT_TRUE(QDir().mkpath(path()));
    std::optional<std::string> reported;
    store->setValueCoalesced("state", "connected",
                             [&](const PreferencesStoreError& error) { reported = error.what(); });
    // The failure arrives in the handler and not as an exception from setValueCoalesced.
    ASSERT_TRUE(test::waitUntil([&] { return reported.has_value(); }));
    EXPECT_EQ(store->getString("state"), "connected");
    try {
        store->setString("other", "1");
        ADD_FAILURE() << "the write did not fail";
    } catch (const PreferencesStoreError& error) {
        // The handler got the same message an immediate write throws.
        EXPECT_EQ(*reported, error.what());
    }

    // With the folder gone, the next write succeeds and takes the waiting "state" along.
    ASSERT_TRUE(QDir().rmdir(path()));
    store->setString("other", "1");
    auto reopened = open();
    EXPECT_EQ(reopened->getString("state"), "connected");
    EXPECT_EQ(reopened->getString("kept"), "yes");
}

TEST(PreferencesStoreShared, OpensTheUsersFileInTheConfigFolder)
{
    // Clearing the shared store makes shared() open the default one below.
    PreferencesStore::setShared(nullptr);
    const auto store =
        std::dynamic_pointer_cast<JsonFilePreferencesStore>(PreferencesStore::shared());
    ASSERT_TRUE(store);
    EXPECT_EQ(store->filePath(), JsonFilePreferencesStore::defaultFilePath());
    // A second call gives the same instance.
    EXPECT_EQ(PreferencesStore::shared(), store);
    // The shared store is cleared again so no other test inherits this one.
    PreferencesStore::setShared(nullptr);
}

} // namespace
} // namespace velmo
