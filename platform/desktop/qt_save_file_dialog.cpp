/*
 * Opens Qt's non-native save dialog and suspends the caller until the dialog finishes or is
 * destroyed, yielding the chosen path or nothing. A shared QPromise is settled by whichever comes
 * first, and a shared optional carries the path out of the signal handler.
 */
#include "platform/desktop/qt_save_file_dialog.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileDialog>
#include <QPromise>

#include <memory>

namespace velmo {

QtSaveFileDialog::QtSaveFileDialog(QWidget* parent) : m_parent(parent)
{
}

QCoro::Task<std::optional<QString>> QtSaveFileDialog::chooseSavePath(Request request)
{
    // A new request rejects the open dialog, which settles that caller with nothing.
    if (m_dialog)
        m_dialog->reject();
    QPointer<QFileDialog> dialog = new QFileDialog(m_parent, request.title);
    dialog->setObjectName(QStringLiteral("saveFileDialog"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!request.filter.isEmpty())
        dialog->setNameFilter(request.filter);
    dialog->setDirectory(QDir::homePath());
    dialog->selectFile(request.suggestedName);
    m_dialog = dialog;

    // Settled when the user answers, and also when the dialog goes with its parent: an answer
    // that never comes must not hold the caller for good.
    auto outcome = std::make_shared<QPromise<void>>();
    auto chosen = std::make_shared<std::optional<QString>>();
    QFuture<void> answered = outcome->future();
    outcome->start();
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog = dialog.data(), outcome, chosen](int result) {
                         const QStringList files = dialog->selectedFiles();
                         // Cancel, or acceptance with no file selected, leaves the result empty.
                         if (result == QDialog::Accepted && !files.isEmpty())
                             *chosen = files.first();
                         outcome->finish();
                         dialog->deleteLater();
                     });
    // No context object, so this still runs while the dialog is torn down, releasing the caller
    // when the parent deletes the dialog first.
    QObject::connect(dialog, &QObject::destroyed, [outcome] {
        if (!outcome->future().isFinished())
            outcome->finish();
    });
    dialog->open();

    co_await answered;
    co_return std::optional<QString>(*chosen);
}

} // namespace velmo
