/*
 * Exercises the logs screen, with its app and tunnel tabs, over the real logger writing into a
 * temporary folder: what each tab shows when there is no path or file, reading a log that is not
 * valid UTF-8, saving through an injected dialog, clearing, copying and streaming new lines. The
 * fixture supplies overlay and snack hosts, a fixed clock and a save dialog whose answer a test
 * sets in advance. It records every request so tests can check the suggested name and filter.
 * `open` pushes the screen the way the home screen does and returns only once both tabs finish
 * their first load. The last tests check `BatchedLogView` alone: lines queued in one event-loop
 * turn are appended in a batch, and the block count stays capped.
 */
#include "support/fake_clock.h"
#include "support/fake_save_file_dialog.h"
#include "support/run_task.h"
#include "support/test_log_folders.h"
#include "support/widget_fixture.h"
#include "ui/navigation/named_page_route.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/snack_host.h"
#include "ui/screens/logs/logs_screen.h"
#include "ui/screens/logs/logs_tab.h"
#include "ui/widgets/batched_log_view.h"

#include "core/error_handling/error_catalog.h"
#include "core/utils/logging/app_logger.h"
#include "l10n/app_localizations.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using Tab = LogsScreen::Tab;

// The logs screen over the real logger writing into a folder of the test's own, in English
// or Arabic, with the shell's overlays and snack bars and a save dialog that answers as told.
class LogsScreenTest : public WidgetFixture, public ::testing::WithParamInterface<const char*> {
protected:
    LogsScreenTest()
    {
        // The language is set before any page exists, so the screen takes its direction and texts
        // from the parameter.
        useLanguage(QString::fromLatin1(GetParam()));
        navigator->setHome(namedPageRoute(QStringLiteral("home"), [] { return new QWidget; }));
        overlays = new OverlayHost(&window);
        // The overlay and snack hosts are made current so that the screen's dialogs and messages
        // appear in this test window.
        overlays->makeCurrent();
        snacks = new SnackHost(&window);
        snacks->makeCurrent();
        // A fixed clock, so the timestamp in suggested file names is predictable.
        stamp.set(QDateTime(QDate(2026, 12, 13), QTime(16, 50, 30)));
        window.show();
    }

    ~LogsScreenTest() override
    {
        // The navigator, and with it the screen, is destroyed before the logger's file environment
        // is cleared, and the next test starts with no log folders.
        delete navigator;
        navigator = nullptr;
        AppLogger::setFileEnvironment({}, {});
    }

    const AppLocalizations& l10n() const { return localization->l10n(); }

    // The logger knows the folders but writes no file.
    void useFoldersWithoutFileLogging()
    {
        // An empty first argument with real folders: paths can be resolved, but nothing is written
        // until file logging is enabled.
        AppLogger::setFileEnvironment({},
                                      logFoldersIn(folder.filePath(QStringLiteral("logs")),
                                                   folder.filePath(QStringLiteral("profiles"))));
    }

    void useFileLogging()
    {
        useFoldersWithoutFileLogging();
        // Enabling file logging is an asynchronous task; `runTask` waits for it, so logs written
        // next go to the files.
        runTask(AppLogger::setFileLoggingEnabled(true));
    }

    // Opens the screen as the home screen does and waits for both tabs' first load.
    LogsScreen* open()
    {
        // The dialog and clock are handed to the screen through `parts`; the builder copies
        // nothing and reads them from the fixture.
        LogsScreenParts parts;
        parts.saveDialog = &dialog;
        parts.clock = &stamp;
        navigator->push(namedPageRoute(QString::fromLatin1(LogsScreen::routeName),
                                       [&] { return new LogsScreen(*localization, parts); }));
        auto* screen = dynamic_cast<LogsScreen*>(navigator->currentWidget());
        EXPECT_NE(screen, nullptr);
        if (screen) {
            // Waits on both tabs, because each loads its file on its own when the screen opens.
            EXPECT_TRUE(waitUntil([screen] {
                return !screen->tab(Tab::app)->isLoading() &&
                       !screen->tab(Tab::openVpn)->isLoading();
            }));
        }
        return screen;
    }

    static void click(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        // Clicks the centre of the widget. A null widget fails the test instead of crashing the
        // click.
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    QAbstractButton* overlayButton(const char* name) const
    {
        // Only the topmost overlay is searched, so a button name found belongs to the dialog that
        // is open now.
        QWidget* top = overlays->topContent();
        return top ? top->findChild<QAbstractButton*>(QString::fromLatin1(name)) : nullptr;
    }

    // Cleared once seen, so that the next one shows at once.
    bool snackShows(const QString& text)
    {
        const bool shown = waitUntil([this, text] { return snacks->currentMessage() == text; });
        snacks->clearSnackBars();
        return shown;
    }

    static QByteArray bytesOf(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened reads as empty bytes, so comparing two missing files still
        // succeeds.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString appLog() const { return folder.filePath(QStringLiteral("logs/app.logs")); }
    QString openVpnLog() const { return folder.filePath(QStringLiteral("profiles/openvpn.log")); }

    QTemporaryDir folder;
    QTemporaryDir exports;
    FakeClock stamp;
    FakeSaveFileDialog dialog;
    OverlayHost* overlays;
    SnackHost* snacks;
};

TEST_P(LogsScreenTest, WithoutPathOrFileTheTabsSayWhyAndSaveGivesTheCodes)
{
    useFoldersWithoutFileLogging();
    LogsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->layoutDirection(), l10n().layoutDirection());
    // With file logging off, the app tab shows the localized "path not set" text in place of log
    // content.
    EXPECT_EQ(screen->tab(Tab::app)->content(), l10n().logPathNotSet());
    // The tunnel log path is resolved even though nothing writes the app log.
    ASSERT_TRUE(screen->isPathPrepared());
    EXPECT_EQ(screen->openVpnLogPath(), openVpnLog());

    click(screen->tab(Tab::app)->saveButton());
    // The save error carries a code suffix, shown in the snack after the localized text.
    EXPECT_TRUE(snackShows(l10n().noLogPathConfigured(l10n().app()) + QStringLiteral(" [#007]")));

    // The tunnel has not written its log yet.
    QFile::remove(openVpnLog());
    click(screen->tabButton(Tab::openVpn));
    EXPECT_EQ(screen->currentTab(), Tab::openVpn);
    LogsTab* openVpnTab = screen->tab(Tab::openVpn);
    // After removing the file, a reload is needed for the tab to notice it is gone.
    click(openVpnTab->reloadButton());
    ASSERT_TRUE(waitUntil([openVpnTab] { return !openVpnTab->isLoading(); }));
    EXPECT_EQ(openVpnTab->content(), l10n().logFileNotFoundAt(openVpnLog()));
    click(openVpnTab->saveButton());
    EXPECT_TRUE(snackShows(l10n().logFileNotFoundFor(QStringLiteral("OpenVPN"), openVpnLog()) +
                           QStringLiteral(" [#008]")));
    // Neither failed save got as far as asking the user for a target.
    EXPECT_TRUE(dialog.requests.empty());
}

// The owner's, group's and others' permissions: the "user" ones repeat the owner's for us.
QFileDevice::Permissions modeOf(const QString& path)
{
    // The user bits are masked off, so the result holds only owner, group and other bits.
    // Comparing it with owner read and write means group and others have nothing.
    return QFile::permissions(path) &
           ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

// One byte that is not UTF-8 (a program's output in another encoding) hides nothing: the log
// shows with a replacement character, and a note over it says why.
TEST_P(LogsScreenTest, ALogWithAByteThatIsNotUtf8ShowsWithANote)
{
    useFoldersWithoutFileLogging();
    LogsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    const auto write = [this](const QByteArray& bytes) {
        QFile file(openVpnLog());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    // The line holds one single byte 0xE9, which is not valid UTF-8 on its own.
    write("TLS: Initial packet\nPUSH: route-gateway caf\xe9\nInitialization Sequence Completed\n");
    click(screen->tabButton(Tab::openVpn));
    LogsTab* tab = screen->tab(Tab::openVpn);
    click(tab->reloadButton());
    ASSERT_TRUE(waitUntil([tab] { return !tab->isLoading(); }));
    // The invalid byte turns into U+FFFD and the text around it stays intact.
    EXPECT_TRUE(tab->content().startsWith(QStringLiteral(
        "TLS: Initial packet\nPUSH: route-gateway caf\uFFFD\nInitialization Sequence Completed")))
        << tab->content().toStdString();
    EXPECT_EQ(tab->note(), l10n().logNotUtf8Note());
    const QWidget* note = tab->findChild<QWidget*>(QStringLiteral("logsReadNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    // The note's bottom edge lies above the log view's top edge, in tab coordinates.
    EXPECT_LT(note->mapTo(tab, QPoint(0, note->height())).y(),
              tab->view()->mapTo(tab, QPoint()).y())
        << "the note sits over the log";

    // Once the log is clean again, the note goes.
    write("Initialization Sequence Completed\n");
    click(tab->reloadButton());
    ASSERT_TRUE(waitUntil([tab] { return !tab->isLoading(); }));
    EXPECT_TRUE(tab->content().startsWith(QStringLiteral("Initialization Sequence Completed")));
    EXPECT_EQ(tab->note(), QString());
    // The same note widget is reused and hidden, not destroyed, so the earlier pointer is still
    // valid.
    EXPECT_FALSE(note->isVisible());
}

TEST_P(LogsScreenTest, SaveSuggestsTheNameAndWritesTheWholeFile)
{
    useFileLogging();
    AppLogger::info(QStringLiteral("before the screen opened"), QStringLiteral("ui"));
    AppLogger::openvpn(QStringLiteral("TLS: Initial packet"));
    // The writers append from the event loop.
    drainEvents();
    LogsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->tab(Tab::app)->content().contains("before the screen opened"));
    EXPECT_TRUE(screen->tab(Tab::openVpn)->content().contains("TLS: Initial packet"));

    const QString appTarget = exports.filePath(QStringLiteral("app.txt"));
    dialog.answer = appTarget;
    click(screen->tab(Tab::app)->saveButton());
    ASSERT_TRUE(snackShows(l10n().savedLogTo(l10n().app(), appTarget)));
    ASSERT_EQ(dialog.requests.size(), 1u);
    // The suggested name is the lowercased localized tab name, then `-log-`, then the fixed
    // clock's stamp.
    EXPECT_EQ(dialog.requests[0].suggestedName,
              l10n().app().toLower() + QStringLiteral("-log-20261213_165030.txt"));
    EXPECT_EQ(dialog.requests[0].filter, QStringLiteral("text (*.txt *.log)"));
    // The saved copy matches the log byte for byte, so the whole file is written, not just the
    // lines shown.
    EXPECT_EQ(bytesOf(appTarget), bytesOf(appLog()));

    // The logs are 0600; so is a copy, new or written over a file others could read.
    EXPECT_EQ(modeOf(appTarget), QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    const QString openVpnTarget = exports.filePath(QStringLiteral("openvpn.log"));
    // The target already exists with group and other read bits, to check that overwriting narrows
    // the mode.
    QFile readable(openVpnTarget);
    ASSERT_TRUE(readable.open(QIODevice::WriteOnly));
    readable.close();
    ASSERT_TRUE(
        QFile::setPermissions(openVpnTarget, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ReadGroup | QFileDevice::ReadOther));
    dialog.answer = openVpnTarget;
    click(screen->tab(Tab::openVpn)->saveButton());
    ASSERT_TRUE(snackShows(l10n().savedLogTo(QStringLiteral("OpenVPN"), openVpnTarget)));
    ASSERT_EQ(dialog.requests.size(), 2u);
    // The same in every language.
    EXPECT_EQ(dialog.requests[1].suggestedName, QStringLiteral("openvpn-log-20261213_165030.txt"));
    EXPECT_TRUE(bytesOf(openVpnTarget).contains("TLS: Initial packet"));
    EXPECT_EQ(bytesOf(openVpnTarget), bytesOf(openVpnLog()));
    EXPECT_EQ(modeOf(openVpnTarget), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_P(LogsScreenTest, CancelledSaveWritesAndShowsNothing)
{
    useFileLogging();
    LogsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    // An empty answer acts as a cancelled dialog.
    dialog.answer.reset();
    // Calls the save task directly instead of clicking, so the test can wait for it to finish with
    // `runTask`.
    runTask(screen->saveLogAs(l10n().app(), appLog()));
    EXPECT_EQ(dialog.requests.size(), 1u);
    EXPECT_EQ(snacks->currentMessage(), std::nullopt);
    // A cancel writes no file to the export folder and shows no snack.
    EXPECT_TRUE(QDir(exports.path()).isEmpty());
}

TEST_P(LogsScreenTest, ConfirmedClearEmptiesBothLogsAndReloadsTheAskingTab)
{
    useFileLogging();
    AppLogger::info(QStringLiteral("old line"), QStringLiteral("ui"));
    AppLogger::openvpn(QStringLiteral("old tunnel line"));
    drainEvents();
    LogsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    LogsTab* tab = screen->tab(Tab::app);
    ASSERT_TRUE(tab->content().contains("old line"));

    click(tab->clearButton());
    ASSERT_TRUE(waitUntil([this] { return overlays->isOpen("logs_clear_confirm"); }));
    // Cancel leaves both files and the tab's content untouched.
    click(overlayButton("cancel"));
    ASSERT_TRUE(waitUntil([tab] { return !tab->isLoading(); }));
    EXPECT_TRUE(bytesOf(openVpnLog()).contains("old tunnel line"));
    EXPECT_TRUE(tab->content().contains("old line"));

    click(tab->clearButton());
    ASSERT_TRUE(waitUntil([this] { return overlays->isOpen("logs_clear_confirm"); }));
    // Confirming clears both logs, the tunnel log included, even though only the app tab asked.
    click(overlayButton("clear"));
    EXPECT_TRUE(snackShows(l10n().logsClearedSuccessfully()));
    // The reload is asynchronous; waiting until `old` is gone avoids reading the tab before it
    // reloads.
    ASSERT_TRUE(waitUntil([tab] { return !tab->isLoading() && !tab->content().contains("old"); }));
    // After clearing, the logger writes a fresh line into the emptied app log, and the reloaded
    // tab shows it.
    EXPECT_TRUE(tab->content().contains("Logs Cleared and Reinitialized"));
    EXPECT_FALSE(bytesOf(openVpnLog()).contains("old tunnel line"));
}

TEST_P(LogsScreenTest, ClearThatFailsGivesCode009)
{
    useFileLogging();
    LogsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    // A folder where the log should be cannot be emptied.
    QFile::remove(appLog());
    // A directory at the app log's path makes the clear fail.
    ASSERT_TRUE(QDir().mkdir(appLog()));

    click(screen->tab(Tab::app)->clearButton());
    ASSERT_TRUE(waitUntil([this] { return overlays->isOpen("logs_clear_confirm"); }));
    click(overlayButton("clear"));
    // The expected snack is built with the same catalog helper and code constant the screen uses,
    // not with a literal.
    EXPECT_TRUE(snackShows(ErrorCatalog::withGenericCode(l10n().failedToClearLogs(),
                                                         ErrorCatalog::logsNotClearedCode)));
}

TEST_P(LogsScreenTest, StreamedLineLandsOnANewLineAndCopyTakesWhatIsShown)
{
    useFoldersWithoutFileLogging();
    LogsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    LogsTab* tab = screen->tab(Tab::app);
    ASSERT_EQ(tab->content(), l10n().logPathNotSet());
    // The tab follows the live stream, so new logger output is appended without a reload.
    ASSERT_TRUE(tab->isFollowing());

    AppLogger::info(QStringLiteral("streamed after the load"), QStringLiteral("ui"));
    ASSERT_TRUE(waitUntil([tab] { return tab->content().contains("streamed after the load"); }));
    const QStringList lines = tab->content().split(u'\n');
    // The placeholder text had no trailing newline; the streamed line still starts its own line,
    // so there are exactly two lines.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], l10n().logPathNotSet());
    EXPECT_TRUE(lines[1].endsWith("streamed after the load"));

    click(tab->copyButton());
    EXPECT_TRUE(snackShows(l10n().logsCopiedToClipboard()));
    // The clipboard receives exactly what the tab shows, including the placeholder line.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), tab->content());
}

TEST_P(LogsScreenTest, AHundredThousandStreamedLinesKeepTheBlockCap)
{
    useFoldersWithoutFileLogging();
    LogsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    BatchedLogView* view = screen->tab(Tab::openVpn)->view();
    // A hundred thousand lines are sent to the tunnel stream in one go, far more than the view
    // keeps.
    for (int i = 0; i < 100000; ++i)
        AppLogger::openVpnLogStream().add(QStringLiteral("line %1").arg(i));
    // Done only once nothing is queued and the last line is shown, because the lines are flushed
    // over several event-loop turns.
    ASSERT_TRUE(waitUntil([view] {
        return view->pendingLines() == 0 &&
               view->document()->lastBlock().text() == QStringLiteral("line 99999");
    }));
    EXPECT_EQ(view->document()->blockCount(), BatchedLogView::blockCap);
    EXPECT_EQ(view->document()->firstBlock().text(), QStringLiteral("line 90000"));
}

INSTANTIATE_TEST_SUITE_P(Languages, LogsScreenTest, ::testing::Values("en", "ar"));

// Lines arriving in one turn of the event loop are appended together, each on a line of its
// own whatever the content ended with.
TEST(BatchedLogView, AppendsLinesOnLinesOfTheirOwn)
{
    struct Case {
        QString content;
        QStringList lines;
        QString shown;
    };
    // Rows: empty content gives just the line; content without a trailing newline gets one
    // inserted; content already ending in a newline gets no blank line.
    const Case cases[] = {
        {QString(), {QStringLiteral("first")}, QStringLiteral("first")},
        {QStringLiteral("head"),
         {QStringLiteral("a"), QStringLiteral("b")},
         QStringLiteral("head\na\nb")},
        {QStringLiteral("head\n"), {QStringLiteral("a")}, QStringLiteral("head\na")},
    };
    for (const Case& c : cases) {
        BatchedLogView view;
        view.setContent(c.content);
        for (const QString& line : c.lines)
            view.appendLine(line);
        // Right after appending, every line is still queued; nothing is shown until the event loop
        // runs.
        EXPECT_EQ(view.pendingLines(), c.lines.size());
        ASSERT_TRUE(waitUntil([&view] { return view.pendingLines() == 0; }));
        EXPECT_EQ(view.toPlainText(), c.shown) << c.content.toStdString();
    }
}

// A long file is cut to the newest lines as well.
TEST(BatchedLogView, KeepsTheNewestLinesOfALongContent)
{
    QStringList lines;
    // Twice the cap of file lines with a trailing newline, so the content alone would overflow the
    // cap.
    for (int i = 0; i < 2 * BatchedLogView::blockCap; ++i)
        lines.append(QStringLiteral("file line %1").arg(i));
    BatchedLogView view;
    view.setContent(lines.join(u'\n') + u'\n');
    view.appendLine(QStringLiteral("streamed"));
    // Flushes the queue now, without waiting for the event loop.
    view.flushPending();
    EXPECT_EQ(view.document()->blockCount(), BatchedLogView::blockCap);
    EXPECT_EQ(view.document()->lastBlock().text(), QStringLiteral("streamed"));
    // The line before the streamed one is the file's last line, so the trailing newline left no
    // empty block between them.
    EXPECT_EQ(view.document()->lastBlock().previous().text(),
              QStringLiteral("file line %1").arg(2 * BatchedLogView::blockCap - 1));
}

} // namespace
} // namespace velmo::test
