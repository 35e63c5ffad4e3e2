#pragma once

#include "core/models/account_auth_results.h"
#include "ui/localized_screen.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

namespace velmo {

class AccountAuthService;
class AuthScreenBody;
class AuthScreenHeader;
class AuthBackFooter;
class AuthTextField;
class LocalizationHost;
class PremiumSettingsScaffold;
class SettingsInfoBanner;
class SettingsPrimaryButton;

// Asks the service to e-mail a reset link for the account's sign-in password. The service
// answers alike whether or not the account exists; the screen then says to check the inbox.
// Its widgets stay for its whole life: a state change updates only the parts it touches, so
// the typed e-mail, focus and caret survive.
class ForgotAccountPasswordScreen : public QWidget, public LocalizedScreen {
public:
    // Asks the service for the link; the account service's `forgotPassword` in the app.
    using ResetRequest = std::function<QCoro::Task<AccountAuthResult>(QString email)>;

    ForgotAccountPasswordScreen(LocalizationHost& localization, ResetRequest requestReset,
                                QWidget* parent = nullptr);
    static ResetRequest through(AccountAuthService& accounts);

    bool busy() const { return m_busy; }
    bool sent() const { return m_sent; }
    // The text of the red banner, or none.
    std::optional<QString> errorText() const;

    AuthTextField* emailField() const { return m_email; }
    SettingsPrimaryButton* sendButton() const { return m_send; }
    SettingsInfoBanner* errorBanner() const { return m_errorBanner; }
    SettingsInfoBanner* sentBanner() const { return m_sentBanner; }
    SettingsPrimaryButton* signInButton() const { return m_signIn; }
    PremiumSettingsScaffold* scaffold() const { return m_scaffold; }

    // Validates the e-mail and, when it passes, asks for the link; ignored while busy.
    void submit();

protected:
    void retranslate(const AppLocalizations& l10n) override;

private:
    enum class EmailProblem { none, empty, invalid };

    QCoro::Task<void> send(QString email);
    void render();

    ResetRequest m_requestReset;
    bool m_busy = false;
    bool m_sent = false;
    EmailProblem m_emailProblem = EmailProblem::none;
    // Kept as the answer, so the text follows a change of language.
    std::optional<AccountAuthResult> m_failure;
    bool m_refocus = false;

    PremiumSettingsScaffold* m_scaffold;
    AuthScreenHeader* m_header;
    QWidget* m_form;
    SettingsInfoBanner* m_errorBanner;
    AuthTextField* m_email;
    SettingsPrimaryButton* m_send;
    QWidget* m_confirmation;
    SettingsInfoBanner* m_sentBanner;
    SettingsPrimaryButton* m_signIn;
    AuthBackFooter* m_footer;
};

// Pushes the recovery screen as the page route "auth_forgot_password"; nobody waits for it.
// Opens the recovery page with the e-mail field holding `email`.
void showForgotPasswordSheet(LocalizationHost& localization, AccountAuthService& accounts,
                             const QString& email = {});

} // namespace velmo
