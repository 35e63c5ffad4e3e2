#pragma once

#include "core/models/account_auth_results.h"
#include "ui/localized_screen.h"
#include "ui/screens/auth/account_screen_services.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

namespace velmo {

class AppLocalizations;
class AuthFormFieldsPanel;
class AuthIconButton;
class AuthPrimaryCtaButton;
class AuthScreenFormIntro;
class AuthSecondaryButton;
class AuthSocialSignInSection;
class AuthStorySplitScaffold;
class AuthTextButton;
class AuthTextField;
class LocalizationHost;

namespace settings_kit {
class KitText;
} // namespace settings_kit

// The one sign-in screen: e-mail and password (or the social section), then the owner's
// tunnel session and the home screen; from here also recovery, sign-up and the verification
// e-mail. Its widgets stay for its whole life: a state change redraws only what it touches,
// so the typed text, focus and caret survive.
class UnifiedLoginScreen : public QWidget, public LocalizedScreen {
public:
    explicit UnifiedLoginScreen(LocalizationHost& localization,
                                AccountScreenServices services = AccountScreenServices::process(),
                                QWidget* parent = nullptr);

    bool busy() const { return m_busy; }
    bool identifierFormatInvalid() const { return m_identifierFormatInvalid; }
    bool credentialsRejected() const { return m_credentialsRejected; }
    bool showResendVerification() const { return m_showResendVerification; }
    bool showEmailInstead() const { return m_showEmailInstead; }
    // The red text above the social section, or none.
    std::optional<QString> errorText() const;

    AuthStorySplitScaffold* scaffold() const { return m_scaffold; }
    AuthTextField* identifierField() const { return m_identifier; }
    settings_kit::KitText* identifierHint() const { return m_identifierHint; }
    AuthTextField* passwordField() const { return m_password; }
    AuthIconButton* passwordToggle() const { return m_passwordToggle; }
    settings_kit::KitText* errorLabel() const { return m_errorLabel; }
    AuthSecondaryButton* emailInsteadButton() const { return m_emailInstead; }
    AuthSocialSignInSection* socialSection() const { return m_social; }
    AuthPrimaryCtaButton* signInButton() const { return m_signIn; }
    AuthTextButton* resendButton() const { return m_resend; }
    AuthTextButton* forgotPasswordButton() const { return m_forgot; }
    AuthSecondaryButton* signUpButton() const { return m_signUp; }

    // Validates and, when the form passes, signs in; ignored while busy.
    void submit();

    // A message from the road that led here (a sign-out that could not stop the tunnel),
    // shown in the error's place until a sign-in starts; made from the texts in force, so it
    // follows a change of language.
    void showNotice(std::function<QString(const AppLocalizations&)> notice);

    // Whether the identifier reads as an e-mail address: "@" and "." in it and at least five
    // characters, spaces around it not counted.
    static bool identifierLooksValid(const QString& identifier);

protected:
    void retranslate(const AppLocalizations& l10n) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using TextOf = QString (AppLocalizations::*)() const;

    QCoro::Task<void> signIn(QString identifier, QString password);
    QCoro::Task<void> resendVerification();
    QCoro::Task<void> openSignUp();
    QCoro::Task<void> prefill();
    void useEmailInstead();
    void fieldEdited();
    void identifierLostFocus();
    void socialBusy(bool busy);
    void render();

    LocalizationHost& m_localization;
    AccountScreenServices m_services;
    bool m_busy = false;
    bool m_obscurePassword = true;
    bool m_identifierFormatInvalid = false;
    bool m_credentialsRejected = false;
    bool m_showResendVerification = false;
    bool m_showEmailInstead = false;
    // Kept as the answer, so the text follows a change of language.
    std::optional<AccountAuthResult> m_failure;
    std::optional<QString> m_socialError;
    std::function<QString(const AppLocalizations&)> m_notice;
    std::optional<TextOf> m_identifierProblem;
    std::optional<TextOf> m_passwordProblem;

    AuthStorySplitScaffold* m_scaffold;
    AuthScreenFormIntro* m_intro;
    QWidget* m_errorBlock;
    settings_kit::KitText* m_errorLabel;
    AuthSecondaryButton* m_emailInstead;
    AuthSocialSignInSection* m_social;
    AuthTextField* m_identifier;
    settings_kit::KitText* m_identifierHint;
    AuthTextField* m_password;
    AuthIconButton* m_passwordToggle;
    AuthPrimaryCtaButton* m_signIn;
    AuthTextButton* m_resend;
    AuthTextButton* m_forgot;
    AuthSecondaryButton* m_signUp;
};

} // namespace velmo
