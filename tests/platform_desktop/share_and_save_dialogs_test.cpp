#include "platform/desktop/dialog_share_service.h"
#include "platform/desktop/qt_save_file_dialog.h"
#include "support/event_loop_waits.h"
#include "support/run_task.h"

#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace velmo {
namespace {

using test::runTask;
using test::waitUntil;

TEST(DialogShareServiceTest, ShowsTheTextCopiesItAndOffersAnEmail)
{
    DialogShareService service({"Share", "Copy", "Copied", "Send by e-mail", "Close"});
    const QString text = QStringLiteral("Join me: https://velmo.example/r/ABC?x=1&y=2");
    service.share(text, QStringLiteral("VelmoVPN & friends"));
    QDialog* dialog = service.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QPlainTextEdit*>("shareText")->toPlainText(), text);

    dialog->findChild<QPushButton*>("shareCopy")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);

    // The link carries text and subject whole, however many & and ? they hold.
    const QUrl link(DialogShareService::mailtoLink(text, QStringLiteral("VelmoVPN & friends")));
    EXPECT_EQ(link.scheme(), "mailto");
    const QUrlQuery query(link);
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), text);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "VelmoVPN & friends");
    EXPECT_TRUE(dialog->findChild<QLabel*>("shareEmail")->text().contains("mailto:?"));

    dialog->findChild<QPushButton*>("shareClose")->click();
    EXPECT_TRUE(waitUntil([&] { return service.dialog() == nullptr; }));
}

TEST(QtSaveFileDialogTest, AnswersTheChosenPathOrNothing)
{
    QTemporaryDir folder;
    QWidget window;
    QtSaveFileDialog dialogs(&window);
    const QString target = folder.filePath("velmo-logs.txt");

    auto chosen = test::launch(dialogs.chooseSavePath({"Save logs", "velmo-logs.txt", ""}));
    ASSERT_TRUE(waitUntil([&] { return dialogs.dialog() && dialogs.dialog()->isVisible(); }));
    QFileDialog* dialog = dialogs.dialog();
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    dialog->selectFile(target);
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(waitUntil([&] { return chosen.isCompleted(); }));
    EXPECT_EQ(chosen.get(), std::optional<QString>(target));

    auto cancelled = test::launch(dialogs.chooseSavePath({"Save logs", "velmo-logs.txt", ""}));
    ASSERT_TRUE(waitUntil([&] { return dialogs.dialog() != nullptr; }));
    dialogs.dialog()->reject();
    ASSERT_TRUE(waitUntil([&] { return cancelled.isCompleted(); }));
    EXPECT_EQ(cancelled.get(), std::nullopt);
}

TEST(QtSaveFileDialogTest, ADialogGoneWithItsWindowAnswersNothing)
{
    auto window = std::make_unique<QWidget>();
    QtSaveFileDialog dialogs(window.get());
    auto chosen = test::launch(dialogs.chooseSavePath({"Save logs", "velmo-logs.txt", ""}));
    ASSERT_TRUE(waitUntil([&] { return dialogs.dialog() != nullptr; }));
    window.reset();
    ASSERT_TRUE(waitUntil([&] { return chosen.isCompleted(); }));
    EXPECT_EQ(chosen.get(), std::nullopt);
}

} // namespace
} // namespace velmo
