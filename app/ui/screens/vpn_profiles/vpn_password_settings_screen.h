#pragma once

#include "core/models/account_models.h"
#include "core/models/password_operation_result.h"
#include "core/models/tunnel_auth_info.h"
#include "core/services/vpn/vpn_password_service.h"
#include "core/services/vpn/vpn_profiles_api_service.h"
#include "core/state/change_notifier.h"
#include "core/utils/async_utils.h"
#include "core/utils/tracked_tasks.h"
#include "ui/localized_screen.h"
#include "ui/navigation/named_page_route.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class AuthStateStore;
class AuthFieldSpinner;
class AuthIconButton;
class ObscuredTextField;
class PremiumSettingsScaffold;
class SettingsInfoBanner;
class SettingsPrimaryButton;
class SettingsRow;

namespace settings_kit {
class KitText;
}

// Which password screen variant the account's tunnel authentication calls for.
struct VpnPasswordManagementContext {
    TunnelAuthInfo tunnelAuth;
    std::optional<VpnProfileListItem> primaryProfile;

    // The owner may know a tunnel password: it is exposed, or the owner signs in to the
    // tunnel by a method other than the account session.
    bool canChangeWithCurrentPassword() const
    {
        return tunnelAuth.ownerVpnPasswordExposed ||
               (!tunnelAuth.usesSanctumSession() && tunnelAuth.ownerVpnLoginUi);
    }
    bool prefersResetOverChange() const { return !canChangeWithCurrentPassword(); }
};

// What the owner's password screens talk to: the process's services unless a test or the
// gallery puts others in. Each call runs on clients of its own, which it keeps alive.
struct VpnPasswordScreenServices {
    std::function<QCoro::Task<std::optional<AccountMeResponse>>()> fetchMe;
    std::function<QCoro::Task<std::optional<VpnProfilesListResponse>>()> listProfiles;
    std::function<QCoro::Task<VpnProfileRevealResult>(qint64 profileId)> revealPassword;
    std::function<QCoro::Task<PasswordOperationResult>()> resetPrimaryPassword;
    std::function<QCoro::Task<PasswordOperationResult>(
        QString current, QString password, QString confirmation, std::optional<qint64> profileId)>
        changePassword;
    // The account-signed-in flag and its changes.
    AuthStateStore* authState = nullptr;

    static VpnPasswordScreenServices process();
    static VpnPasswordScreenServices over(AccountAuthService& accounts,
                                          SecureCredentialStore& store, AuthStateStore& authState,
                                          InvalidateTunnelAfterCredentialChange invalidateTunnel);
};

// The owner's primary VPN profile password: a reset that generates a new password shown
// once, and a change with the current password. Without a primary profile (the load failed)
// the reset is not offered: the new password could never be shown.
class VpnPasswordSettingsScreen : public QWidget, public LocalizedScreen {
public:
    VpnPasswordSettingsScreen(LocalizationHost& localization, VpnPasswordScreenServices services,
                              QWidget* parent = nullptr);
    ~VpnPasswordSettingsScreen() override;

    // A page route without a name, as the profiles screen opens it.
    static PageRoute route(LocalizationHost& localization, VpnPasswordScreenServices services);

    bool loading() const { return m_loading; }
    bool resetting() const { return m_resetting; }
    const std::optional<VpnProfileListItem>& primaryProfile() const { return m_primary; }
    const QList<VpnProfileListItem>& profiles() const { return m_profiles; }
    const VpnPasswordManagementContext& context() const { return m_context; }
    std::optional<QString> loadErrorText() const;
    std::optional<QString> operationErrorText() const;

    SettingsInfoBanner* signedOutBanner() const { return m_signedOut; }
    SettingsInfoBanner* loadErrorBanner() const { return m_loadError; }
    SettingsInfoBanner* multipleProfilesBanner() const { return m_multipleHint; }
    SettingsInfoBanner* resetRecommendedBanner() const { return m_resetRecommended; }
    SettingsInfoBanner* operationErrorBanner() const { return m_operationError; }
    settings_kit::KitText* profileContextText() const { return m_profileContext; }
    settings_kit::KitText* primarySubtitleText() const { return m_primarySubtitle; }
    settings_kit::KitText* changeSectionTitle() const { return m_changeTitle; }
    SettingsPrimaryButton* resetButton() const { return m_reset; }
    SettingsRow* changeRow() const { return m_changeRow; }
    AuthIconButton* refreshButton() const { return m_refresh; }
    PremiumSettingsScaffold* scaffold() const { return m_scaffold; }

    // Runs the load again, as the refresh action and F5 do.
    void refresh();
    // What the reset button runs; ignored while a reset runs or without a primary profile.
    void resetPrimaryPasswordAndReveal();
    // Settles when the running load, reset or reveal is done (a test's gate).
    QCoro::Task<void> whenIdle();

protected:
    void retranslate(const AppLocalizations& l10n) override;

private:
    // The reset's error, kept as its parts so that it follows a change of language.
    struct OperationError {
        std::optional<QString> code;
        QString (AppLocalizations::*fallback)() const;
        std::optional<int> status;
        std::optional<QString> message;
    };

    QCoro::Task<void> load();
    QCoro::Task<void> reset();
    void openChangeScreen();
    void render();

    LocalizationHost& m_localization;
    VpnPasswordScreenServices m_services;
    bool m_loading = true;
    bool m_resetting = false;
    bool m_loadFailed = false;
    std::optional<OperationError> m_error;
    std::optional<VpnProfileListItem> m_primary;
    QList<VpnProfileListItem> m_profiles;
    VpnPasswordManagementContext m_context;
    TrackedTasks m_tasks;
    std::optional<ChangeNotifier::Id> m_authListener;

    PremiumSettingsScaffold* m_scaffold;
    AuthIconButton* m_refresh;
    SettingsInfoBanner* m_signedOut;
    QWidget* m_spinnerBox;
    QWidget* m_content;
    SettingsInfoBanner* m_loadError;
    QWidget* m_profilePanel;
    settings_kit::KitText* m_profileContext;
    settings_kit::KitText* m_primarySubtitle;
    SettingsInfoBanner* m_multipleHint;
    SettingsInfoBanner* m_resetRecommended;
    settings_kit::KitText* m_resetTitle;
    settings_kit::KitText* m_resetExplain;
    SettingsPrimaryButton* m_reset;
    SettingsInfoBanner* m_operationError;
    settings_kit::KitText* m_changeTitle;
    settings_kit::KitText* m_changeExplain;
    SettingsRow* m_changeRow;
};

// The change form for the primary profile's password with the current one. It closes with
// true after a successful change.
class ChangeVpnPasswordScreen : public QWidget, public LocalizedScreen {
public:
    static inline const QString routeName = QStringLiteral("settings_vpn_password");

    ChangeVpnPasswordScreen(LocalizationHost& localization, VpnPasswordScreenServices services,
                            std::optional<VpnProfileListItem> profile, QWidget* parent = nullptr);
    ~ChangeVpnPasswordScreen() override;

    // Pushes the form under its route name; true once it closed after a successful change,
    // false when it closed otherwise.
    static QCoro::Task<bool> push(LocalizationHost& localization,
                                  VpnPasswordScreenServices services,
                                  std::optional<VpnProfileListItem> profile);

    bool busy() const { return m_busy; }
    std::optional<QString> errorText() const;
    ObscuredTextField* currentField() const { return m_current; }
    ObscuredTextField* newField() const { return m_new; }
    ObscuredTextField* confirmationField() const { return m_confirmation; }
    SettingsPrimaryButton* submitButton() const { return m_submit; }
    SettingsInfoBanner* errorBanner() const { return m_errorBanner; }
    settings_kit::KitText* profileContextText() const { return m_profileContext; }
    PremiumSettingsScaffold* scaffold() const { return m_scaffold; }

    // Validates and, when the form holds, sends the change; ignored while busy.
    void submit();

protected:
    void retranslate(const AppLocalizations& l10n) override;

private:
    using Problem = QString (AppLocalizations::*)() const;

    QCoro::Task<void> send(QString current, QString password, QString confirmation);
    void render();

    VpnPasswordScreenServices m_services;
    std::optional<VpnProfileListItem> m_profile;
    bool m_busy = false;
    std::optional<PasswordOperationResult> m_failure;
    std::optional<Problem> m_currentProblem;
    std::optional<Problem> m_newProblem;
    std::optional<Problem> m_confirmationProblem;
    Completer<bool> m_closed;

    PremiumSettingsScaffold* m_scaffold;
    settings_kit::KitText* m_profileContext;
    settings_kit::KitText* m_subtitle;
    SettingsInfoBanner* m_forgotHint;
    SettingsInfoBanner* m_errorBanner;
    ObscuredTextField* m_current;
    ObscuredTextField* m_new;
    ObscuredTextField* m_confirmation;
    SettingsPrimaryButton* m_submit;
};

} // namespace velmo
