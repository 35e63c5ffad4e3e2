/*
 * Tests the base cache over a temporary preferences file, a cache folder and a fake clock. It
 * covers time-to-live expiry on read, how reads persist access counts, the size rule for values,
 * private cached files and names from outside, and recovery from damaged files and records. It
 * also covers clean-up by expiry and by least recent read. The fixture class makes the cache on
 * first use with its current config, so a test can change the config first, or call restart() so
 * the next cache() call loads the stored records anew. Records are stored as text under the
 * service name followed by _cache_metadata.
 */
#include "cache_fixture.h"

#include "support/capture.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::CacheFixture;
using test::runTask;

// The first value is the time to live a preference gets by default, one day, as the expiry test
// checks.
const CacheConfig kAppCacheConfig{std::chrono::days(1), 500, 52428800, std::chrono::hours(6)};

QString appCache()
{
    return QStringLiteral("app_cache");
}

// lstat reports on a link itself rather than on its target. The mask keeps the permission and
// special bits, and on failure the expectation fails and the zeroed struct gives 0.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

class BaseCacheServiceTest : public CacheFixture {
protected:
    // Initializes with config as it stands at the first call, so a test sets config before its
    // first use.
    BaseCacheService& cache()
    {
        if (!m_cache) {
            m_cache = std::make_unique<BaseCacheService>(environment());
            m_cache->initialize(config, appCache());
        }
        return *m_cache;
    }

    // The same cache after a restart of the program.
    void restart() { m_cache.reset(); }

    // The cache root followed by the service name.
    QString cacheFolder() { return folder.filePath("cache/app_cache"); }

    CacheConfig config = kAppCacheConfig;

private:
    std::unique_ptr<BaseCacheService> m_cache;
};

TEST_F(BaseCacheServiceTest, APreferenceExpiresOnTheFirstReadAfterItsTimeToLive)
{
    ASSERT_TRUE(runTask(cache().setPreference("colour", QString("teal"))).isSuccess);
    const auto record = cache().getMetadata("colour");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->ttl(), std::chrono::days(1));
    // "teal" counts four characters.
    EXPECT_EQ(record->sizeBytes(), 4);

    clock.advance(std::chrono::days(1));
    EXPECT_EQ(runTask(cache().getPreference<QString>("colour", QString("none"))).data, "teal")
        << "a time to live is passed only when strictly more time has gone by";

    // One millisecond later the read is the first past the time to live. It answers the default,
    // removes the value and both the in-memory and stored records, and counts a miss: one hit and
    // one miss give rates of 0.5 each.
    clock.advance(1ms);
    const auto expired = runTask(cache().getPreference<QString>("colour", QString("none")));
    EXPECT_TRUE(expired.isSuccess);
    EXPECT_EQ(expired.data, "none");
    EXPECT_FALSE(prefs->contains("colour"));
    EXPECT_FALSE(cache().getMetadata("colour"));
    EXPECT_FALSE(storedRecords(appCache()).contains("colour"));
    const auto stats = cache().getStats();
    EXPECT_DOUBLE_EQ(stats.hitRate, 0.5);
    EXPECT_DOUBLE_EQ(stats.missRate, 0.5);
}

TEST_F(BaseCacheServiceTest, ReadsStoreTheRecordsAtTheFirstAndEveryTenthRead)
{
    ASSERT_TRUE(runTask(cache().setPreference("mode", true)).isSuccess);
    // The stored count is written only at the first and the eleventh read. Reads 2 to 10 leave 1
    // stored and read 12 leaves 11, while the in-memory count follows every read.
    const QList<qint64> storedAfterRead{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 11, 11};
    for (int read = 1; read <= storedAfterRead.size(); ++read) {
        clock.advance(1s);
        ASSERT_EQ(runTask(cache().getPreference<bool>("mode")).data, true);
        EXPECT_EQ(cache().getMetadata("mode")->accessCount(), read);
        EXPECT_EQ(storedRecords(appCache())["mode"]["accessCount"], storedAfterRead[read - 1])
            << "after read " << read;
    }
}

TEST_F(BaseCacheServiceTest, ValuesKeepTheirKindAndSizeByTheSizeRule)
{
    struct Case {
        const char* key;
        PreferenceValue value;
        qint64 size;
    };
    // Sizes follow the value's text. {"ab","c"} counts 2+1=3 characters, and true and false count
    // the letters of "true" and "false". "héllo" counts five characters rather than its six UTF-8
    // bytes. JSON counts its compact text: {"a":1} is 7 and 42 is 2.
    const QList<Case> cases{
        {"list", QStringList{"ab", "c"}, 3},
        {"flag_on", true, 4},
        {"flag_off", false, 5},
        {"accented", QString::fromUtf8("h\u00e9llo"), 5},
        {"object", json{{"a", 1}}, 7},
        {"number", json(42), 2},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(runTask(cache().setPreference(c.key, c.value)).isSuccess) << c.key;
        EXPECT_EQ(cache().getMetadata(c.key)->sizeBytes(), c.size) << c.key;
    }
    EXPECT_EQ(runTask(cache().getPreference<QStringList>("list")).data, QStringList({"ab", "c"}));
    EXPECT_EQ(runTask(cache().getPreference<bool>("flag_off")).data, false);
    EXPECT_EQ(runTask(cache().getPreference<json>("object")).data, json({{"a", 1}}));
    EXPECT_EQ(runTask(cache().getPreference<qint64>("number")).data, 42);
    // A stored integer can also be read back as a double.
    EXPECT_EQ(runTask(cache().getPreference<double>("number")).data, 42.0);

    const auto wrongKind = runTask(cache().getPreference<bool>("list"));
    EXPECT_FALSE(wrongKind.isSuccess) << "a value of another kind is a failure, not a default";
    ASSERT_TRUE(wrongKind.error);

    // A key of only blanks is refused with a ValidationException instead of being stored.
    const auto blank = runTask(cache().setPreference("  ", true));
    EXPECT_FALSE(blank.isSuccess);
    ASSERT_TRUE(blank.error);
    EXPECT_EQ(blank.error->className(), "ValidationException");
}

TEST_F(BaseCacheServiceTest, FilesLiveThirtyDaysInPrivateFilesAndMayBeReadExpired)
{
    ASSERT_TRUE(runTask(cache().setCachedFile("server_7.ovpn", "client\nremote 10.0.0.7",
                                              json{{"fingerprint", "abc"}}))
                    .isSuccess);
    const auto record = cache().getMetadata("server_7.ovpn");
    ASSERT_TRUE(record);
    // Files get a 30-day time to live and version "2.0", keep the given custom data, and are
    // owner-only: folders 0700, the file 0600.
    EXPECT_EQ(record->ttl(), std::chrono::days(30));
    EXPECT_EQ(record->version(), "2.0");
    EXPECT_EQ(record->customData(), json({{"fingerprint", "abc"}}));
    const QString path = cacheFolder() + "/server_7.ovpn";
    EXPECT_EQ(modeOf(folder.filePath("cache")), 0700u);
    EXPECT_EQ(modeOf(cacheFolder()), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);

    clock.advance(std::chrono::days(30) + 1ms);
    // Passing true returns the expired text and counts as a hit. The plain read that follows finds
    // it expired, deletes the file and record, and counts a miss, giving a miss rate of 0.5.
    const auto stale = runTask(cache().getCachedFile("server_7.ovpn", true));
    EXPECT_EQ(stale.data, "client\nremote 10.0.0.7");
    EXPECT_EQ(cache().getStats().hitRate, 1.0);

    const auto expired = runTask(cache().getCachedFile("server_7.ovpn"));
    EXPECT_TRUE(expired.isSuccess);
    EXPECT_FALSE(expired.data);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(cache().getMetadata("server_7.ovpn"));
    EXPECT_DOUBLE_EQ(cache().getStats().missRate, 0.5);
}

TEST_F(BaseCacheServiceTest, JsonEntriesLiveSixHours)
{
    // The converters map the written list and the read number through {"items": 2}, so two items
    // read back as 2.
    const std::function<json(const QStringList&)> toJson = [](const QStringList& list) {
        return json{{"items", list.size()}};
    };
    const std::function<qint64(const json&)> fromJson = [](const json& object) {
        return object.at("items").get<qint64>();
    };
    ASSERT_TRUE(runTask(cache().setCachedJson<QStringList>("fleet", {"a", "b"}, toJson)).isSuccess);
    const auto record = cache().getMetadata("fleet");
    EXPECT_EQ(record->ttl(), std::chrono::hours(6));
    // JSON entries carry version "2.1" and a six-hour time to live.
    EXPECT_EQ(record->version(), "2.1");
    EXPECT_EQ(runTask(cache().getCachedJson<qint64>("fleet", fromJson)).data, 2);

    clock.advance(std::chrono::hours(6) + 1ms);
    const auto expired = runTask(cache().getCachedJson<qint64>("fleet", fromJson));
    EXPECT_TRUE(expired.isSuccess);
    EXPECT_FALSE(expired.data);
}

TEST_F(BaseCacheServiceTest, FileOperationsNeedAnInitializedCache)
{
    // This cache is never initialized: file operations and clearing fail with
    // SERVICE_NOT_INITIALIZED, while preferences are still written.
    BaseCacheService fresh(environment());
    const auto write = runTask(fresh.setCachedFile("a", "b"));
    ASSERT_FALSE(write.isSuccess);
    EXPECT_EQ(write.error->code(), "SERVICE_NOT_INITIALIZED");
    EXPECT_EQ(write.error->message(), "Cache service not initialized. Call initialize() first.");
    EXPECT_FALSE(runTask(fresh.getCachedFile("a")).isSuccess);
    EXPECT_FALSE(runTask(fresh.clearCache()).isSuccess);
    EXPECT_TRUE(runTask(fresh.setPreference("early", true, {1h, {}, {}})).isSuccess)
        << "preferences work before initialisation";
}

TEST_F(BaseCacheServiceTest, NamesFromOutsideNeverLeaveTheCacheFolder)
{
    // Names with separators, parent references, a leading dot, a .tmp ending, an absolute path and
    // 200 characters.
    const QStringList names{"../escaped",     "a/b", "..", ".hidden", "x.tmp", "/etc/passwd",
                            QString(200, 'n')};
    for (const auto& name : names) {
        ASSERT_TRUE(runTask(cache().setCachedFile(name, "text of " + name)).isSuccess)
            << name.toStdString();
        EXPECT_TRUE(cache().getMetadata(name)) << "the record keeps the name as given";
        EXPECT_EQ(runTask(cache().getCachedFile(name)).data, "text of " + name);
    }
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("cache/escaped")));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("escaped")));
    // Seven names give seven files, all inside the cache folder and each starting with '~'.
    // Removing by the given name deletes just its own file.
    const auto stored = QDir(cacheFolder()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(stored.size(), names.size());
    for (const auto& file : stored)
        EXPECT_TRUE(file.startsWith('~')) << file.toStdString();

    ASSERT_TRUE(runTask(cache().removeCachedFile("../escaped")).isSuccess);
    EXPECT_EQ(QDir(cacheFolder()).entryList(QDir::Files | QDir::Hidden).size(), names.size() - 1);
}

TEST_F(BaseCacheServiceTest, AnUnreadableFileIsAMissThatIsLoggedAndDropped)
{
    struct Case {
        const char* name;
        std::function<void(const QString& path)> damage;
    };
    // Each case damages the file behind a record differently: it is shortened, given trailing
    // bytes that are not UTF-8, replaced by a folder, or replaced by a link to the preferences
    // file.
    const QList<Case> cases{
        {"truncated", [](const QString& path) { ASSERT_TRUE(QFile::resize(path, 10)); }},
        {"not_utf8",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
             file.write("\xff\xfe");
         }},
        {"a_folder",
         [](const QString& path) {
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QDir().mkdir(path));
         }},
        {"a_link",
         [this](const QString& path) {
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QFile::link(folder.filePath("preferences.json"), path));
         }},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(runTask(cache().setCachedFile(c.name, QString(100, 'x'))).isSuccess);
        c.damage(cacheFolder() + "/" + c.name);
        test::LogCapture log;
        // Every damage reads as a success without data, drops the record, logs one entry and
        // leaves no regular file at the path.
        const auto read = runTask(cache().getCachedFile(c.name));
        EXPECT_TRUE(read.isSuccess) << c.name;
        EXPECT_FALSE(read.data) << c.name;
        EXPECT_FALSE(cache().getMetadata(c.name)) << c.name;
        EXPECT_EQ(log.entries().size(), 1u) << c.name;
        EXPECT_FALSE(QFileInfo(cacheFolder() + "/" + c.name).isFile()) << c.name;
    }
    EXPECT_TRUE(QFileInfo::exists(folder.filePath("preferences.json")))
        << "a link is removed, never what it points to";
}

TEST_F(BaseCacheServiceTest, UnreadableRecordsLeaveAnEmptyMapAndAWorkingCache)
{
    // Record texts that are not JSON or not an object, that lack cachedAt, that hold an unreadable
    // lastAccessedAt, or whose ttl is a string or a fraction.
    const QList<QString> corruptions{
        "not json",
        "[1, 2]",
        R"({"a": {"lastAccessedAt": "2026-03-14T09:05:03.042"}})",
        R"({"a": {"cachedAt": "2026-03-14T09:05:03.042", "lastAccessedAt": "yesterday"}})",
        R"({"a": {"cachedAt": "2026-03-14T09:05:03.042",
                  "lastAccessedAt": "2026-03-14T09:05:03.042", "ttl": "soon"}})",
        R"({"a": {"cachedAt": "2026-03-14T09:05:03.042",
                  "lastAccessedAt": "2026-03-14T09:05:03.042", "ttl": 1.5}})",
    };
    for (const auto& corrupt : corruptions) {
        restart();
        prefs->setString("earlier", "kept");
        prefs->setString("app_cache_cache_metadata", corrupt);
        test::LogCapture log;
        // The whole stored map is discarded with a single log entry, rather than the readable
        // parts being kept.
        EXPECT_TRUE(cache().metadataEntries().empty()) << corrupt.toStdString();
        EXPECT_EQ(log.entries().size(), 1u) << corrupt.toStdString();

        // 400 days is beyond every time to live used here, so "earlier" survives only because it
        // has no record.
        clock.advance(std::chrono::days(400));
        EXPECT_EQ(runTask(cache().getPreference<QString>("earlier")).data, "kept")
            << "an entry without a record never expires";
        ASSERT_TRUE(runTask(cache().setPreference("later", true)).isSuccess);
        EXPECT_TRUE(storedRecords(appCache()).contains("later"));
    }

    restart();
    prefs->setBool("app_cache_cache_metadata", true);
    EXPECT_TRUE(cache().metadataEntries().empty()) << "a record text of another kind";
}

TEST_F(BaseCacheServiceTest, RecordsSurviveARestartInTheirOrder)
{
    ASSERT_TRUE(runTask(cache().setPreference("b", true)).isSuccess);
    ASSERT_TRUE(runTask(cache().setCachedFile("a", "text", json{{"k", 1}})).isSuccess);
    ASSERT_TRUE(
        runTask(cache().setPreference("c", QString("x"), {std::nullopt, "9", {}})).isSuccess);
    const auto before = cache().metadataEntries();
    restart();
    // Comparing the lists also checks that the three records keep their order across the restart.
    EXPECT_EQ(cache().metadataEntries(), before);
    EXPECT_EQ(runTask(cache().getCachedFile("a")).data, "text");
}

TEST_F(BaseCacheServiceTest, ClearingRemovesOnlyThisCachesEntries)
{
    prefs->setString("written_elsewhere", "stays");
    ASSERT_TRUE(runTask(cache().setPreference("mine", true)).isSuccess);
    ASSERT_TRUE(runTask(cache().setCachedFile("profile", "text")).isSuccess);
    runTask(cache().getPreference<bool>("mine"));

    // Only keys that have records in this cache are removed, so the value written directly to the
    // store stays.
    ASSERT_TRUE(runTask(cache().clearCache()).isSuccess);
    EXPECT_EQ(prefs->getString("written_elsewhere"), "stays");
    EXPECT_FALSE(prefs->contains("mine"));
    EXPECT_FALSE(prefs->contains("app_cache_cache_metadata"));
    EXPECT_TRUE(QDir(cacheFolder()).isEmpty());
    // The folder is emptied but kept, still at 0700. The statistics reset, and the last clean-up
    // time becomes the current time.
    EXPECT_EQ(modeOf(cacheFolder()), 0700u);
    const auto stats = cache().getStats();
    EXPECT_EQ(stats.entryCount, 0);
    EXPECT_EQ(stats.hitRate, 0.0);
    EXPECT_EQ(stats.lastCleanup, clock.now());
}

class CacheCleanupTest : public BaseCacheServiceTest {
protected:
    // Restarts the cache with a short clean-up period and waits for its first clean-up, so
    // that none runs while a test fills the cache.
    void runCleanup()
    {
        // The config is changed after the restart because the next cache() call initializes with
        // it.
        restart();
        config.cleanupInterval = 20ms;
        const auto created = cache().getStats().lastCleanup;
        // Moving the clock gives the first clean-up a timestamp different from the one taken at
        // creation, so the wait can tell that it ran.
        clock.advance(1ms);
        ASSERT_TRUE(test::waitUntil([&] { return cache().getStats().lastCleanup != created; }));
    }
};

TEST_F(CacheCleanupTest, TheLeastRecentlyReadFilesGoUntilFourFifthsOfTheLimitsRemain)
{
    // An entry limit of 50 is passed by the 51 files, and clean-up trims to four fifths of it, 40
    // entries.
    config = {std::chrono::days(30), 50, 104857600, std::chrono::hours(6)};
    for (int i = 0; i < 51; ++i) {
        ASSERT_TRUE(runTask(cache().setCachedFile(QStringLiteral("server_%1").arg(i), "profile"))
                        .isSuccess);
        clock.advance(1s);
    }
    // The first five are read again, so the next-oldest go first.
    for (int i = 0; i < 5; ++i)
        runTask(cache().getCachedFile(QStringLiteral("server_%1").arg(i)));

    runCleanup();
    EXPECT_EQ(cache().metadataEntries().size(), 40u);
    for (int i = 0; i < 51; ++i) {
        // Files 0 to 4 were read last, so the oldest reads start at 5. Removing 51 − 40 = 11 files
        // takes 5 to 15 and keeps 16 to 50.
        const bool kept = i < 5 || i >= 16;
        EXPECT_EQ(cache().getMetadata(QStringLiteral("server_%1").arg(i)).has_value(), kept) << i;
        EXPECT_EQ(QFileInfo::exists(cacheFolder() + QStringLiteral("/server_%1").arg(i)), kept)
            << i;
    }
}

TEST_F(CacheCleanupTest, ExpiredEntriesGoAndTheirSizesCountTowardsTheLimits)
{
    // Limits of 100 entries and 100 in size; "old" gets a one-hour time to live and has expired by
    // the clean-up.
    config = {std::chrono::days(1), 100, 100, std::chrono::hours(6)};
    ASSERT_TRUE(runTask(cache().setPreference("old", QString(60, 'o'), {1h, {}, {}})).isSuccess);
    ASSERT_TRUE(runTask(cache().setPreference("early", QString(10, 'e'))).isSuccess);
    clock.advance(1h + 1ms);
    ASSERT_TRUE(runTask(cache().setPreference("b", QString(20, 'b'))).isSuccess);
    clock.advance(1s);
    ASSERT_TRUE(runTask(cache().setPreference("c", QString(20, 'c'))).isSuccess);

    runCleanup();
    EXPECT_FALSE(prefs->contains("old"));
    EXPECT_FALSE(cache().getMetadata("old"));
    // Counted with the expired entry the cache holds 110 characters, over its limit of 100:
    // the oldest reads go until no more than 80 remain of that count.
    EXPECT_FALSE(prefs->contains("early"));
    // Trace: 110 less early's 10 is 100, still over 80; less b's 20 is 80, so eviction stops and c
    // stays. The expired 60 is never subtracted.
    EXPECT_FALSE(cache().getMetadata("b"));
    EXPECT_TRUE(cache().getMetadata("c"));
    EXPECT_EQ(prefs->getString("c"), QString(20, 'c'));
}

} // namespace
} // namespace velmo
