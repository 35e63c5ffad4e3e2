#pragma once

#include "core/models/account_auth_results.h"
#include "ui/localized_screen.h"
#include "ui/screens/auth/account_screen_services.h"

#include <QCoroTask>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <optional>

class QTimer;

namespace velmo {

class AppLocalizations;
class AuthBackFooter;
class AuthIconButton;
class AuthPrimaryCtaButton;
class AuthScreenHeader;
class AuthSocialSignInSection;
class AuthTextField;
class AuthFieldSpinner;
class LocalizationHost;
class PremiumSettingsScaffold;
class VpnUsernameSuggestions;

namespace settings_kit {
class KitIcon;
class KitText;
} // namespace settings_kit

// The VPN user name proposed for a full name: the first word in lower case with only a-z,
// 0-9, "_" and "-" kept; a shorter result than three characters takes the whole name's
// letters and digits instead, or gets "vpn" appended; at most 32 characters; an all-digit
// result gets an "x". None for a name without any usable character.
std::optional<QString> deriveVpnUsernameFromName(const QString& fullName);

struct SignUpTimings {
    // After the last change of the full name, the derived user name is checked.
    std::chrono::milliseconds nameDebounce{300};
    // After the last change of a typed user name, it is checked.
    std::chrono::milliseconds usernameDebounce{400};
};

// Creates a service account with a VPN user name that the screen derives from the full name,
// checks live and, when taken, replaces with the first free suggestion by itself; the user
// may take the name over. Only the newest availability check may change what is shown. The
// fields stay for the screen's whole life; a change redraws only the marker, errors and
// suggestions.
class SignUpScreen : public QWidget, public LocalizedScreen {
public:
    SignUpScreen(LocalizationHost& localization,
                 AccountScreenServices services = AccountScreenServices::process(),
                 SignUpTimings timings = {}, QWidget* parent = nullptr);

    bool busy() const { return m_busy; }
    bool usernameCustom() const { return m_usernameCustom; }
    bool usernameChecking() const { return m_usernameChecking; }
    std::optional<bool> usernameAvailable() const { return m_usernameAvailable; }
    std::optional<QString> usernameError() const;
    const QStringList& usernameSuggestions() const { return m_usernameSuggestions; }
    int usernameCheckSequence() const { return m_usernameCheckSequence; }
    // The red text above the social section, or none.
    std::optional<QString> formError() const;

    PremiumSettingsScaffold* scaffold() const { return m_scaffold; }
    AuthTextField* nameField() const { return m_name; }
    AuthTextField* emailField() const { return m_email; }
    AuthTextField* usernameField() const { return m_username; }
    AuthTextField* passwordField() const { return m_password; }
    AuthTextField* confirmationField() const { return m_confirmation; }
    AuthIconButton* customizeButton() const { return m_customize; }
    AuthFieldSpinner* checkSpinner() const { return m_spinner; }
    settings_kit::KitIcon* freeMark() const { return m_freeMark; }
    settings_kit::KitIcon* takenMark() const { return m_takenMark; }
    VpnUsernameSuggestions* suggestions() const { return m_suggestions; }
    settings_kit::KitText* formErrorLabel() const { return m_formErrorLabel; }
    AuthSocialSignInSection* socialSection() const { return m_social; }
    AuthPrimaryCtaButton* createButton() const { return m_create; }
    QTimer* nameDebounce() const { return m_nameDebounce; }
    QTimer* usernameDebounce() const { return m_usernameDebounce; }

    // Checks the user name when needed, validates and creates the account; ignored while a
    // check or the sign-up runs.
    void submit();
    // Takes over the user name from the automatic mode and focuses it.
    void customize();
    // As a tap on a suggestion chip.
    void chooseSuggestion(const QString& name);

protected:
    void retranslate(const AppLocalizations& l10n) override;

private:
    using TextOf = QString (AppLocalizations::*)() const;
    enum class UsernameProblem { none, empty, form, taken, checking };

    void nameSettled();
    QCoro::Task<void> checkAvailability();
    QCoro::Task<void> runSubmit();
    QCoro::Task<void> registerFailed(RegisterResult answer, QString username);
    void writeUsername(const QString& name);
    void resetCheckState();
    bool validate();
    UsernameProblem usernameProblem() const;
    void render();

    LocalizationHost& m_localization;
    AccountScreenServices m_services;
    bool m_busy = false;
    bool m_obscurePassword = true;
    bool m_obscureConfirmation = true;
    // The answer of a refused sign-up, or the social section's text.
    std::optional<RegisterResult> m_registerFailure;
    std::optional<QString> m_socialError;
    // Set: the name is not free; an empty text stands for the table's "taken" text.
    std::optional<QString> m_usernameError;
    QStringList m_usernameSuggestions;
    std::optional<bool> m_usernameAvailable;
    bool m_usernameChecking = false;
    bool m_usernameCustom = false;
    bool m_suppressUsernameListener = false;
    int m_usernameCheckSequence = 0;
    // The texts of the last validation, each until its field changes.
    std::optional<TextOf> m_nameProblem;
    std::optional<TextOf> m_emailProblem;
    UsernameProblem m_shownUsernameProblem = UsernameProblem::none;
    std::optional<TextOf> m_passwordProblem;
    std::optional<TextOf> m_confirmationProblem;

    QTimer* m_nameDebounce;
    QTimer* m_usernameDebounce;
    PremiumSettingsScaffold* m_scaffold;
    AuthScreenHeader* m_header;
    settings_kit::KitText* m_formErrorLabel;
    AuthSocialSignInSection* m_social;
    AuthTextField* m_name;
    AuthTextField* m_email;
    AuthTextField* m_username;
    QWidget* m_marker;
    AuthFieldSpinner* m_spinner;
    settings_kit::KitIcon* m_freeMark;
    settings_kit::KitIcon* m_takenMark;
    AuthIconButton* m_customize;
    VpnUsernameSuggestions* m_suggestions;
    AuthTextField* m_password;
    AuthIconButton* m_passwordToggle;
    AuthTextField* m_confirmation;
    AuthIconButton* m_confirmationToggle;
    AuthPrimaryCtaButton* m_create;
    AuthBackFooter* m_footer;
};

// Pushes the sign-up screen as the page route "auth_signup".
void showSignUpScreen(LocalizationHost& localization, AccountScreenServices services);

} // namespace velmo
