#pragma once

#include "core/services/vpn/vpn_password_service.h"
#include "core/services/vpn/vpn_profiles_api_service.h"
#include "core/state/change_notifier.h"
#include "core/utils/tracked_tasks.h"
#include "ui/localized_screen.h"
#include "ui/navigation/named_page_route.h"
#include "ui/screens/vpn_profiles/vpn_password_settings_screen.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmo {

class AuthIconButton;
class AuthService;
class AuthStateStore;
class PremiumSettingsScaffold;
class SecureCredentialStore;
class SettingsDestructiveButton;
class SettingsInfoBanner;
class SettingsPanel;
class SettingsPrimaryButton;
class SettingsRow;
class SettingsSection;
struct VpnProfileSheetContext;
enum class VpnProfileSheetAction;
class VpnProfileSheetTextButton;

namespace settings_kit {
class KitText;
}

// The profile calls of one screen. Each call keeps its client alive until it answers.
struct VpnProfilesApiCalls {
    // None for a refusal; throws for a transport failure or an answer that is not an object.
    std::function<QCoro::Task<std::optional<VpnProfilesListResponse>>()> list;
    std::function<QCoro::Task<VpnProfileUpdateResult>(QString name, QString username, QString email,
                                                      QString password)>
        create;
    std::function<QCoro::Task<VpnProfileUpdateResult>(qint64 id, QString name,
                                                      std::optional<QString> username)>
        update;
    std::function<QCoro::Task<VpnProfileUpdateResult>(qint64 id, QString password)> setPassword;
    std::function<QCoro::Task<VpnProfileRevealResult>(qint64 id)> reveal;
    std::function<QCoro::Task<VpnProfileUpdateResult>(qint64 id)> resetPassword;
    std::function<QCoro::Task<VpnProfileUpdateResult>(qint64 id)> disconnect;
    std::function<QCoro::Task<VpnProfileUpdateResult>(qint64 id)> remove;

    static VpnProfilesApiCalls over(std::shared_ptr<VpnProfilesApiService> api);
};

// What the profiles screen talks to: the process's services unless a test or the gallery
// puts others in.
struct VpnProfilesScreenServices {
    // One set of calls per screen, over one client.
    std::function<VpnProfilesApiCalls()> makeApi;
    // The profile the local tunnel session was issued for; none without a session.
    std::function<std::optional<qint64>()> sessionProfileId;
    std::function<QCoro::Task<std::optional<QString>>()> storedVpnUsername;
    std::function<QCoro::Task<void>(QString username)> saveVpnUsernameHint;
    InvalidateTunnelAfterCredentialChange invalidateTunnel;
    // The account-signed-in flag and its changes.
    AuthStateStore* authState = nullptr;
    // For the primary profile's password screen.
    VpnPasswordScreenServices passwordScreens;

    static VpnProfilesScreenServices process();
    static VpnProfilesScreenServices over(AccountAuthService& accounts,
                                          SecureCredentialStore& store, AuthStateStore& authState,
                                          AuthService& tunnel,
                                          InvalidateTunnelAfterCredentialChange invalidateTunnel,
                                          VpnPasswordScreenServices passwordScreens);
};

// The device's side of a change the service accepted: the stored user-name hint and the
// tunnel session. It holds copies of what it needs, so it runs to its end whether the screen
// that asked for it is still shown or not.
class VpnProfileLocalFollowUps {
public:
    explicit VpnProfileLocalFollowUps(const VpnProfilesScreenServices& services);

    // Drops (and with `remintIfDisconnected` re-mints) the tunnel session when it was issued
    // for `profileId`.
    QCoro::Task<void> afterActiveProfileCredentialChange(qint64 profileId,
                                                         bool remintIfDisconnected) const;
    // Moves the stored user-name hint to the new user name when it named the old one or the
    // tunnel session belongs to the profile.
    QCoro::Task<void> syncLocalUsernameIfNeeded(QString newUsername, QString oldUsername,
                                                qint64 profileId) const;

private:
    bool isSessionProfile(qint64 profileId) const;

    std::function<std::optional<qint64>()> m_sessionProfileId;
    std::function<QCoro::Task<std::optional<QString>>()> m_storedVpnUsername;
    std::function<QCoro::Task<void>(QString)> m_saveVpnUsernameHint;
    InvalidateTunnelAfterCredentialChange m_invalidateTunnel;
};

// Delete this profile? Delete answers true, Cancel false.
class VpnProfileDeleteConfirmDialog : public QWidget, public LocalizedScreen {
public:
    explicit VpnProfileDeleteConfirmDialog(LocalizationHost& localization,
                                           QWidget* parent = nullptr);

    std::function<void(bool confirmed)> onClose;
    SettingsDestructiveButton* deleteButton() const { return m_delete; }
    VpnProfileSheetTextButton* cancelButton() const { return m_cancel; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void retranslate(const AppLocalizations& l10n) override;

private:
    void close(bool confirmed);

    settings_kit::KitText* m_title;
    settings_kit::KitText* m_body;
    SettingsDestructiveButton* m_delete;
    VpnProfileSheetTextButton* m_cancel;
};

// The account owner's device manager: the account's VPN profiles with their slots, a new
// profile, and each profile's actions. Refresh (the app-bar action or F5) reloads the list.
class VpnProfilesSettingsScreen : public QWidget, public LocalizedScreen {
public:
    static inline const QString routeName = QStringLiteral("settings_vpn_profiles");

    VpnProfilesSettingsScreen(LocalizationHost& localization, VpnProfilesScreenServices services,
                              QWidget* parent = nullptr);
    ~VpnProfilesSettingsScreen() override;

    static PageRoute route(LocalizationHost& localization, VpnProfilesScreenServices services);

    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }
    const QList<VpnProfileListItem>& profiles() const { return m_profiles; }
    bool canCreate() const { return m_canCreate; }
    bool showsSlots() const { return m_maxVpnAccounts.has_value(); }
    bool atCapacity() const { return !m_canCreate && m_maxVpnAccounts.has_value(); }
    std::optional<QString> errorText() const;
    // "<used> of <max> devices used", the listed profiles standing in for a missing count.
    QString slotsText() const;
    QString profileSubtitle(const VpnProfileListItem& profile) const;

    SettingsInfoBanner* signedOutBanner() const { return m_signedOut; }
    SettingsInfoBanner* errorBanner() const { return m_errorBanner; }
    QWidget* capacityBlock() const { return m_capacity; }
    settings_kit::KitText* slotsLine() const { return m_slots; }
    SettingsInfoBanner* atCapacityBanner() const { return m_atCap; }
    SettingsPrimaryButton* addButton() const { return m_add; }
    SettingsInfoBanner* emptyBanner() const { return m_empty; }
    SettingsSection* profilesSection() const { return m_section; }
    const std::vector<SettingsRow*>& rows() const { return m_rows; }
    AuthIconButton* refreshButton() const { return m_refresh; }
    PremiumSettingsScaffold* scaffold() const { return m_scaffold; }

    // What a choice of the actions sheet runs for `row`; settles when the action is done.
    QCoro::Task<void> runProfileAction(VpnProfileListItem row, VpnProfileSheetAction action);
    // A non-silent reload, as refresh and F5 run it.
    void refresh();
    // Settles when every load and action started so far is done (a test's gate).
    QCoro::Task<void> whenIdle();

protected:
    void retranslate(const AppLocalizations& l10n) override;

private:
    using Text = QString (AppLocalizations::*)() const;

    QCoro::Task<void> load(bool silent);
    void startAction(QCoro::Task<void> action, const QString& what);
    QCoro::Task<void> openProfileActions(VpnProfileListItem row);
    QCoro::Task<void> editName(VpnProfileListItem row);
    QCoro::Task<void> setPassword(qint64 id, QString name, QString username);
    QCoro::Task<void> revealAndShowCredentials(qint64 id, QString name, QString username,
                                               bool offerResetOnBlock);
    QCoro::Task<void> resetPasswordAndReveal(qint64 id, QString name, QString username,
                                             bool disconnectFirst);
    QCoro::Task<void> disconnect(VpnProfileListItem row);
    QCoro::Task<void> remove(VpnProfileListItem row);
    QCoro::Task<void> showCreateSheet();
    // Busy while a request runs; the screen may be gone when it answers.
    void setBusy(bool busy);
    void snack(const QString& text);
    // The mapped text of a failed call, with the action's fallback.
    template <typename Result>
    QString failureText(const Result& result, Text fallback) const;
    VpnProfileSheetContext sheets() const;
    void render();
    void renderRows();

    LocalizationHost& m_localization;
    VpnProfilesScreenServices m_services;
    VpnProfilesApiCalls m_api;
    QList<VpnProfileListItem> m_profiles;
    bool m_canCreate = false;
    std::optional<qint64> m_usedSlots;
    std::optional<qint64> m_maxVpnAccounts;
    bool m_loading = true;
    bool m_busy = false;
    std::optional<Text> m_error;
    TrackedTasks m_tasks;
    std::optional<ChangeNotifier::Id> m_authListener;

    PremiumSettingsScaffold* m_scaffold;
    AuthIconButton* m_refresh;
    SettingsInfoBanner* m_signedOut;
    QWidget* m_spinnerBox;
    SettingsInfoBanner* m_errorBanner;
    QWidget* m_content;
    QWidget* m_capacity;
    QWidget* m_slotsRow;
    settings_kit::KitText* m_slots;
    SettingsInfoBanner* m_atCap;
    SettingsPrimaryButton* m_add;
    SettingsInfoBanner* m_empty;
    SettingsSection* m_section;
    std::vector<SettingsRow*> m_rows;
};

} // namespace velmo
