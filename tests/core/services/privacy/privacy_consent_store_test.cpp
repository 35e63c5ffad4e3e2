/*
 * Tests PrivacyConsentStore over a real JSON preferences file that PreferencesStore shares, with
 * AppLogger writing its files into temporary folders. SetUp installs both and TearDown removes
 * them, so the consent store reads the fixture's file and its answers act on the real logger. The
 * tests cover the defaults, mistyped or unreadable preferences, a rejection that empties and
 * closes the log files, custom answers, and setters whose write fails.
 */
#include "../settings_fixture.h"

#include "core/services/privacy/privacy_consent_store.h"
#include "core/utils/logging/log_files.h"
#include "core/utils/logging/log_folders.h"
#include "support/capture.h"
#include "support/recording_analytics_sink.h"
#include "support/run_task.h"
#include "support/test_log_folders.h"

#include <QDir>
#include <QFile>

namespace velmo {
namespace {

using test::runTask;

// The consent preferences in a real preferences file, and the logger's files in a temporary
// folder.
class PrivacyConsentStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test stops here if the temporary folder could not be made.
        ASSERT_TRUE(folder.isValid());
        PreferencesStore::setShared(store);
        AppLogger::setFileEnvironment({}, test::logFoldersIn(logFolder, profileFolder));
    }
    void TearDown() override
    {
        AppLogger::setFileEnvironment({}, {});
        PreferencesStore::setShared(nullptr);
    }

    QString appLogText() const
    {
        QFile file(logFolder + "/app.logs");
        // A missing or closed file reads as empty text.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir folder;
    QString logFolder = folder.filePath("logs");
    QString profileFolder = folder.filePath("profiles");
    std::shared_ptr<test::FailingWritesStore> store = std::make_shared<test::FailingWritesStore>(
        JsonFilePreferencesStore::open(folder.filePath("preferences.json")));
    PrivacyConsentStore consent;
};

TEST_F(PrivacyConsentStoreTest, WithoutAnswersFileLogsAreAllowedAndAnalyticsIsNot)
{
    // Before any answer, file logs are on and analytics is off.
    EXPECT_FALSE(consent.hasShownNotice());
    EXPECT_TRUE(consent.allowFileLogs());
    EXPECT_FALSE(consent.allowAnalytics());
    EXPECT_FALSE(PrivacyConsentStore::resolvedAnalyticsEnabled(*store));
    EXPECT_TRUE(PrivacyConsentStore::resolvedFileLogsEnabled(*store));

    // Answered, analytics never refused.
    store->setBool("privacy_notice_shown", true);
    EXPECT_TRUE(consent.allowAnalytics());
    EXPECT_TRUE(PrivacyConsentStore::resolvedAnalyticsEnabled(*store));
}

TEST_F(PrivacyConsentStoreTest, MistypedOrUnreadablePreferencesReadAsAbsent)
{
    // Wrong types read as absent: the string "no" does not turn logs off, and the int 1 does not
    // count as shown.
    store->setString("privacy_allow_file_logs", "no");
    store->setInt("privacy_notice_shown", 1);
    test::LogCapture log;
    EXPECT_TRUE(consent.allowFileLogs());
    EXPECT_FALSE(consent.hasShownNotice());
    EXPECT_TRUE(log.contains("Privacy preference privacy_allow_file_logs is not a flag; "
                             "using its default"));

    // A preferences file that cannot be opened: reads give the defaults, writes fail.
    const QString blocked = folder.filePath("blocked.json");
    // A folder at the file's path makes the open fail.
    ASSERT_TRUE(QDir().mkpath(blocked + "/inside"));
    PrivacyConsentStore unreadable([blocked] { return JsonFilePreferencesStore::open(blocked); });
    EXPECT_TRUE(unreadable.allowFileLogs());
    EXPECT_FALSE(unreadable.allowAnalytics());
    // Reads fall back to the defaults, but acceptAll's write throws PreferencesStoreError.
    EXPECT_THROW(runTask(unreadable.acceptAll()), PreferencesStoreError);
}

TEST_F(PrivacyConsentStoreTest, RejectingWritesTheAnswersAndEmptiesAndClosesTheLogFiles)
{
    runTask(AppLogger::setFileLoggingEnabled(true));
    AppLogger::info("written before the answer", "ui");
    test::drainEvents();
    // Waiting until the line reaches the file means its later absence shows the file was emptied,
    // not that it was never flushed.
    ASSERT_TRUE(test::waitUntil([this] { return appLogText().contains("before the answer"); }));

    test::LogCapture log;
    const auto sink = test::RecordingAnalyticsSink::install();
    runTask(consent.rejectOptional());
    // The sink is unset right away so later code does not record into it.
    AnalyticsService::setSink(nullptr);
    ASSERT_EQ(sink->events.size(), 1u);
    EXPECT_EQ(sink->last().name, "analytics_consent_changed");
    EXPECT_EQ(std::get<QString>(sink->last().parameters.at("value")), "rejected");

    EXPECT_EQ(store->getBool("privacy_notice_shown"), true);
    EXPECT_EQ(store->getBool("privacy_notice_accepted"), false);
    EXPECT_EQ(store->getBool("privacy_allow_analytics"), false);
    EXPECT_EQ(store->getBool("privacy_allow_file_logs"), false);
    EXPECT_FALSE(consent.allowFileLogs());
    EXPECT_FALSE(consent.allowAnalytics());
    // An empty path means the log file is closed.
    EXPECT_FALSE(AppLogger::appLogFilePath());
    EXPECT_TRUE(log.contains("File logging preference set: false"));
    EXPECT_TRUE(log.contains("Analytics collection enabled: false"));

    AppLogger::info("written after the answer", "ui");
    test::drainEvents();
    // Neither the old line nor the new one is there, so the file was emptied and nothing more is
    // written to it.
    EXPECT_FALSE(appLogText().contains("before the answer"));
    EXPECT_FALSE(appLogText().contains("after the answer"));
}

TEST_F(PrivacyConsentStoreTest, ACustomAnswerCountsAsAccepted)
{
    // saveCustom(false, true) leaves analytics off and file logs on, yet the notice counts as
    // accepted.
    runTask(consent.saveCustom(false, true));
    EXPECT_EQ(store->getBool("privacy_notice_accepted"), true);
    EXPECT_EQ(store->getBool("privacy_allow_analytics"), false);
    EXPECT_TRUE(consent.allowFileLogs());
    EXPECT_FALSE(consent.allowAnalytics());
    EXPECT_TRUE(AppLogger::appLogFilePath());

    runTask(consent.acceptAll());
    EXPECT_TRUE(consent.allowAnalytics());
}

TEST_F(PrivacyConsentStoreTest, TheSettersPassAFailedWriteOnAndApplyOtherwise)
{
    runTask(consent.acceptAll());
    store->failingWrites = 1;
    // The failed write throws and analytics keeps its earlier value. With no failing writes left,
    // the next call applies.
    EXPECT_THROW(runTask(consent.setAnalyticsEnabled(false)), PreferencesStoreError);
    EXPECT_TRUE(consent.allowAnalytics());

    runTask(consent.setAnalyticsEnabled(false));
    EXPECT_FALSE(consent.allowAnalytics());
    runTask(consent.setFileLogsEnabled(false));
    EXPECT_FALSE(consent.allowFileLogs());
    // Turning file logs off also closes the log file.
    EXPECT_FALSE(AppLogger::appLogFilePath());
}

} // namespace
} // namespace velmo
