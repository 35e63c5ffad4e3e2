#pragma once

#include "core/models/password_operation_result.h"
#include "core/services/vpn/vpn_password_service.h"
#include "core/utils/tracked_tasks.h"
#include "ui/localized_screen.h"
#include "ui/navigation/named_page_route.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

namespace velmo {

class AuthFieldSpinner;
class AuthTextField;
class ObscuredTextField;
class PremiumSettingsScaffold;
class SecureCredentialStore;
class SettingsInfoBanner;
class SettingsOutlinedButton;
class SettingsPrimaryButton;

namespace settings_kit {
class KitText;
}

// What the shared user's password screen talks to: the process's services unless a test or
// the gallery puts others in. The password calls send no bearer.
struct SharedVpnCredentialsScreenServices {
    std::function<QCoro::Task<PasswordOperationResult>(QString current, QString password,
                                                       QString confirmation, QString username)>
        changePassword;
    std::function<QCoro::Task<PasswordOperationResult>(QString username)> forgotPassword;
    std::function<QCoro::Task<std::optional<QString>>()> storedVpnUsername;
    std::function<QCoro::Task<std::optional<QString>>()> storedEmail;
    std::function<QCoro::Task<void>(QString email, QString password, QString username)>
        saveVpnCredentials;
    InvalidateTunnelAfterCredentialChange invalidateTunnel;

    static SharedVpnCredentialsScreenServices process();
    static SharedVpnCredentialsScreenServices
    over(SecureCredentialStore& store, InvalidateTunnelAfterCredentialChange invalidateTunnel);
};

// A shared-access user's VPN password: a change with the current password, or a reset link
// by e-mail. The stored VPN user name names the profile.
class SharedVpnCredentialsPasswordScreen : public QWidget, public LocalizedScreen {
public:
    static inline const QString routeName = QStringLiteral("settings_vpn_credentials");

    SharedVpnCredentialsPasswordScreen(LocalizationHost& localization,
                                       SharedVpnCredentialsScreenServices services,
                                       QWidget* parent = nullptr);

    static PageRoute route(LocalizationHost& localization,
                           SharedVpnCredentialsScreenServices services);

    bool loadingUsername() const { return m_loadingUsername; }
    bool submitting() const { return m_submitting; }
    bool sendingLink() const { return m_sendingLink; }
    const std::optional<QString>& vpnUsername() const { return m_username; }
    std::optional<QString> errorText() const;
    std::optional<QString> successText() const;

    SettingsInfoBanner* hintBanner() const { return m_hint; }
    QWidget* usernamePanel() const { return m_usernamePanel; }
    settings_kit::KitText* usernameValue() const { return m_usernameValue; }
    SettingsInfoBanner* errorBanner() const { return m_errorBanner; }
    SettingsInfoBanner* successBanner() const { return m_successBanner; }
    ObscuredTextField* currentField() const { return m_current; }
    ObscuredTextField* newField() const { return m_new; }
    AuthTextField* confirmationField() const { return m_confirmation; }
    SettingsPrimaryButton* changeButton() const { return m_change; }
    SettingsOutlinedButton* forgotButton() const { return m_forgot; }
    PremiumSettingsScaffold* scaffold() const { return m_scaffold; }

    // What the two buttons run; each is ignored while it runs already.
    void submit();
    void forgot();
    // Settles when the user-name read and every request started so far are done.
    QCoro::Task<void> whenIdle();

protected:
    void retranslate(const AppLocalizations& l10n) override;

private:
    using Text = QString (AppLocalizations::*)() const;
    // A banner's text, kept as its parts so that it follows a change of language.
    struct Banner {
        std::optional<Text> text;
        std::optional<PasswordOperationResult> failure;
        Text fallback = nullptr;
    };

    QCoro::Task<void> readUsername();
    QCoro::Task<void> change(QString current, QString password, QString confirmation,
                             QString username);
    QCoro::Task<void> requestLink(QString username);
    bool hasUsername() const;
    // Shows the missing-user-name banner when no user name is stored.
    bool refusedWithoutUsername();
    void clearBanners();
    void render();

    SharedVpnCredentialsScreenServices m_services;
    std::optional<QString> m_username;
    bool m_loadingUsername = true;
    bool m_submitting = false;
    bool m_sendingLink = false;
    std::optional<Banner> m_error;
    std::optional<Text> m_success;
    std::optional<Text> m_currentProblem;
    std::optional<Text> m_newProblem;
    std::optional<Text> m_confirmationProblem;
    TrackedTasks m_tasks;

    PremiumSettingsScaffold* m_scaffold;
    QWidget* m_spinnerBox;
    QWidget* m_content;
    SettingsInfoBanner* m_hint;
    QWidget* m_usernamePanel;
    settings_kit::KitText* m_usernameCaption;
    settings_kit::KitText* m_usernameValue;
    SettingsInfoBanner* m_errorBanner;
    SettingsInfoBanner* m_successBanner;
    ObscuredTextField* m_current;
    ObscuredTextField* m_new;
    AuthTextField* m_confirmation;
    SettingsPrimaryButton* m_change;
    SettingsOutlinedButton* m_forgot;
    AuthFieldSpinner* m_linkSpinner;
};

} // namespace velmo
