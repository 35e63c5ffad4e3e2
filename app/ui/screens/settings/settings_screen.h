#pragma once

#include "core/models/vpn_connection_state.h"
#include "core/services/account/user_mode_store.h"
#include "core/state/change_notifier.h"
#include "core/utils/async_utils.h"
#include "core/utils/tracked_tasks.h"
#include "ui/localized_screen.h"
#include "ui/screens/settings/settings_cache_rows.h"
#include "ui/settings_kit/settings_rows.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class AccountAuthService;
class AppSessionIdentity;
class AuthService;
class AuthStateStore;
class FrameScheduler;
class LanguageFlagBadge;
class LocaleProvider;
class PremiumSettingsScaffold;
class PrivacyConsentStore;
class SettingsSection;
class SettingsStateManager;
class SettingsStateMixin;

namespace settings_kit {
class InkSurface;
class KitText;
} // namespace settings_kit

// The running program's version name and build number ("1.0.1" and "29").
struct RunningVersion {
    QString version;
    QString buildNumber;

    // The application object's version, "name+build" or the name alone; may throw.
    static RunningVersion ofApplication();
    // The name, then "+" and the build number unless it is empty.
    QString text() const;
};

// The account questions of the settings screen.
struct SettingsAccountCalls {
    // Starts the account and the tunnel services together; a failure of either is swallowed.
    std::function<QCoro::Task<void>()> initialize;
    std::function<QCoro::Task<bool>()> hasFullAccountIdentity;
    std::function<bool()> hasFullAccountIdentitySync;
    std::function<bool()> isAuthenticated;
    // Refreshes the account's capabilities in the auth state.
    std::function<QCoro::Task<void>()> fetchMe;

    static SettingsAccountCalls over(AccountAuthService& account, AuthService& tunnel,
                                     AppSessionIdentity& identity);
};

// What the settings screen talks to: the process's services unless a test or the gallery puts
// others in.
struct SettingsScreenServices {
    SettingsStateManager* settings = nullptr;
    FrameScheduler* frames = nullptr;
    // Without one the language row shows the table's language and changes nothing.
    LocaleProvider* locale = nullptr;
    SettingsAccountCalls account;
    AuthStateStore* authState = nullptr;
    // The user mode held in memory, read at every build.
    std::function<std::optional<UserMode>()> userMode;
    PrivacyConsentStore* consent = nullptr;
    std::function<QCoro::Task<bool>()> adguardDnsEnabled;
    std::function<void(bool enabled)> setAdguardDnsEnabled;
    std::function<VpnConnectionState()> connectionState;
    std::function<RunningVersion()> runningVersion;
    CacheClearing cache;

    static SettingsScreenServices process();
};

// An advertising slot that never shows an advertisement on this platform.
class SettingsAdBanner : public QWidget {
public:
    explicit SettingsAdBanner(QWidget* parent = nullptr);
    ~SettingsAdBanner() override;

    bool isLoaded() const { return m_loaded; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void loadAd();

    std::shared_ptr<void> m_ad;
    bool m_loaded = false;
};

// The settings hub: help, connection, performance and cache, language, privacy, the account's
// screens, the version, and sign-in or sign-out.
class SettingsScreen : public QWidget, public LocalizedScreen {
public:
    static constexpr char routeName[] = "settings";
    static constexpr char adguardDnsTitle[] = "AdGuard DNS";

    SettingsScreen(LocalizationHost& localization, SettingsScreenServices services,
                   QWidget* parent = nullptr);
    ~SettingsScreen() override;

    bool versionLoaded() const { return m_versionLoaded; }
    QString versionText() const;
    bool fullAccountIdentity() const { return m_fullAccountIdentity; }
    bool allowFileLogs() const { return m_allowFileLogs; }
    bool allowAnalytics() const { return m_allowAnalytics; }
    bool adguardDnsEnabled() const { return m_adguardDnsEnabled; }
    bool adguardDnsLoaded() const { return m_adguardDnsLoaded; }

    // Derived at each use, as the rows are.
    bool signedInAccountShown() const;
    bool vpnProfileManagementShown() const;
    bool sharedUser() const;
    bool accountSectionShown() const;

    settings_kit::InkSurface* helpCard() const { return m_helpCard; }
    SettingsRow* vpnStatusRow() const { return m_vpnStatus; }
    // Null while not shown; so are the account rows and the About rows.
    SettingsToggleRow* adguardDnsRow() const { return m_adguardDns; }
    SettingsToggleRow* backgroundOptimizationRow() const { return m_backgroundOptimization; }
    SettingsToggleRow* smartCacheRow() const { return m_smartCache; }
    SettingsRow* cacheManagementRow() const { return m_cacheManagement; }
    QWidget* cacheRefreshButton() const { return m_cacheRefresh; }
    SettingsRow* clearAllCacheRow() const { return m_clearAllCache; }
    SettingsRow* languageRow() const { return m_language; }
    SettingsToggleRow* fileLogsRow() const { return m_fileLogs; }
    SettingsToggleRow* analyticsRow() const { return m_analytics; }
    SettingsSection* accountSection() const { return m_accountSection; }
    SettingsRow* vpnProfilesRow() const { return m_vpnProfiles; }
    SettingsRow* vpnCredentialsRow() const { return m_vpnCredentials; }
    SettingsRow* referralsRow() const { return m_referrals; }
    SettingsSection* aboutSection() const { return m_aboutSection; }
    SettingsRow* versionRow() const { return m_version; }
    SettingsRow* logoutRow() const { return m_logout; }
    SettingsRow* loginRow() const { return m_login; }
    SettingsAdBanner* adBanner() const { return m_adBanner; }
    PremiumSettingsScaffold* scaffold() const { return m_scaffold; }

    // Runs the account reload, or folds into the one running: settles once a reload that
    // started after this call has ended.
    QCoro::Task<void> reloadAccount();
    // Settles when every load and change started so far is done (a test's gate).
    QCoro::Task<void> whenIdle();

    // What the rows run.
    void openLanguageDialog();
    void openCacheDetails();
    QCoro::Task<void> clearAllCacheAndTell();
    QCoro::Task<void> changeAdguardDns(bool enabled);
    QCoro::Task<void> changeFileLogs(bool enabled);
    QCoro::Task<void> changeAnalytics(bool enabled);
    QCoro::Task<void> openLoginScreen();

protected:
    void retranslate(const AppLocalizations& l10n) override;

private:
    struct AccountReloads;

    void start();
    QCoro::Task<void> loadVersion();
    QCoro::Task<void> loadPrivacy();
    QCoro::Task<void> loadAdguardDns();
    QCoro::Task<void> runAccountReloads();
    QCoro::Task<void> loadAccountAuth();
    QCoro::Task<void> changeLanguage(QString code);
    QCoro::Task<void> changePrivacy(bool enabled, bool fileLogs);
    void onAuthStateChanged();
    void push(const QString& route);
    void showSnack(const QString& message, bool error = false);
    QString currentLanguageCode() const;
    void render();

    LocalizationHost& m_localization;
    SettingsScreenServices m_services;
    std::unique_ptr<SettingsStateMixin> m_settings;
    TrackedTasks m_tasks;
    std::shared_ptr<AccountReloads> m_reloads;

    QString m_appVersion;
    QString m_buildNumber;
    bool m_versionLoaded = false;
    bool m_fullAccountIdentity = false;
    bool m_allowFileLogs = true;
    bool m_allowAnalytics = true;
    bool m_adguardDnsEnabled = false;
    bool m_adguardDnsLoaded = false;
    // What the last notification of the auth state carried that a reload depends on.
    std::pair<bool, bool> m_authSeen{false, false};
    std::optional<ChangeNotifier::Id> m_authListener;
    std::optional<ChangeNotifier::Id> m_localeListener;

    PremiumSettingsScaffold* m_scaffold;
    settings_kit::InkSurface* m_helpCard;
    settings_kit::KitText* m_helpTitle;
    settings_kit::KitText* m_helpSubtitle;
    SettingsSection* m_connectionSection;
    SettingsRow* m_vpnStatus;
    QPointer<SettingsToggleRow> m_adguardDns;
    SettingsSection* m_performanceSection;
    SettingsToggleRow* m_backgroundOptimization;
    SettingsToggleRow* m_smartCache;
    SettingsRow* m_cacheManagement;
    QWidget* m_cacheRefresh;
    SettingsRow* m_clearAllCache;
    SettingsSection* m_appearanceSection;
    SettingsRow* m_language;
    QPointer<LanguageFlagBadge> m_languageBadge;
    SettingsSection* m_privacySection;
    SettingsToggleRow* m_fileLogs;
    SettingsToggleRow* m_analytics;
    SettingsSection* m_accountSection;
    QPointer<SettingsRow> m_vpnProfiles;
    QPointer<SettingsRow> m_vpnCredentials;
    QPointer<SettingsRow> m_referrals;
    SettingsSection* m_aboutSection;
    QPointer<SettingsRow> m_version;
    QPointer<SettingsRow> m_logout;
    QPointer<SettingsRow> m_login;
    SettingsAdBanner* m_adBanner;
};

} // namespace velmo
