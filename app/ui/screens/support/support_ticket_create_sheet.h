#pragma once

#include "core/services/support/support_ticket_models.h"
#include "ui/localized_screen.h"
#include "ui/screens/support/support_request_outcome.h"
#include "ui/screens/vpn_profiles/vpn_profile_sheet.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace velmo {

class AuthTextField;
class SettingsInfoBanner;
class SupportTextArea;
class VpnProfileSheetActions;

namespace settings_kit {
class KitText;
}

// Opens a ticket on the service; the inbox's support client in the app.
using SupportTicketCreate =
    std::function<QCoro::Task<SupportTicketDetail>(QString subject, QString message)>;

// A new support ticket: a subject of at least 3 characters and a message, both checked on
// submit only. The sheet closes with the ticket the service opened; a failure stays in the
// sheet with the typed texts.
class SupportTicketCreateSheet : public QWidget, public LocalizedScreen {
public:
    static constexpr int subjectMaxLength = 255;
    static constexpr int messageMaxLength = 5000;
    static constexpr int subjectMinLength = 3;

    SupportTicketCreateSheet(SupportTicketCreate create, const QString& prefill,
                             LocalizationHost& localization, QWidget* parent = nullptr);

    AuthTextField* subjectField() const { return m_subject; }
    SupportTextArea* messageField() const { return m_message; }
    settings_kit::KitText* messageError() const { return m_messageError; }
    SettingsInfoBanner* errorBanner() const { return m_errorBanner; }
    VpnProfileSheetActions* actions() const { return m_actions; }
    VpnProfileSheetShell* shell() const { return m_shell; }
    bool submitting() const { return m_submitting; }
    std::optional<QString> errorText() const;

    void submit();

protected:
    void retranslate(const AppLocalizations& l10n) override;

private:
    QCoro::Task<void> send(QString subject, QString message);
    void render();

    SupportTicketCreate m_create;
    VpnProfileSheetShell* m_shell;
    AuthTextField* m_subject;
    settings_kit::KitText* m_messageLabel;
    SupportTextArea* m_message;
    settings_kit::KitText* m_messageError;
    SettingsInfoBanner* m_errorBanner;
    VpnProfileSheetActions* m_actions;
    bool m_submitting = false;
    std::optional<SupportFailure> m_error;
    std::optional<QString (AppLocalizations::*)() const> m_subjectProblem;
    std::optional<QString (AppLocalizations::*)() const> m_messageProblem;
};

// The created ticket, or none when the sheet closed without one.
QCoro::Task<std::optional<SupportTicketDetail>>
showSupportTicketCreateSheet(VpnProfileSheetContext context, SupportTicketCreate create,
                             QString prefill = {});

} // namespace velmo
