#pragma once

#include "platform/save_file_dialog.h"

#include <QPointer>

class QFileDialog;
class QWidget;

namespace velmo {

// Qt's own file dialog (not the desktop's), opened window-modal over `parent` and awaited, so
// the event loop keeps running while the user chooses.
class QtSaveFileDialog final : public SaveFileDialog {
public:
    explicit QtSaveFileDialog(QWidget* parent = nullptr);

    QCoro::Task<std::optional<QString>> chooseSavePath(Request request) override;

    // The dialog on screen, or null.
    QFileDialog* dialog() const { return m_dialog; }

private:
    QPointer<QWidget> m_parent;
    QPointer<QFileDialog> m_dialog;
};

} // namespace velmo
