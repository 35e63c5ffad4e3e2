#pragma once

#include "ui/localized_screen.h"
#include "ui/update/update_dialog_shell.h"

#include "core/models/update_info.h"

#include <QCoroTask>
#include <QWidget>

namespace velmo {

class DesktopUpdateService;

// The full-window page of a mandatory desktop update: the update card with a download button
// and no way back. After the download page opened it tells the user to install and restart.
class DesktopMandatoryUpdateGate : public QWidget, public LocalizedScreen {
public:
    DesktopMandatoryUpdateGate(UpdateInfo update, LocalizationHost& localization,
                               DesktopUpdateService& service, QWidget* parent = nullptr);

    void apply(UpdateInfo update);
    const UpdateInfo& update() const { return m_update; }

    UpdateDialogShell* shell() const { return m_shell; }
    bool isBusy() const { return m_busy; }
    bool isOpened() const { return m_opened; }

    static constexpr int kCardMaxWidth = 440;

protected:
    void retranslate(const AppLocalizations& l10n) override;

private:
    QCoro::Task<void> download();
    void render();

    UpdateInfo m_update;
    DesktopUpdateService& m_service;
    UpdateDialogShell* m_shell;
    bool m_busy = false;
    bool m_opened = false;
};

} // namespace velmo
