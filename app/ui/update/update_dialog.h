#pragma once

#include "ui/localized_screen.h"
#include "ui/update/update_dialog_shell.h"

#include "core/models/update_info.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>

namespace velmo {

struct UpdateDialogConfig {
    UpdateInfo update;
    std::function<void()> onClose;
    // None for a mandatory update: no Later button then.
    std::function<void()> onLater;
    std::function<QCoro::Task<void>()> onPrimary;
    QString primaryLabel;
};

// Offers an optional update on a dialog card. The primary action runs once at a time; its
// failure goes to the application's error handling and the dialog stays open.
class UpdateDialog : public QWidget, public LocalizedScreen {
public:
    using Config = UpdateDialogConfig;

    UpdateDialog(Config config, LocalizationHost& localization, QWidget* parent = nullptr);

    void apply(Config config);

    UpdateDialogShell* shell() const { return m_shell; }
    bool isBusy() const { return m_busy; }

    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void retranslate(const AppLocalizations& l10n) override;

private:
    QCoro::Task<void> handlePrimaryAction();
    void render();

    Config m_config;
    UpdateDialogShell* m_shell;
    bool m_busy = false;
};

} // namespace velmo
