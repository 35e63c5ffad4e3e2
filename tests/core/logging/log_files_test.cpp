/*
 * Checks AppLogger's file logging from start to finish in a temporary folder. The fixture installs
 * a fake clock and a file environment of limits and two locations. The log folder is checked
 * through LogFolders, and the profile folder comes from a coroutine that a test can hold back with
 * a completer. Consent given through setFileLoggingEnabled opens writers for app.logs and
 * openvpn.log, and each line is in its file when the call returns. The tests then change files,
 * folders, limits, modes and the clock under the running logger and look at what ends up on disk,
 * in the traces and in the open descriptors.
 */
#include "core/utils/broadcast_stream.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/logging/log_file_maintenance.h"
#include "core/utils/logging/log_files.h"
#include "support/capture.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo {
namespace {

// A missing or unreadable file reads as empty, so a content check fails rather than throws.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList linesOf(const QString& path)
{
    // SkipEmptyParts drops the empty piece after the final newline, so the list holds only real
    // lines.
    return QString::fromUtf8(readFile(path)).split(u'\n', Qt::SkipEmptyParts);
}

void writeFile(const QString& path, const QByteArray& content)
{
    // The parent folders are made first, so a test can place files before the logger has made its
    // folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

void setModified(const QString& path, const QDateTime& time)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The file is opened first because setFileTime works only on an open file.
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

// Archives of a log file, oldest first.
QStringList archivesOf(const QString& path)
{
    const QFileInfo info(path);
    QStringList names =
        QDir(info.absolutePath()).entryList({info.fileName() + ".archived.*"}, QDir::Files);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        // Archives are sorted by the number after the last dot, so stamp 10 comes after 9, which
        // sorting by name would not give.
        return a.section(u'.', -1).toLongLong() < b.section(u'.', -1).toLongLong();
    });
    for (auto& name : names)
        name = info.absolutePath() + u'/' + name;
    return names;
}

// The permission bits of a file or folder itself (a link not followed).
int modeOf(const QString& path)
{
    struct stat info {};
    // lstat reports on a link itself rather than its target. Masking with 07777 keeps the
    // permission, set-id and sticky bits and drops the file type, and a missing path gives -1.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777)
                                                                    : -1;
}

// While it lives, writes may not make a file larger than `bytes`: they fail with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // SIGXFSZ is ignored so that crossing the limit makes the write fail with EFBIG instead of
        // ending the test process.
        m_savedSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        // Only the soft limit is lowered. The saved hard limit stays, which lets the destructor
        // raise the soft limit back.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedSignal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_savedSignal)(int) = nullptr;
};

// How many descriptors of this process are open on the file.
int openDescriptorsOn(const QString& path)
{
    int count = 0;
    // The links in /proc/self/fd name canonical paths, so the file's path is made canonical before
    // comparing.
    const QString target = QFileInfo(path).canonicalFilePath();
    for (const auto& entry : QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::Files))
        if (entry.symLinkTarget() == target)
            ++count;
    return count;
}

class LogFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        AppLogger::setClock(&clock);
        // Default limits are installed before each test. A test that needs other limits calls
        // useLimits again before enable.
        useLimits({});
    }
    void TearDown() override
    {
        // Empty limits and locations leave no writer pointing into the temporary folder, which is
        // deleted after the test.
        AppLogger::setFileEnvironment({}, {});
        AppLogger::setClock(nullptr);
    }

    void useLimits(LogFileLimits limits) { AppLogger::setFileEnvironment(limits, locations()); }

    LogFileLocations locations()
    {
        // The log folder goes through firstUsableFolder, so it is made and checked as the app
        // would do it. The profile folder first waits for profileReady when a test has set it,
        // which lets a test hold the logger in the middle of starting up. Both lambdas read the
        // members when they are called, so a test can move a folder afterwards.
        return {[this] { return LogFolders::firstUsableFolder({logFolder}); },
                [this]() -> QCoro::Task<QString> {
                    if (profileReady)
                        co_await profileReady->wait();
                    QDir().mkpath(profileFolder);
                    co_return QString(profileFolder); // co_return would move from the member
                }};
    }

    void enable() { test::runTask(AppLogger::setFileLoggingEnabled(true)); }
    void disable() { test::runTask(AppLogger::setFileLoggingEnabled(false)); }
    QString appLog() const { return logFolder + "/app.logs"; }
    QString openVpnLog() const { return profileFolder + "/openvpn.log"; }
    // Ages are counted from the fake clock, so they match what the logger takes as now.
    QDateTime daysAgo(int days) const { return clock.now().addDays(-days); }

    // root is declared first, so the folder paths below it can be built from it.
    QTemporaryDir root;
    QString logFolder = root.filePath("logs");
    QString profileFolder = root.filePath("velmovpn_profiles");
    // Empty unless a test wants the profile folder to wait.
    std::optional<Completer<>> profileReady;
    test::FakeClock clock;
};

TEST_F(LogFilesTest, StartsBothFilesWithTheirHeaderAndAppendsLines)
{
    enable();
    EXPECT_EQ(AppLogger::appLogFilePath(), appLog());
    EXPECT_EQ(AppLogger::openVpnLogFilePath(), openVpnLog());
    AppLogger::info("hello", "ui");
    AppLogger::vpn("both", true);
    AppLogger::openvpn("from openvpn");
    test::drainEvents();
    // Each file starts with its own header at the fake time. A vpn line with the flag goes to both
    // files, and an openvpn line goes only to openvpn.log.
    EXPECT_EQ(
        linesOf(appLog()),
        (QStringList{"[09:05:03.042] ===== App Logger Initialized at 2026-03-14T09:05:03.042 =====",
                     "[09:05:03.042] [VelmoVPN] 🎨 📣 hello", "[09:05:03.042] [VelmoVPN] 🔌 📣 both"}));
    EXPECT_EQ(linesOf(openVpnLog()),
              (QStringList{
                  "[09:05:03.042] ===== OpenVPN Log Initialized at 2026-03-14T09:05:03.042 =====",
                  "[09:05:03.042] [VelmoVPN] 🔌 📣 both", "[09:05:03.042] [OpenVPN] from openvpn"}));
}

// No turn of the event loop is needed: a process that dies right after the call keeps it.
TEST_F(LogFilesTest, LineIsInTheFileWhenTheCallReturns)
{
    enable();
    AppLogger::warning("last words", "ui");
    AppLogger::openvpn("last tunnel words");
    // The files are read right after the calls, with no draining in between.
    EXPECT_EQ(linesOf(appLog()).last(), "[09:05:03.042] [VelmoVPN] 🎨 ⚠️ last words");
    EXPECT_EQ(linesOf(openVpnLog()).last(), "[09:05:03.042] [OpenVPN] last tunnel words");
}

TEST_F(LogFilesTest, WithdrawnConsentWritesNoFile)
{
    // Before consent nothing is made on disk, not even the log folder.
    AppLogger::info("before consent", "ui");
    test::drainEvents();
    EXPECT_FALSE(QFileInfo::exists(logFolder));

    enable();
    disable();
    EXPECT_EQ(AppLogger::appLogFilePath(), std::nullopt);
    // After withdrawal, the path is reported as none and the file keeps what it had. New lines
    // from either source are not added.
    const QByteArray kept = readFile(appLog());
    AppLogger::info("after withdrawal", "ui");
    AppLogger::openvpn("after withdrawal");
    test::drainEvents();
    EXPECT_EQ(readFile(appLog()), kept);
    EXPECT_FALSE(readFile(openVpnLog()).contains("after withdrawal"));
}

TEST_F(LogFilesTest, ConsentWithdrawnWhileStartingOpensNothing)
{
    // The profile folder is held back, so withdrawal arrives while enabling is still waiting. Once
    // enabling finishes, no file is made and no path is reported.
    profileReady.emplace();
    useLimits({});
    auto starting = AppLogger::setFileLoggingEnabled(true);
    disable();
    profileReady->complete();
    test::runTask(std::move(starting));
    AppLogger::info("line", "ui");
    test::drainEvents();
    EXPECT_FALSE(QFileInfo::exists(appLog()));
    EXPECT_EQ(AppLogger::appLogFilePath(), std::nullopt);
}

TEST_F(LogFilesTest, LargeLogAtStartIsArchivedAndANewOneBegins)
{
    // 6 MiB is over the default cap and 5 MiB is exactly on it. So the app log is archived whole
    // under the current stamp and started again, while the OpenVPN log stays as it is.
    writeFile(appLog(), QByteArray(6 * 1024 * 1024, 'a'));
    writeFile(openVpnLog(), QByteArray(5 * 1024 * 1024, 'o'));
    enable();
    const QStringList archives = archivesOf(appLog());
    ASSERT_EQ(archives.size(), 1);
    EXPECT_EQ(archives.first(), appLog() + ".archived." + QString::number(clock.nowMs()));
    EXPECT_EQ(QFileInfo(archives.first()).size(), 6 * 1024 * 1024);
    EXPECT_EQ(linesOf(appLog()),
              QStringList{
                  "[09:05:03.042] ===== App Logger Initialized at 2026-03-14T09:05:03.042 ====="});
    EXPECT_TRUE(archivesOf(openVpnLog()).isEmpty()) << "exactly 5 MiB is not over the cap";
}

TEST_F(LogFilesTest, ExpiredArchivesOfBothLogsAgeOutAtStartAndAtClearing)
{
    // The stamps 1 to 4 only keep the names apart; an archive's age comes from its modification
    // time.
    const auto archive = [&](const QString& path, int daysOld, qint64 stamp) {
        const QString name = path + ".archived." + QString::number(stamp);
        writeFile(name, "old");
        setModified(name, daysAgo(daysOld));
        return name;
    };
    const QString oldApp = archive(appLog(), 8, 1);
    const QString recentApp = archive(appLog(), 6, 2);
    const QString oldOpenVpn = archive(openVpnLog(), 8, 3);
    const QString recentOpenVpn = archive(openVpnLog(), 6, 4);
    // notes.txt and a profile file with ".archived." in its name are 30 days old, but they are not
    // archives of either log, so they must stay.
    writeFile(logFolder + "/notes.txt", "keep");
    setModified(logFolder + "/notes.txt", daysAgo(30));
    writeFile(profileFolder + "/server.archived.ovpn", "profile");
    setModified(profileFolder + "/server.archived.ovpn", daysAgo(30));

    enable();
    EXPECT_FALSE(QFileInfo::exists(oldApp));
    EXPECT_FALSE(QFileInfo::exists(oldOpenVpn));
    EXPECT_TRUE(QFileInfo::exists(recentApp));
    EXPECT_TRUE(QFileInfo::exists(recentOpenVpn));
    EXPECT_TRUE(QFileInfo::exists(logFolder + "/notes.txt"));
    EXPECT_TRUE(QFileInfo::exists(profileFolder + "/server.archived.ovpn"));

    // Two days later, the archives kept at start are 8 days old, and clearing removes them.
    clock.advance(std::chrono::days(2));
    EXPECT_TRUE(test::runTask(AppLogger::clearLogs()));
    EXPECT_FALSE(QFileInfo::exists(recentApp));
    EXPECT_FALSE(QFileInfo::exists(recentOpenVpn));
}

TEST_F(LogFilesTest, EveryTwoHundredFiftiethLineChecksTheSize)
{
    // Each line is the 100 characters plus its prefix, so 249 lines already pass the 16384-byte
    // cap. Nothing is archived until the 250th line, because the size is checked only then.
    LogFileLimits limits;
    limits.sizeCap = 16 * 1024;
    useLimits(limits);
    enable();
    const QString line(100, u'x');
    for (int i = 1; i < 250; ++i)
        AppLogger::info(line, "ui");
    test::drainEvents();
    EXPECT_GT(QFileInfo(appLog()).size(), limits.sizeCap);
    EXPECT_TRUE(archivesOf(appLog()).isEmpty());

    AppLogger::info(line, "ui");
    test::drainEvents();
    ASSERT_EQ(archivesOf(appLog()).size(), 1);
    // The archive holds the start-up header and all 250 lines, 251 in all. The new file starts
    // with a rotation header, and the next line makes two lines.
    EXPECT_EQ(linesOf(archivesOf(appLog()).first()).size(), 251);
    EXPECT_EQ(linesOf(appLog()),
              QStringList{
                  "[09:05:03.042] ===== Log rotated (size cap) at 2026-03-14T09:05:03.042 ====="});
    AppLogger::info("next", "ui");
    test::drainEvents();
    EXPECT_EQ(linesOf(appLog()).size(), 2);
}

// The OpenVPN process appends to the same file; rotating it must neither lose nor repeat a
// line, and must not leave a file that grows without bound.
TEST_F(LogFilesTest, OpenVpnLogRotatesWhileAnotherProcessAppends)
{
    LogFileLimits limits;
    limits.sizeCap = 32 * 1024;
    useLimits(limits);
    enable();
    {
        // Range cutting is what makes this lossless; without it the file system falls back
        // to copy and truncate.
        const QString probe = profileFolder + "/probe";
        // A 192 KiB probe is archived with the shared-file method. If that succeeds and the live
        // file still has bytes, ranges can be cut on this file system; otherwise the test is
        // skipped.
        writeFile(probe, QByteArray(3 * 64 * 1024, 'p'));
        const bool collapsed =
            !LogFileMaintenance::archiveSharedFile(probe, probe + ".archived.1") &&
            QFileInfo(probe).size() > 0;
        QFile::remove(probe);
        QFile::remove(probe + ".archived.1");
        if (!collapsed)
            GTEST_SKIP() << "the temporary folder's file system cannot cut ranges from files";
    }

    constexpr int kForeignLines = 20000;
    QProcess appender;
    // The shell appends 20000 numbered lines, opening the file for each one with >>. Meanwhile
    // this process writes and rotates the same file.
    appender.start("sh", {"-c", QString("for i in $(seq 1 %1); do echo line$i >> '%2'; done")
                                    .arg(kForeignLines)
                                    .arg(openVpnLog())});
    ASSERT_TRUE(appender.waitForStarted());
    int ownLines = 0;
    // Each round writes 250 lines so a size check comes round, drains, and then waits at most 1 ms
    // for the appender.
    while (appender.state() != QProcess::NotRunning) {
        for (int i = 0; i < 250; ++i)
            AppLogger::openvpn(QString("own %1").arg(++ownLines));
        test::drainEvents();
        appender.waitForFinished(1);
    }
    ASSERT_EQ(appender.exitCode(), 0);
    // One more batch after the appender ends runs a last size check with all of its lines in the
    // file.
    for (int i = 0; i < 250; ++i)
        AppLogger::openvpn(QString("own %1").arg(++ownLines));
    test::drainEvents();

    const QStringList archives = archivesOf(openVpnLog());
    EXPECT_GE(archives.size(), 2);
    QByteArray all;
    for (const auto& archive : archives)
        all += readFile(archive);
    all += readFile(openVpnLog());
    // Staying under twice the cap shows that the live file does not grow without bound while the
    // other process keeps appending.
    EXPECT_LT(QFileInfo(openVpnLog()).size(), 2 * limits.sizeCap);

    // The counters are indexed by line number, and at() throws on a number out of range. Every
    // line, foreign or own, must appear exactly once across all archives and the live file.
    std::vector<int> foreign(kForeignLines + 1, 0);
    std::vector<int> own(ownLines + 1, 0);
    // Own lines must match the whole pattern, so a line that was cut or mixed with a foreign line
    // fails to match and its counter stays at zero.
    static const QRegularExpression ownLine(R"(^\[09:05:03\.042\] \[OpenVPN\] own (\d+)$)");
    for (const QByteArray& raw : all.split('\n')) {
        const QString text = QString::fromUtf8(raw);
        if (text.startsWith("line"))
            ++foreign.at(text.mid(4).toInt());
        else if (auto m = ownLine.match(text); m.hasMatch())
            ++own.at(m.captured(1).toInt());
    }
    for (int i = 1; i <= kForeignLines; ++i)
        ASSERT_EQ(foreign[i], 1) << "line" << i;
    for (int i = 1; i <= ownLines; ++i)
        ASSERT_EQ(own[i], 1) << "own " << i;
}

TEST_F(LogFilesTest, ClearingLeavesOnlyTheHeadersAndClosesTheOldWriters)
{
    enable();
    AppLogger::info("secret-free line", "ui");
    AppLogger::openvpn("openvpn line");
    test::drainEvents();
    // One second later, the headers read 09:05:04.042, which sets them apart from the start-up
    // header.
    clock.advance(std::chrono::seconds(1));
    // Three clearings in a row must each succeed and still leave one descriptor per file, so each
    // one closes the old writers rather than piling them up.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(test::runTask(AppLogger::clearLogs()));
    test::drainEvents();
    const QString header =
        "[09:05:04.042] ===== Logs Cleared and Reinitialized at 2026-03-14T09:05:04.042 =====";
    const QString cleared =
        "[09:05:04.042] [VelmoVPN] ⚙️ 📣 All log files cleared successfully";
    // The app log ends with the clearing header and the notice that the logs were cleared; the
    // earlier content is gone.
    EXPECT_EQ(linesOf(appLog()).mid(linesOf(appLog()).size() - 2), (QStringList{header, cleared}));
    EXPECT_EQ(linesOf(openVpnLog()).last(), header);
    EXPECT_FALSE(readFile(appLog()).contains("secret-free line"));
    EXPECT_EQ(openDescriptorsOn(appLog()), 1);
    EXPECT_EQ(openDescriptorsOn(openVpnLog()), 1);
}

TEST_F(LogFilesTest, ClearingThatFailsSaysSoAndAnswersFalse)
{
    enable();
    QFile::remove(appLog());
    // A folder in place of app.logs makes clearing fail. The failure is reported once, as an error
    // in the system category, and clearLogs returns false.
    QDir().mkdir(appLog());
    test::LogCapture capture;
    EXPECT_FALSE(test::runTask(AppLogger::clearLogs()));
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_TRUE(capture.entries()[0].message.startsWith("Failed to clear log files: "));
    EXPECT_EQ(capture.entries()[0].level, LogLevel::error);
    EXPECT_EQ(capture.entries()[0].category, "system");
}

TEST_F(LogFilesTest, OpenVpnLogFollowsTheProfileFolder)
{
    enable();
    const QString first = openVpnLog();
    // The locations read profileFolder when they are called, so ensureOpenVpnLogPath moves the
    // writer to the new folder and closes the old file.
    profileFolder = root.filePath("moved_profiles");
    EXPECT_EQ(test::runTask(AppLogger::ensureOpenVpnLogPath()), openVpnLog());
    EXPECT_EQ(AppLogger::openVpnLogFilePath(), openVpnLog());
    EXPECT_EQ(openDescriptorsOn(first), 0);
    EXPECT_EQ(openDescriptorsOn(openVpnLog()), 1);
    // A second call with an unchanged folder keeps the same single writer.
    EXPECT_EQ(test::runTask(AppLogger::ensureOpenVpnLogPath()), openVpnLog());
    EXPECT_EQ(openDescriptorsOn(openVpnLog()), 1);
    AppLogger::openvpn("in the new folder");
    test::drainEvents();
    EXPECT_TRUE(readFile(openVpnLog()).contains("in the new folder"));
    EXPECT_FALSE(readFile(first).contains("in the new folder"));
}

TEST_F(LogFilesTest, OpenVpnLogPathWithoutConsentOpensNoWriter)
{
    // Without consent the path is still resolved and reported, but no descriptor is opened and
    // openvpn.log gets no bytes.
    EXPECT_EQ(test::runTask(AppLogger::ensureOpenVpnLogPath()), openVpnLog());
    EXPECT_EQ(AppLogger::openVpnLogFilePath(), openVpnLog());
    EXPECT_EQ(openDescriptorsOn(openVpnLog()), 0);
    AppLogger::openvpn("nowhere");
    test::drainEvents();
    EXPECT_EQ(QFileInfo(openVpnLog()).size(), 0);
}

TEST_F(LogFilesTest, DamagedLogIsEmptiedAtStart)
{
    // A quarter of the first 4000 bytes are zeros, so the check at start empties the file, and
    // only the new header is left.
    writeFile(appLog(), QByteArray(1000, '\0') + QByteArray(3000, 'a'));
    enable();
    EXPECT_EQ(linesOf(appLog()).size(), 1);
    EXPECT_FALSE(readFile(appLog()).contains('\0'));
}

TEST_F(LogFilesTest, BrokenTextIsWrittenWithReplacementCharacters)
{
    enable();
    // 0xff and 0xfe are not UTF-8, so fromUtf8 yields a replacement character for each. Each one
    // is written as the bytes EF BF BD.
    AppLogger::openvpn(QString::fromUtf8("bad \xff\xfe end"));
    // A lone low surrogate cannot be encoded, so it too is written as one replacement character.
    AppLogger::info(QString("lone ") + QChar(0xDC00) + QString(" half"), "ui");
    test::drainEvents();
    EXPECT_TRUE(readFile(openVpnLog()).endsWith("bad \xEF\xBF\xBD\xEF\xBF\xBD end\n"));
    EXPECT_TRUE(readFile(appLog()).endsWith("lone \xEF\xBF\xBD half\n"));
}

TEST_F(LogFilesTest, FullDiskIsReportedOnceAndWritingResumesWhenSpaceReturns)
{
    enable();
    test::TraceCapture traces;
    {
        // No write may make the file larger, as on a full disk.
        FileSizeLimit full(QFileInfo(appLog()).size());
        for (int i = 0; i < 5; ++i) {
            AppLogger::info("while full", "ui");
            test::drainEvents();
        }
    }
    EXPECT_EQ(traces.messages().filter("Log file cannot write").size(), 1);

    AppLogger::info("space again", "ui");
    test::drainEvents();
    EXPECT_EQ(linesOf(appLog()).last(), "[09:05:03.042] [VelmoVPN] 🎨 📣 space again");
    EXPECT_FALSE(readFile(appLog()).contains("while full"));
    EXPECT_TRUE(traces.containsPrefix("Log file writing resumed"));
}

TEST_F(LogFilesTest, LogFilesAndTheirFoldersArePrivate)
{
    // As an earlier version left them: readable by everyone.
    writeFile(appLog(), "old line\n");
    writeFile(openVpnLog(), "old line\n");
    // The folders and files are first opened up to the given modes, so the test shows the logger
    // tightening them.
    for (const auto& [path, mode] : {std::pair{logFolder, 0755}, std::pair{profileFolder, 0755},
                                     std::pair{appLog(), 0644}, std::pair{openVpnLog(), 0644}})
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    LogFileLimits limits;
    limits.sizeCap = 1024;
    // With a 1024-byte cap, a check on every line, and a 2000-character line, each log rotates
    // once. The archives are then checked for their modes as well.
    limits.rotationCheckInterval = 1;
    useLimits(limits);
    enable();
    AppLogger::info(QString(2000, u'a'), "ui");
    AppLogger::openvpn(QString(2000, u'o'));
    test::drainEvents();

    // Both folders must end at 0700, and every file, live or archived, at 0600.
    EXPECT_EQ(modeOf(logFolder), 0700);
    EXPECT_EQ(modeOf(profileFolder), 0700);
    const QStringList files =
        QStringList{appLog(), openVpnLog()} + archivesOf(appLog()) + archivesOf(openVpnLog());
    EXPECT_EQ(files.size(), 4) << "each log rotated once";
    for (const QString& file : files)
        EXPECT_EQ(modeOf(file), 0600) << file.toStdString();
}

TEST_F(LogFilesTest, LinkPlantedAtALogFileIsRefusedAndNothingGoesThroughIt)
{
    // Mostly zero bytes: a damage check that followed the link would empty it.
    const QString victim = root.filePath("victim");
    const QByteArray original = QByteArray(100, '\0') + "precious";
    writeFile(victim, original);
    QDir().mkpath(logFolder);
    // app.logs is a link to victim before consent is given.
    ASSERT_TRUE(QFile::link(victim, appLog()));
    test::TraceCapture traces;
    enable();
    for (int i = 0; i < 3; ++i) {
        AppLogger::info("not through the link", "ui");
        AppLogger::openvpn("still logged");
        test::drainEvents();
    }
    // The victim keeps its bytes and the link stays in place. A single trace reports the refusal
    // over three rounds, and the OpenVPN log goes on working.
    EXPECT_EQ(readFile(victim), original);
    EXPECT_TRUE(QFileInfo(appLog()).isSymLink());
    EXPECT_EQ(traces.messages().filter("is a link; refused").size(), 1);
    EXPECT_TRUE(readFile(openVpnLog()).contains("still logged"));
}

TEST_F(LogFilesTest, RotationIntervalOfZeroChecksEveryLine)
{
    LogFileLimits limits;
    limits.sizeCap = 1024;
    // An interval of 0 means every line is checked. With a header of under 100 bytes and lines of
    // about 640, the second line passes 1024 and rotates, and the third fits in the new file, so
    // there is one archive.
    limits.rotationCheckInterval = 0;
    useLimits(limits);
    enable();
    for (int i = 0; i < 3; ++i)
        AppLogger::info(QString(600, u'x'), "ui");
    test::drainEvents();
    EXPECT_EQ(archivesOf(appLog()).size(), 1);
}

TEST_F(LogFilesTest, RemovedLogFolderIsMadeAgainOnceTheFileIsChecked)
{
    enable();
    ASSERT_TRUE(QDir(logFolder).removeRecursively());
    // The clock moves on by one check interval, which the stamp shows as one second. The writer
    // sees that its folder is gone and makes it again, and the new file holds only the line, with
    // no header.
    clock.advance(LogFileLimits{}.identityCheckInterval);
    AppLogger::info("after removal", "ui");
    test::drainEvents();
    EXPECT_EQ(linesOf(appLog()), QStringList{"[09:05:04.042] [VelmoVPN] 🎨 📣 after removal"});
}

// The file's identity is looked at once per interval, not per line: lines written before the
// check comes round go to the file that was open.
TEST_F(LogFilesTest, MovedOrReplacedLogFileIsStartedAgainAtItsPath)
{
    enable();
    const QString moved = root.filePath("moved.log");
    ASSERT_TRUE(QFile::rename(appLog(), moved));
    AppLogger::info("before the check", "ui");
    test::drainEvents();
    EXPECT_FALSE(QFileInfo::exists(appLog()));
    EXPECT_TRUE(readFile(moved).contains("before the check"));

    clock.advance(LogFileLimits{}.identityCheckInterval);
    AppLogger::info("after the move", "ui");
    test::drainEvents();
    EXPECT_EQ(linesOf(appLog()), QStringList{"[09:05:04.042] [VelmoVPN] 🎨 📣 after the move"});

    // Another file put in its place: the next check follows the path to it.
    writeFile(appLog() + ".new", "replacement\n");
    // rename replaces the path in one step, so the path names a different file that already holds
    // a line. The next check writes after that line.
    ASSERT_TRUE(::rename(QFile::encodeName(appLog() + ".new").constData(),
                         QFile::encodeName(appLog()).constData()) == 0);
    clock.advance(LogFileLimits{}.identityCheckInterval);
    AppLogger::info("after the replacement", "ui");
    test::drainEvents();
    EXPECT_EQ(linesOf(appLog()), (QStringList{"replacement", "[09:05:05.042] [VelmoVPN] 🎨 📣 "
                                                             "after the replacement"}));
}

TEST_F(LogFilesTest, UnusableLogFolderLeavesTheStreamsWorking)
{
    // A file where the folder should be makes file logging unavailable. The stream still gets the
    // line, one trace says why, and no path is reported.
    writeFile(logFolder, "a file where the folder should be");
    test::TraceCapture traces;
    QStringList streamed;
    auto subscription = AppLogger::appLogStream().listen([&](const QString& l) { streamed << l; });
    enable();
    AppLogger::info("still streamed", "ui");
    test::drainEvents();
    EXPECT_EQ(streamed.size(), 1);
    EXPECT_EQ(traces.messages().filter("File logging unavailable").size(), 1);
    EXPECT_EQ(AppLogger::appLogFilePath(), std::nullopt);
}

TEST(LogFolders, LogsAndProfilesLiveInPrivateFoldersOfTheDataFolder)
{
    // The log and profile folders are made under the app data location with mode 0700.
    // firstUsableFolder skips a candidate whose parent is a file and gives none when no candidate
    // works.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    EXPECT_EQ(LogFolders::resolveLogFolder(), data + "/logs");
    EXPECT_EQ(modeOf(data + "/logs"), 0700);
    EXPECT_EQ(test::runTask(LogFolders::resolveProfileDirectory()), data + "/velmovpn_profiles");
    EXPECT_EQ(modeOf(data + "/velmovpn_profiles"), 0700);

    QTemporaryDir dir;
    writeFile(dir.filePath("blocked"), "x");
    EXPECT_EQ(LogFolders::firstUsableFolder({dir.filePath("blocked/logs"), dir.filePath("tmp")}),
              dir.filePath("tmp"));
    EXPECT_EQ(LogFolders::firstUsableFolder({dir.filePath("blocked/logs")}), std::nullopt);
}

TEST(LogFolders, FallbackIsOursAloneAndWhatOthersPlantThereIsRefused)
{
    QTemporaryDir runtime;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    // XDG_RUNTIME_DIR is set only for the call that resolves the fallback, and it is restored at
    // once.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const auto fallback = LogFolders::fallbackLogFolder();
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
    ASSERT_EQ(fallback, runtime.filePath("velmovpn_logs"));

    QTemporaryDir elsewhere;
    writeFile(elsewhere.filePath("blocked"), "x");
    const QStringList candidates{elsewhere.filePath("blocked/logs"), *fallback};
    const QString target = elsewhere.filePath("target");
    QDir().mkpath(target);
    // A link at the fallback path is refused, and the folder it points to keeps its mode, so
    // nothing went through the link.
    ASSERT_TRUE(QFile::link(target, *fallback));
    EXPECT_EQ(LogFolders::firstUsableFolder(candidates), std::nullopt);
    EXPECT_EQ(modeOf(target), 0755);

    ASSERT_TRUE(QFile::remove(*fallback));
    // Giving the folder another owner needs root, so this case runs only as root. A folder owned
    // by another user is refused as well.
    if (::geteuid() == 0) {
        // A folder of another user at our place (making one needs root).
        ASSERT_TRUE(QDir().mkdir(*fallback));
        ASSERT_EQ(::chown(QFile::encodeName(*fallback).constData(), 65534, 65534), 0);
        EXPECT_EQ(LogFolders::firstUsableFolder(candidates), std::nullopt);
        ASSERT_TRUE(QDir().rmdir(*fallback));
    }

    // With the place free, the fallback is made, used, and given mode 0700.
    EXPECT_EQ(LogFolders::firstUsableFolder(candidates), fallback);
    EXPECT_EQ(modeOf(*fallback), 0700);
}

} // namespace
} // namespace velmo
