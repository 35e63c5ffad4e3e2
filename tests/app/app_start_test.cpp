/*
 * Drives the start-up coroutine through hooks that record into a journal, checking the order of
 * its steps, the window calls made on first show, hand-over to an instance already running, junk
 * on the instance socket, a failing registry, and file logs following consent. Each test gets
 * fresh temporary preferences, log and runtime folders; each guard a start makes stays alive in
 * the fixture, so a second start in the same test finds the first one listening.
 */
#include "app_start.h"

#include "core/services/desktop/desktop_window_service.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/logging/log_files.h"
#include "core/utils/logging/log_folders.h"
#include "platform/json_file_preferences_store.h"
#include "support/capture.h"
#include "support/fake_window_manager.h"
#include "support/run_task.h"
#include "support/test_log_folders.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// Start-up over a fake window, a guard in a runtime folder of the test's own, real
// preferences and log files in temporary folders, and recorded stand-ins of the registry and
// the root.
class AppStartTest : public ::testing::Test {
protected:
    // The shared preferences store and the logger's file folders point into the temporary folder
    // before any start, since start-up reads consent from the store and writes its log there.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        PreferencesStore::setShared(JsonFilePreferencesStore::open(preferencesPath));
        AppLogger::setFileEnvironment({}, test::logFoldersIn(logFolder, profileFolder));
    }
    // File logging stops before its folders are cleared, and the shared store is dropped so later
    // tests open their own.
    void TearDown() override
    {
        runTask(AppLogger::setFileLoggingEnabled(false));
        AppLogger::setFileEnvironment({}, {});
        PreferencesStore::setShared(nullptr);
        if (!savedConfigHome.isNull())
            qputenv("XDG_CONFIG_HOME", savedConfigHome);
    }

    AppStartHooks hooks()
    {
        AppStartHooks made;
        made.windows = &windows;
        // Each start builds a new guard in the test's runtime folder and keeps it in guards, so
        // its socket outlives the start call and a later start can hand over to it.
        made.guard = [this](SingleInstanceGuard::Hooks guardHooks) -> SingleInstanceGuard& {
            guards.push_back(std::make_unique<SingleInstanceGuard>(
                kSingleInstanceName, std::move(guardHooks), runtime.path()));
            return *guards.back();
        };
        made.exitAtOnce = [this] { journal << "exit at once"; };
        made.initializeRegistry = [this]() -> QCoro::Task<void> {
            journal << "registry";
            // With registryFails set the registry step throws, which start-up must log and
            // survive.
            if (registryFails)
                throw std::runtime_error("cache folder unusable");
            co_return;
        };
        made.afterRegistry = [this] { journal << "update block bound"; };
        made.windowService = [this] { return &windowService; };
        made.startRoot = [this](const QStringList& arguments) {
            journal << "root " + arguments.join(' ');
        };
        // No pause while the window stays on top on first show, so the test need not wait it out.
        made.timings.onTopPause = 0ms;
        return made;
    }
    AppStartOutcome start(QStringList arguments = {})
    {
        return runTask(runAppStart(std::move(arguments), hooks()));
    }
    bool logFileWritten() const
    {
        // Written without waiting for start-up: give the writer its turn.
        return test::waitUntil([&] { return QFile::exists(logFolder + "/app.logs"); }, 2s);
    }

    QTemporaryDir folder;
    QTemporaryDir runtime;
    QString preferencesPath = folder.filePath("preferences.json");
    QString logFolder = folder.filePath("logs");
    QString profileFolder = folder.filePath("profiles");
    QByteArray savedConfigHome;
    QStringList journal;
    bool registryFails = false;
    std::vector<std::unique_ptr<SingleInstanceGuard>> guards;
    test::FakeWindowManager windows;
    // Works on the same fake window, so its calls land in windows.journal.
    DesktopWindowService windowService{windows, [] { return nullptr; }};
};

TEST_F(AppStartTest, RunsInOrderAndShowsTheWindowWhenItIsReady)
{
    test::LogCapture log;
    // The registry runs before the block binding and the root, which gets the launch arguments
    // joined by spaces; until firstShow the window is only prepared, not shown.
    EXPECT_EQ(start({"velmovpn://open"}), AppStartOutcome::running);
    EXPECT_EQ(journal, (QStringList{"registry", "update block bound", "root velmovpn://open"}));
    EXPECT_EQ(windows.journal, (QStringList{"ensureInitialized", "waitUntilReadyToShow"}));
    const auto messages = log.messages();
    EXPECT_LT(messages.indexOf("App startup"), messages.indexOf("Core services initialized"));
    ASSERT_TRUE(windows.options);
    EXPECT_EQ(windows.options->size, QSize(420, 842));
    EXPECT_EQ(windows.options->minimumSize, QSize(420, 842));
    EXPECT_EQ(windows.options->maximumSize, QSize(420, 842));
    EXPECT_TRUE(windows.options->center && windows.options->transparentBackground &&
                windows.options->titleBarHidden && !windows.options->skipTaskbar);

    windows.journal.clear();
    // firstShow triggers the ready callback, whose steps run asynchronously, so the test waits for
    // the last one, setAlwaysOnTop 0, before comparing the whole sequence.
    windows.firstShow();
    ASSERT_TRUE(test::waitUntil([&] { return windows.journal.contains("setAlwaysOnTop 0"); }));
    const QStringList expected{"setTitleBarHidden",
                               "show",
                               "focus",
                               "setTitleBarHidden",
                               "setResizable 0",
                               "setMinimumSize 420x842",
                               "setMaximumSize 420x842",
                               "setSize 420x842",
                               "isMaximized",
                               "setAlwaysOnTop 1",
                               "show",
                               "focus",
                               "setAlwaysOnTop 0"};
    EXPECT_EQ(windows.journal, expected);
    EXPECT_FALSE(windows.onTop);
    EXPECT_EQ(windows.size, QSize(420, 842));
}

TEST_F(AppStartTest, ALaterLaunchHandsOverBeforeTouchingAnythingAndTheFirstComesForward)
{
    // The first start's log line must be in the file before the second start, so the count of App
    // startup lines below can show the second never logged.
    ASSERT_EQ(start(), AppStartOutcome::running);
    const auto logText = [&] {
        QFile file(logFolder + "/app.logs");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    ASSERT_TRUE(test::waitUntil([&] { return logText().contains("App startup"); }));
    journal.clear();
    windows.journal.clear();

    test::LogCapture log;
    // The second start finds the guard listening, hands its arguments over and exits at once: no
    // registry, root or window step, and no start-up log line.
    EXPECT_EQ(start({"second"}), AppStartOutcome::handedOver);
    EXPECT_EQ(journal, QStringList{"exit at once"});
    EXPECT_FALSE(log.contains("App startup"));

    // The running instance shows, raises and focuses its window.
    ASSERT_TRUE(test::waitUntil([&] { return windows.journal.contains("focus"); }));
    EXPECT_EQ(windows.journal, (QStringList{"show", "focus"}));
    EXPECT_EQ(logText().count("App startup"), 1);
}

TEST_F(AppStartTest, JunkOnTheInstanceSocketBringsNothingForward)
{
    ASSERT_EQ(start(), AppStartOutcome::running);
    windows.journal.clear();
    QLocalSocket socket;
    // A raw client on the first guard's socket sends a JSON object where a list of texts is
    // expected.
    socket.connectToServer(guards.front()->socketPath());
    ASSERT_TRUE(test::waitUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }));
    test::LogCapture log;
    socket.write("{\"show\": true}");
    socket.disconnectFromServer();
    ASSERT_TRUE(test::waitUntil(
        [&] { return log.contains("Single instance: hand-over dropped: not a list of texts"); }));
    // Events still queued after the drop message could only now reach the window, so they are
    // drained before checking that nothing was shown.
    test::drainEvents();
    EXPECT_TRUE(windows.journal.isEmpty()) << windows.journal.join(", ").toStdString();
}

TEST_F(AppStartTest, AFailingRegistryIsLoggedAndStartUpGoesOn)
{
    registryFails = true;
    test::LogCapture log;
    EXPECT_EQ(start(), AppStartOutcome::running);
    EXPECT_TRUE(log.contains("Core service initialization failed"));
    EXPECT_FALSE(log.contains("Core services initialized"));
    EXPECT_FALSE(journal.contains("update block bound"));
    // The root still starts; empty arguments join to nothing after the space.
    EXPECT_EQ(journal.last(), "root ");
    EXPECT_TRUE(windows.journal.contains("waitUntilReadyToShow"));
}

TEST_F(AppStartTest, FileLogsFollowTheConsentAndAnUnreadableStoreCountsAsConsent)
{
    // Refused: no file, and the other outputs say so.
    {
        auto store = JsonFilePreferencesStore::open(preferencesPath);
        store->setBool("privacy_allow_file_logs", false);
        PreferencesStore::setShared(store);
        test::LogCapture log;
        start();
        ASSERT_TRUE(test::waitUntil(
            [&] { return log.contains("File logging disabled by privacy or web mode"); }));
        EXPECT_FALSE(QFile::exists(logFolder + "/app.logs"));
    }
    // A preferences file that cannot be opened.
    guards.clear();
    // The earlier guards are gone, so this start claims again instead of handing over;
    // XDG_CONFIG_HOME is saved so TearDown can put it back.
    savedConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", folder.filePath("config").toUtf8());
    // A folder made inside the default preferences path turns that path into a folder, so opening
    // the store fails and shared() throws; start-up must then take the unreadable store as consent
    // and write the log file.
    ASSERT_TRUE(QDir().mkpath(JsonFilePreferencesStore::defaultFilePath() + "/inside"));
    PreferencesStore::setShared(nullptr);
    EXPECT_ANY_THROW(PreferencesStore::shared());
    start();
    EXPECT_TRUE(logFileWritten());
}

} // namespace
} // namespace velmo
