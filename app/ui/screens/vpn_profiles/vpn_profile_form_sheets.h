#pragma once

#include "ui/localized_screen.h"
#include "ui/screens/vpn_profiles/vpn_profile_sheet.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace velmo {

class AuthTextField;
class ObscuredTextField;
class SettingsOutlinedButton;
class SettingsPrimaryButton;
class SnackHost;

namespace settings_kit {
class KitText;
}

struct VpnProfileCreateDraft {
    QString name;
    QString username;
    std::optional<QString> email;
    // None lets the service generate one that can be revealed once.
    std::optional<QString> password;

    friend bool operator==(const VpnProfileCreateDraft&, const VpnProfileCreateDraft&) = default;
};

struct VpnProfileEditDraft {
    QString name;
    // None when the user name is locked.
    std::optional<QString> username;

    friend bool operator==(const VpnProfileEditDraft&, const VpnProfileEditDraft&) = default;
};

enum class VpnProfileRevealBlockedChoice { reset = 0, setPassword = 1 };

// A message of the texts table; kept as the getter so that it follows a change of language.
using VpnProfileSheetText = QString (AppLocalizations::*)() const;

// The primary button of a form sheet and under it Cancel, which closes the sheet with none.
class VpnProfileSheetActions : public QWidget {
public:
    explicit VpnProfileSheetActions(QWidget* parent = nullptr);
    void apply(const QString& label, const UiIcon& icon, std::function<void()> onPressed,
               const QString& cancelLabel, std::function<void()> onCancel = {});

    SettingsPrimaryButton* primary() const { return m_primary; }
    VpnProfileSheetTextButton* cancel() const { return m_cancel; }

private:
    SettingsPrimaryButton* m_primary;
    VpnProfileSheetTextButton* m_cancel;
};

// The base of the profile flow's sheets: the shell with centred title and subtitle over a
// body, bound to the texts.
class VpnProfileFormSheet : public QWidget, public LocalizedScreen {
protected:
    VpnProfileFormSheet(const QString& name, QWidget* parent);
    void setBody(QWidget* body);
    void setHeading(const QString& title, const QString& subtitle = {});
    void bind(LocalizationHost& localization) { bindLocalization(*this, localization); }

public:
    VpnProfileSheetShell* shell() const { return m_shell; }

private:
    VpnProfileSheetShell* m_shell;
};

// Asks for a new device profile: name and user name required, password optional (at least 8
// characters after trimming), e-mail optional. Validates on submit only.
class VpnProfileCreateSheet : public VpnProfileFormSheet {
public:
    explicit VpnProfileCreateSheet(LocalizationHost& localization, QWidget* parent = nullptr);

    AuthTextField* nameField() const { return m_name; }
    AuthTextField* usernameField() const { return m_username; }
    ObscuredTextField* passwordField() const { return m_password; }
    AuthTextField* emailField() const { return m_email; }
    VpnProfileSheetActions* actions() const { return m_actions; }
    // Closes the sheet with the draft when the form holds.
    void submit();

protected:
    void retranslate(const AppLocalizations& l10n) override;

private:
    void render();

    AuthTextField* m_name;
    AuthTextField* m_username;
    ObscuredTextField* m_password;
    AuthTextField* m_email;
    VpnProfileSheetActions* m_actions;
    std::optional<VpnProfileSheetText> m_nameProblem;
    std::optional<VpnProfileSheetText> m_usernameProblem;
    std::optional<VpnProfileSheetText> m_passwordProblem;
};

// Renames a profile and, unless it is locked, changes its user name.
class VpnProfileEditSheet : public VpnProfileFormSheet {
public:
    VpnProfileEditSheet(const QString& name, const QString& username, bool locked,
                        LocalizationHost& localization, QWidget* parent = nullptr);

    AuthTextField* nameField() const { return m_name; }
    AuthTextField* usernameField() const { return m_username; }
    VpnProfileSheetActions* actions() const { return m_actions; }
    void submit();

protected:
    void retranslate(const AppLocalizations& l10n) override;

private:
    void render();

    bool m_locked;
    AuthTextField* m_name;
    AuthTextField* m_username;
    VpnProfileSheetActions* m_actions;
    std::optional<VpnProfileSheetText> m_nameProblem;
    std::optional<VpnProfileSheetText> m_usernameProblem;
};

// Asks for a profile's new password: at least 8 characters after trimming.
class VpnProfileSetPasswordSheet : public VpnProfileFormSheet {
public:
    VpnProfileSetPasswordSheet(QString profileName, LocalizationHost& localization,
                               QWidget* parent = nullptr);

    ObscuredTextField* passwordField() const { return m_password; }
    VpnProfileSheetActions* actions() const { return m_actions; }
    void submit();

protected:
    void retranslate(const AppLocalizations& l10n) override;

private:
    void render();

    QString m_profileName;
    ObscuredTextField* m_password;
    VpnProfileSheetActions* m_actions;
    std::optional<VpnProfileSheetText> m_problem;
};

// Shows freshly issued credentials once, with a Copy that puts both lines on the clipboard.
// It stores nothing.
class VpnProfileCredentialsRevealSheet : public VpnProfileFormSheet {
public:
    VpnProfileCredentialsRevealSheet(QString name, QString password, QString username,
                                     LocalizationHost& localization,
                                     QPointer<SnackHost> snacks = {}, QWidget* parent = nullptr);

    // "username: " + user name, a line feed, "password: " + password.
    static QString clipboardText(const QString& username, const QString& password);

    SettingsPrimaryButton* copyButton() const { return m_copy; }
    VpnProfileSheetTextButton* okButton() const { return m_ok; }
    QLabel* usernameValue() const { return m_usernameValue; }
    QLabel* passwordValue() const { return m_passwordValue; }
    void copy();

protected:
    void retranslate(const AppLocalizations& l10n) override;

private:
    QString m_name;
    QString m_password;
    QString m_username;
    QPointer<SnackHost> m_snacks;
    settings_kit::KitText* m_usernameCaption;
    settings_kit::KitText* m_passwordCaption;
    QLabel* m_usernameValue;
    QLabel* m_passwordValue;
    SettingsPrimaryButton* m_copy;
    VpnProfileSheetTextButton* m_ok;
};

// Reset the password? Reset answers true, Cancel false.
class VpnProfileResetConfirmSheet : public VpnProfileFormSheet {
public:
    VpnProfileResetConfirmSheet(QString profileName, LocalizationHost& localization,
                                QWidget* parent = nullptr);
    VpnProfileSheetActions* actions() const { return m_actions; }

protected:
    void retranslate(const AppLocalizations& l10n) override;

private:
    QString m_profileName;
    VpnProfileSheetActions* m_actions;
};

// The password can no longer be revealed: reset it, or set a new one.
class VpnProfileRevealBlockedSheet : public VpnProfileFormSheet {
public:
    VpnProfileRevealBlockedSheet(QString message, LocalizationHost& localization,
                                 QWidget* parent = nullptr);
    VpnProfileSheetActions* actions() const { return m_actions; }
    SettingsOutlinedButton* setPasswordButton() const { return m_setPassword; }

protected:
    void retranslate(const AppLocalizations& l10n) override;

private:
    QString m_message;
    SettingsOutlinedButton* m_setPassword;
    VpnProfileSheetActions* m_actions;
};

QCoro::Task<std::optional<VpnProfileCreateDraft>>
showVpnProfileCreateSheet(VpnProfileSheetContext context);
// `locked` for the primary profile and for a profile locked to the account.
QCoro::Task<std::optional<VpnProfileEditDraft>>
showVpnProfileEditSheet(VpnProfileSheetContext context, QString name, QString username,
                        bool locked);
QCoro::Task<std::optional<QString>> showVpnProfileSetPasswordSheet(VpnProfileSheetContext context,
                                                                   QString profileName);
// Completes when the sheet is closed.
QCoro::Task<void> showVpnProfileCredentialsRevealSheet(VpnProfileSheetContext context, QString name,
                                                       QString password, QString username);
QCoro::Task<std::optional<bool>> showVpnProfileResetConfirmSheet(VpnProfileSheetContext context,
                                                                 QString profileName);
QCoro::Task<std::optional<VpnProfileRevealBlockedChoice>>
showVpnProfileRevealBlockedSheet(VpnProfileSheetContext context, QString message);

} // namespace velmo
