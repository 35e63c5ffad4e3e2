/*
 * Builds the settings screen and keeps it current: a help card, six sections of rows (connection,
 * performance, appearance, privacy, account, about) and an empty ad slot. Services arrive as a
 * SettingsScreenServices bundle that process() fills from the app's singletons, and every action
 * runs as a coroutine on m_tasks. Changes flow one way: the settings state mixin, the auth and
 * locale listeners and the load tasks set fields and call render(). render() reapplies every row
 * in place and adds or drops the conditional ones through ensure(). The constructor calls start()
 * last, once every widget exists.
 */
#include "ui/screens/settings/settings_screen.h"

#include "ui/frame/ui_haptics.h"
#include "ui/home/main_screen_tap_dialogs.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/root_navigator.h"
#include "ui/navigation/snack_host.h"
#include "ui/root/app_context.h"
#include "ui/screens/settings/settings_sign_out.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/premium_settings_scaffold.h"
#include "ui/settings_kit/settings_rows.h"
#include "ui/settings_kit/settings_sections.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/widgets/clear_scroll_area.h"
#include "ui/widgets/language_flag_badge.h"
#include "ui/widgets/svg_picture.h"

#include "core/error_handling/error_catalog.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/app_service_registry.h"
#include "core/services/auth/app_session_identity.h"
#include "core/services/auth/auth_service.h"
#include "core/services/auth/auth_state_store.h"
#include "core/services/catalog/standardized_config_cache_service.h"
#include "core/services/locale/locale_provider.h"
#include "core/services/privacy/privacy_consent_store.h"
#include "core/services/settings/settings_state_manager.h"
#include "core/services/vpn/catalog_feedback_api_service.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/state/frame_scheduler.h"
#include "core/utils/language_flag.h"
#include "core/utils/logging/app_logger.h"
#include "l10n/app_localizations.h"
#include "platform/preferences_store.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmo {

using settings_kit::column;
using settings_kit::InkSurface;
using settings_kit::KitIcon;
using settings_kit::KitText;
using T = PremiumUiTokens;

namespace {

const QString kCategory = QStringLiteral("settings");

// For example "speed" gives ":/assets/icons/settings/speed.svg".
UiIcon hubIcon(const char* name)
{
    return UiIcon(QStringLiteral(":/assets/icons/settings/%1.svg").arg(QLatin1String(name)));
}

// Gives the names written to the start-up log; a value outside the switch gives an empty string.
QString stateName(SettingsState state)
{
    switch (state) {
    case SettingsState::initial:
        return QStringLiteral("SettingsState.initial");
    case SettingsState::loading:
        return QStringLiteral("SettingsState.loading");
    case SettingsState::loaded:
        return QStringLiteral("SettingsState.loaded");
    case SettingsState::error:
        return QStringLiteral("SettingsState.error");
    case SettingsState::refreshing:
        return QStringLiteral("SettingsState.refreshing");
    case SettingsState::updating:
        return QStringLiteral("SettingsState.updating");
    }
    return {};
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Used by initialize so that one service failing to start does not stop the other or the rest of
// the account load.
QCoro::Task<void> quietly(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // A service that cannot start leaves the identity questions to answer "no".
    }
}

// The haptic of a toggle (or of a selection), then the step; the step outlives the screen.
QCoro::Task<void> hapticThen(bool toggle, std::function<QCoro::Task<void>()> step)
{
    if (toggle)
        co_await UiHaptics::toggle();
    else
        co_await UiHaptics::selection();
    // The step is built only after the haptic finishes, so it runs against the manager it
    // captured, not against the screen.
    co_await step();
}

// A row made when it is first shown; a section drops (and deletes) the rows it no longer holds.
template <typename Row, typename Make>
Row* ensure(QPointer<Row>& row, bool shown, Make make)
{
    if (!shown) {
        // The section deletes it later; from now on it counts as gone.
        row.clear();
        return nullptr;
    }
    // Made at most once per pointer lifetime. A row the section has deleted reads as null, so it
    // is made again the next time it is shown.
    if (!row)
        row = make();
    return row;
}

// One entry of the language dialog: flag, name and a check mark on the current language.
class LanguageChoice : public InkSurface {
public:
    // Bold weight and a check mark single out the current language; the dialog sets the tap action
    // afterwards.
    LanguageChoice(const SupportedLanguage& language, bool current) : InkSurface(nullptr, 10)
    {
        setObjectName(QStringLiteral("languageChoice_") + language.code);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 10, 8, 10);
        row->setSpacing(12);
        auto* flagPicture =
            new SvgPicture(QStringLiteral(":/") + LanguageFlag::assetPath(language.code), 32);
        // A fixed 32×24 box gives every flag the same footprint whatever the shape of its SVG.
        flagPicture->setFixedSize(32, 24);
        row->addWidget(flagPicture, 0, Qt::AlignVCenter);
        auto* name = new KitText;
        name->setStyle(TextStyle(T::primaryText, 15, current ? 700 : 400));
        name->setText(language.name);
        row->addWidget(name, 1, Qt::AlignVCenter);
        if (current) {
            auto* check = new KitIcon(settings_kit::icon("check.svg"), 20, T::yellowAccent);
            check->setObjectName(QStringLiteral("currentLanguageCheck"));
            row->addWidget(check, 0, Qt::AlignVCenter);
        }
    }
};

// The round refresh control at the end of the cache management row.
class CacheRefreshButton : public InkSurface {
public:
    // Radius 18 on a 36×36 surface makes it a circle.
    explicit CacheRefreshButton(std::function<void()> onTap) : InkSurface(nullptr, 18)
    {
        setObjectName(QStringLiteral("cacheRefreshButton"));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(36, 36);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->addWidget(new KitIcon(settings_kit::icon("refresh.svg"), 20, T::secondaryText));
        setOnTap(std::move(onTap));
    }
};

} // namespace

// Splits at the first plus, so "1.0.1+29" gives version "1.0.1" and build "29"; with no plus the
// build is empty.
RunningVersion RunningVersion::ofApplication()
{
    const QString full = QCoreApplication::applicationVersion();
    const qsizetype plus = full.indexOf(u'+');
    if (plus < 0)
        return {full, {}};
    return {full.left(plus), full.mid(plus + 1)};
}

QString RunningVersion::text() const
{
    // Joins the parts the way ofApplication split them, and an empty build gives the version
    // alone.
    return buildNumber.isEmpty() ? version : version + u'+' + buildNumber;
}

SettingsAccountCalls SettingsAccountCalls::over(AccountAuthService& account, AuthService& tunnel,
                                                AppSessionIdentity& identity)
{
    SettingsAccountCalls calls;
    calls.initialize = [&account, &tunnel]() -> QCoro::Task<void> {
        // Both start before either is awaited, so they run together.
        auto accountStart = quietly(account.initialize());
        auto tunnelStart = quietly(tunnel.initialize());
        co_await std::move(accountStart);
        co_await std::move(tunnelStart);
    };
    // Each call holds a reference to its service, so the services must outlive every copy of the
    // bundle.
    calls.hasFullAccountIdentity = [&identity] { return identity.hasFullAccountIdentity(); };
    calls.hasFullAccountIdentitySync = [&identity] {
        return identity.hasFullAccountIdentitySync();
    };
    calls.isAuthenticated = [&account] { return account.isAuthenticated(); };
    calls.fetchMe = [&account]() -> QCoro::Task<void> { co_await account.fetchMe(); };
    return calls;
}

SettingsScreenServices SettingsScreenServices::process()
{
    SettingsScreenServices services;
    services.settings = &SettingsStateManager::instance();
    services.frames = &FrameScheduler::instance();
    AppContext* context = AppContext::current();
    // Without an app context there is no locale provider, and the screen then uses the
    // localization's own language code.
    services.locale = context ? &context->localeProvider() : nullptr;
    services.account = SettingsAccountCalls::over(
        AccountAuthService::instance(), AuthService::instance(), AppSessionIdentity::instance());
    services.authState = &AuthStateStore::instance();
    services.userMode = [] { return UserModeStore::cachedMode(); };
    services.consent = &PrivacyConsentStore::instance();
    services.adguardDnsEnabled = [] { return AdguardDnsSettings::isEnabled(); };
    services.setAdguardDnsEnabled = [](bool enabled) { AdguardDnsSettings::setEnabled(enabled); };
    services.connectionState = [] {
        AppContext* current = AppContext::current();
        // Looks up the current context at each call, not once, and reports disconnected when there
        // is none.
        return current ? current->vpnService().connectionState() : VpnConnectionState::disconnected;
    };
    services.runningVersion = [] { return RunningVersion::ofApplication(); };
    services.cache.preferences = [] { return PreferencesStore::shared(); };
    // The cache service's result is discarded, so callers see failure only through an exception.
    services.cache.clearProfileCache = []() -> QCoro::Task<void> {
        auto& cache = AppServiceRegistry::instance().getService<StandardizedConfigCacheService>();
        const auto cleared = co_await cache.clearCache();
        Q_UNUSED(cleared);
    };
    return services;
}

SettingsAdBanner::SettingsAdBanner(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsAdBanner"));
    // Zero height, so the empty slot takes no room in the list.
    setFixedHeight(0);
    loadAd();
}

SettingsAdBanner::~SettingsAdBanner()
{
    m_ad.reset();
}

void SettingsAdBanner::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Every reparent runs loadAd again.
    if (event->type() == QEvent::ParentChange)
        loadAd();
}

void SettingsAdBanner::loadAd()
{
    // No advertising on this platform: the slot stays empty and takes no room.
}

// Shared state of the account-reload queue. `running` is set while runAccountReloads loops and
// `again` when a call arrives meanwhile; `current` completes when the pass in flight ends, and
// `next` completes when the pass serving the waiting calls ends. It is held by shared_ptr so the
// loop can finish its bookkeeping after the screen is gone.
struct SettingsScreen::AccountReloads {
    bool running = false;
    bool again = false;
    Completer<void> current;
    Completer<void> next;
};

SettingsScreen::SettingsScreen(LocalizationHost& localization, SettingsScreenServices services,
                               QWidget* parent)
    : QWidget(parent), m_localization(localization), m_services(std::move(services)),
      m_reloads(std::make_shared<AccountReloads>())
{
    setObjectName(QStringLiteral("settingsScreen"));
    // A missing manager or frame scheduler falls back to the singleton, since start() dereferences
    // both.
    if (!m_services.settings)
        m_services.settings = &SettingsStateManager::instance();
    if (!m_services.frames)
        m_services.frames = &FrameScheduler::instance();

    m_helpCard = new InkSurface(nullptr, SettingsPanel::radius);
    m_helpCard->setObjectName(QStringLiteral("settingsHelpCard"));
    m_helpCard->setCursor(Qt::PointingHandCursor);
    // The route is the same name that FaqScreen::route holds.
    m_helpCard->setOnTap([this] { push(QStringLiteral("settings_faq")); });
    m_helpTitle = new KitText;
    m_helpTitle->setStyle(TextStyle(T::textPrimary(this), 16, 700));
    m_helpSubtitle = new KitText;
    m_helpSubtitle->setStyle(T::rowSubtitle(this));
    auto* helpRow = new QHBoxLayout(m_helpCard);
    helpRow->setContentsMargins(16, 14, 16, 14);
    helpRow->setSpacing(14);
    helpRow->addWidget(new SvgPicture(QStringLiteral(":/assets/onboarding/mascot/wink.svg"), 56), 0,
                       Qt::AlignVCenter);
    auto* helpTexts = new QVBoxLayout;
    helpTexts->setSpacing(4);
    helpTexts->addWidget(m_helpTitle);
    helpTexts->addWidget(m_helpSubtitle);
    helpRow->addLayout(helpTexts, 1);
    auto* helpChevron =
        new KitIcon(settings_kit::icon("chevron_right.svg"), 20, T::textSecondary(this));
    // The chevron points the other way in right-to-left layouts.
    helpChevron->setMirroredInRtl(true);
    helpRow->addWidget(helpChevron, 0, Qt::AlignVCenter);

    const auto tapRow = [](const char* name) {
        // Rows are made empty here; render() gives them their texts, values and actions.
        auto* row = new SettingsRow({});
        row->setObjectName(QString::fromLatin1(name));
        return row;
    };
    const auto toggleRow = [&localization](const char* name) {
        auto* row = new SettingsToggleRow({}, localization);
        row->setObjectName(QString::fromLatin1(name));
        return row;
    };
    m_vpnStatus = tapRow("settingsVpnStatusRow");
    m_backgroundOptimization = toggleRow("settingsBackgroundOptimizationRow");
    m_smartCache = toggleRow("settingsSmartCacheRow");
    m_cacheManagement = tapRow("settingsCacheManagementRow");
    // The manager is captured at tap time, so the refresh carries on if the screen closes.
    m_cacheRefresh = new CacheRefreshButton([this] {
        SettingsStateManager* manager = m_services.settings;
        m_tasks.start(hapticThen(false, [manager] { return manager->refreshCacheStats(); }),
                      QStringLiteral("settings cache refresh"));
    });
    m_clearAllCache = tapRow("settingsClearAllCacheRow");
    m_language = tapRow("settingsLanguageRow");
    m_fileLogs = toggleRow("settingsFileLogsRow");
    m_analytics = toggleRow("settingsAnalyticsRow");

    const auto section = [](const char* name) {
        auto* made = new SettingsSection({});
        made->setObjectName(QString::fromLatin1(name));
        return made;
    };
    m_connectionSection = section("settingsConnectionSection");
    m_performanceSection = section("settingsPerformanceSection");
    m_appearanceSection = section("settingsAppearanceSection");
    m_privacySection = section("settingsPrivacySection");
    m_accountSection = section("settingsAccountSection");
    m_aboutSection = section("settingsAboutSection");
    m_adBanner = new SettingsAdBanner;

    auto* content = new QWidget;
    auto* list = column(content, 14, QMargins(24, 8, 24, 16));
    list->addWidget(new SettingsPanel({m_helpCard, QMargins()}));
    // The order here is the on-screen order. Every section is added, and render() later hides the
    // account section when none of its rows apply.
    for (QWidget* block : std::initializer_list<QWidget*>{
             m_connectionSection, m_performanceSection, m_appearanceSection, m_privacySection,
             m_accountSection, m_aboutSection, m_adBanner})
        list->addWidget(block);
    list->addStretch(1);

    m_scaffold = new PremiumSettingsScaffold(
        {.body = clearScrollArea(content), .showBack = true, .safeAreaBottom = true}, localization);
    column(this, 0)->addWidget(m_scaffold);
    bindLocalization(*this, localization);
    // Runs last because start() calls render(), which uses every widget made above.
    start();
}

SettingsScreen::~SettingsScreen()
{
    // The listeners are removed before the mixin is disposed, so neither can call render() on a
    // screen being destroyed.
    if (m_authListener && m_services.authState)
        m_services.authState->removeListener(*m_authListener);
    if (m_localeListener && m_services.locale)
        m_services.locale->removeListener(*m_localeListener);
    if (m_settings)
        m_settings->dispose();
}

void SettingsScreen::start()
{
    // render() returns at once until this exists, so a listener or task firing earlier changes
    // nothing on screen.
    m_settings = std::make_unique<SettingsStateMixin>([this] { render(); }, *m_services.settings,
                                                      *m_services.frames);
    const SettingsStateData& state = m_settings->settingsState();
    AppLogger::info(QStringLiteral("Initial settings state: ") + stateName(state.state), kCategory);
    AppLogger::info(QStringLiteral("Background optimization: ") +
                        flag(state.backgroundOptimization),
                    kCategory);
    AppLogger::info(QStringLiteral("Smart cache enabled: ") + flag(state.smartCacheEnabled),
                    kCategory);
    AppLogger::info(QStringLiteral("Cache stats available: ") + flag(state.cacheStats.has_value()),
                    kCategory);

    // Recorded before the listener is added, so the first notice reloads the account only if the
    // sign-in or profile-management flag really changed.
    if (m_services.authState)
        m_authSeen = {m_services.authState->isAccountSignedIn(),
                      m_services.authState->manageVpnProfiles()};
    // The four loads run concurrently on m_tasks, and each calls render() when it finishes.
    m_tasks.start(loadVersion(), QStringLiteral("settings version load"));
    m_tasks.start(loadPrivacy(), QStringLiteral("settings privacy load"));
    m_tasks.start(reloadAccount(), QStringLiteral("settings account reload"));
    m_tasks.start(loadAdguardDns(), QStringLiteral("settings AdGuard DNS load"));
    if (m_services.authState)
        m_authListener = m_services.authState->addListener([this] { onAuthStateChanged(); });
    if (m_services.locale)
        m_localeListener = m_services.locale->addListener([this] { render(); });
    // The first render uses defaults, so the version and AdGuard rows stay out until their loads
    // finish.
    render();
}

QCoro::Task<void> SettingsScreen::whenIdle()
{
    return m_tasks.whenIdle();
}

QString SettingsScreen::versionText() const
{
    return RunningVersion{m_appVersion, m_buildNumber}.text();
}

bool SettingsScreen::signedInAccountShown() const
{
    const auto& sync = m_services.account.hasFullAccountIdentitySync;
    // Either the synchronous check or the last result from loadAccountAuth shows the account as
    // signed in.
    return (sync && sync()) || m_fullAccountIdentity;
}

bool SettingsScreen::vpnProfileManagementShown() const
{
    const AuthStateStore* state = m_services.authState;
    // Needs a signed-in account that manages VPN profiles and is not in shared mode.
    return state && state->isAccountSignedIn() && state->manageVpnProfiles() && !sharedUser();
}

bool SettingsScreen::sharedUser() const
{
    return m_services.userMode && m_services.userMode() == UserMode::shared;
}

bool SettingsScreen::accountSectionShown() const
{
    const auto& sync = m_services.account.hasFullAccountIdentitySync;
    // The section shows when any of its three rows could apply: referrals through the synchronous
    // identity check, VPN profiles, or VPN credentials for a shared user.
    return (sync && sync()) || vpnProfileManagementShown() || sharedUser();
}

QCoro::Task<void> SettingsScreen::loadVersion()
{
    QPointer<SettingsScreen> self(this);
    RunningVersion version;
    try {
        // A throwing version source shows the localized "unknown" for both parts and still marks
        // the version as loaded.
        version = m_services.runningVersion ? m_services.runningVersion()
                                            : RunningVersion::ofApplication();
    } catch (...) {
        version = {l10n().unknown(), l10n().unknown()};
    }
    if (!self)
        co_return;
    m_appVersion = version.version;
    m_buildNumber = version.buildNumber;
    m_versionLoaded = true;
    render();
}

QCoro::Task<void> SettingsScreen::loadPrivacy()
{
    PrivacyConsentStore* consent = m_services.consent;
    if (!consent)
        co_return;
    try {
        m_allowFileLogs = consent->allowFileLogs();
        m_allowAnalytics = consent->allowAnalytics();
    } catch (...) {
        // Both toggles keep their on position.
    }
    render();
}

QCoro::Task<void> SettingsScreen::loadAdguardDns()
{
    QPointer<SettingsScreen> self(this);
    const auto read = m_services.adguardDnsEnabled;
    std::optional<bool> enabled;
    try {
        if (read)
            enabled = co_await read();
    } catch (...) {
        // Shown switched off.
    }
    if (!self)
        co_return;
    // A missing reader and a failed read both show the switch off, but the state is still marked
    // loaded so the row appears.
    m_adguardDnsEnabled = enabled.value_or(false);
    m_adguardDnsLoaded = true;
    render();
}

void SettingsScreen::onAuthStateChanged()
{
    render();
    // Only a change of what the reload depends on runs it: the reload writes this store
    // itself, and following every notice would chase its own writes.
    const std::pair<bool, bool> seen{m_services.authState->isAccountSignedIn(),
                                     m_services.authState->manageVpnProfiles()};
    // The pair compares both flags at once; a notice that changes neither of them only re-renders.
    if (seen == m_authSeen)
        return;
    m_authSeen = seen;
    m_tasks.start(reloadAccount(), QStringLiteral("settings account reload"));
}

// Coalesces calls. The first call starts the loop and waits on `current`. Any call made while it
// runs sets `again` and waits on `next`, so three calls during one pass cost one extra pass, not
// three. Every caller resumes after a pass that began after its call.
QCoro::Task<void> SettingsScreen::reloadAccount()
{
    const std::shared_ptr<AccountReloads> reloads = m_reloads;
    Completer<void> done;
    if (reloads->running) {
        // Folded into one rerun after the reload in flight.
        reloads->again = true;
        done = reloads->next;
    } else {
        reloads->running = true;
        // A fresh completer for the pass about to start.
        reloads->current = Completer<void>();
        done = reloads->current;
        m_tasks.start(runAccountReloads(), QStringLiteral("settings account reload"));
    }
    co_await done.wait();
}

QCoro::Task<void> SettingsScreen::runAccountReloads()
{
    const std::shared_ptr<AccountReloads> reloads = m_reloads;
    QPointer<SettingsScreen> self(this);
    for (;;) {
        // Once the screen is gone no load runs, but the loop still completes every waiter.
        if (self)
            co_await loadAccountAuth();
        Completer<void> finished = reloads->current;
        // A deleted screen ends the loop even with calls pending; those waiters are released
        // through `dropped`.
        const bool again = reloads->again && self;
        Completer<void> dropped;
        if (again) {
            // The pending calls' completer becomes this pass's, and a fresh `next` is set below
            // for calls that come later.
            reloads->current = reloads->next;
        } else {
            reloads->running = false;
            dropped = reloads->next;
        }
        reloads->again = false;
        reloads->next = Completer<void>();
        // Waiters resume inside `complete`; the bookkeeping is done by then.
        finished.complete();
        if (!again) {
            dropped.complete();
            co_return;
        }
    }
}

QCoro::Task<void> SettingsScreen::loadAccountAuth()
{
    QPointer<SettingsScreen> self(this);
    // Copies: the screen may go while they run.
    const SettingsAccountCalls calls = m_services.account;
    if (calls.initialize)
        co_await calls.initialize();
    // Stays false when the check is missing or throws, so the account then shows as signed out
    // unless the synchronous check says otherwise.
    bool full = false;
    try {
        if (calls.hasFullAccountIdentity)
            full = co_await calls.hasFullAccountIdentity();
    } catch (...) {
        AppLogger::warning(QStringLiteral("Account identity check failed"), kCategory);
    }
    // The profile is fetched only for an authenticated account. A failure is logged and leaves
    // `full` as the identity check set it.
    if (calls.isAuthenticated && calls.isAuthenticated() && calls.fetchMe) {
        try {
            co_await calls.fetchMe();
        } catch (...) {
            AppLogger::warning(QStringLiteral("Account refresh failed"), kCategory);
        }
    }
    if (!self)
        co_return;
    // Written only after every await, once the screen is known to still exist.
    m_fullAccountIdentity = full;
    render();
}

void SettingsScreen::push(const QString& route)
{
    if (RootNavigator* navigator = RootNavigator::current())
        navigator->pushNamed(route);
}

void SettingsScreen::showSnack(const QString& message, bool error)
{
    if (SnackHost* snacks = SnackHost::current())
        snacks->showSnackBar({.message = message, .error = error});
}

QCoro::Task<void> SettingsScreen::openLoginScreen()
{
    QPointer<SettingsScreen> self(this);
    // Any snack on screen is cleared before the login page opens.
    if (SnackHost* snacks = SnackHost::current())
        snacks->clearSnackBars();
    RootNavigator* navigator = RootNavigator::current();
    // If there is no navigator or the push fails, nothing waits and no reload runs.
    if (!navigator || !navigator->pushNamed(QStringLiteral("auth_login")))
        co_return;
    QPointer<QWidget> page = navigator->page(QStringLiteral("auth_login"));
    if (page) {
        // Closed once it leaves the stack; its deletion comes later.
        Completer<void> closed;
        // Either signal completes `closed`: deletion of the page, or its removal from the
        // navigator's stack while it still exists, which comes earlier.
        QObject::connect(page, &QObject::destroyed, [closed]() mutable { closed.complete(); });
        QObject::connect(navigator, &QStackedWidget::widgetRemoved, page,
                         [closed, navigator, page]() mutable {
                             if (page && navigator->indexOf(page) < 0)
                                 closed.complete();
                         });
        co_await closed.wait();
    }
    if (!self)
        co_return;
    // Reloads once the login page has gone, whatever happened on it, so the rows reflect a new
    // sign-in.
    co_await reloadAccount();
}

QString SettingsScreen::currentLanguageCode() const
{
    // The provider's locale when there is one, otherwise the localization's language code.
    return m_services.locale ? m_services.locale->locale() : l10n().languageCode();
}

void SettingsScreen::openLanguageDialog()
{
    OverlayHost* overlays = OverlayHost::current();
    if (!overlays)
        return;
    const QString current = currentLanguageCode();
    TapAdapterDialogView::Config config;
    config.name = QStringLiteral("languageDialog");
    config.title = l10n().selectLanguage();
    QList<LanguageChoice*> choices;
    for (const SupportedLanguage& language : LocaleProvider::getSupportedLanguages()) {
        // The entry whose code equals the current language is marked.
        auto* choice = new LanguageChoice(language, language.code == current);
        choices.append(choice);
        config.body.append(choice);
    }
    auto* dialog = new TapAdapterDialogView(std::move(config));
    // Weak pointers, so a tap after the host, the dialog or the screen is gone skips the part that
    // needs it.
    QPointer<OverlayHost> host(overlays);
    QPointer<TapAdapterDialogView> shown(dialog);
    QPointer<SettingsScreen> self(this);
    const QList<SupportedLanguage> languages = LocaleProvider::getSupportedLanguages();
    for (qsizetype i = 0; i < choices.size(); ++i) {
        const QString code = languages[i].code;
        choices[i]->setOnTap([host, shown, self, code] {
            // The dialog closes first, then the language changes.
            if (host && shown)
                host->close(shown);
            if (self)
                self->m_tasks.start(self->changeLanguage(code),
                                    QStringLiteral("settings language change"));
        });
    }
    OverlayOptions options;
    options.route = QStringLiteral("settings_language_dialog");
    // Started detached: the open task outlives this call and is not tracked by m_tasks.
    startDetached(overlays->open(dialog, options), QStringLiteral("settings language dialog"));
}

QCoro::Task<void> SettingsScreen::changeLanguage(QString code)
{
    LocaleProvider* locale = m_services.locale;
    // Without a locale provider the tap does nothing.
    if (!locale)
        co_return;
    const auto save = [locale, code] { return locale->changeLanguage(code); };
    // The save runs through the settings mixin's operation wrapper under the name "Save Language".
    co_await m_settings->handleAsyncOperation(save, QStringLiteral("Save Language"));
}

void SettingsScreen::openCacheDetails()
{
    const std::optional<nlohmann::ordered_json>& stats = m_settings->settingsState().cacheStats;
    OverlayHost* overlays = OverlayHost::current();
    // Nothing opens until statistics exist; until then the row's subtitle shows the loading text.
    if (!stats || !overlays)
        return;
    QPointer<OverlayHost> host(overlays);
    // The close callback needs the dialog, but the dialog is made after the callback, so the
    // shared holder is filled in once the dialog exists.
    auto holder = std::make_shared<QPointer<QWidget>>();
    QWidget* dialog =
        makeCacheDetailsDialog(l10n(), CacheStatsSummary::from(*stats), [host, holder] {
            if (host && *holder)
                host->close(*holder);
        });
    *holder = dialog;
    OverlayOptions options;
    options.route = QStringLiteral("settings_cache_details");
    startDetached(overlays->open(dialog, options), QStringLiteral("settings cache details"));
}

namespace {

QCoro::Task<void> toggleThenClear(CacheClearing clearing)
{
    // The haptic plays first, inside the same mixin operation as the clearing.
    co_await UiHaptics::toggle();
    co_await clearAllCache(std::move(clearing));
}

} // namespace

QCoro::Task<void> SettingsScreen::clearAllCacheAndTell()
{
    QPointer<SettingsScreen> self(this);
    SettingsStateManager* manager = m_services.settings;
    // The clearing bundle is copied into the lambda, so the operation does not depend on the
    // screen.
    const auto clear = [clearing = m_services.cache] { return toggleThenClear(clearing); };
    const auto cleared =
        co_await m_settings->handleAsyncOperation(clear, QStringLiteral("Clear Cache"));
    // The statistics are the manager's, which outlives the screen: the cache row shows what is
    // left, here and when settings open again.
    co_await manager->refreshCacheStats();
    // The statistics refresh even after a failed clear. The snack needs both the screen and a
    // successful result.
    if (self && cleared.isSuccess)
        showSnack(l10n().cacheClearedSuccessfully());
}

QCoro::Task<void> SettingsScreen::changeAdguardDns(bool enabled)
{
    QPointer<SettingsScreen> self(this);
    // Copied before the first await so both calls stay usable if the screen is deleted.
    const auto store = m_services.setAdguardDnsEnabled;
    const auto connectionState = m_services.connectionState;
    co_await UiHaptics::toggle();
    try {
        if (store)
            store(enabled);
    } catch (...) {
        // The switch stays where it was; nothing is shown.
        co_return;
    }
    if (!self)
        co_return;
    // The field changes only after the store call returned, so a throwing store leaves the switch
    // where it was.
    m_adguardDnsEnabled = enabled;
    render();
    // Applied at the next connect: the change never reconnects by itself.
    if (connectionState && connectionState() == VpnConnectionState::connected)
        showSnack(l10n().reconnectVpnAdguardDns());
}

QCoro::Task<void> SettingsScreen::changeFileLogs(bool enabled)
{
    return changePrivacy(enabled, true);
}

QCoro::Task<void> SettingsScreen::changeAnalytics(bool enabled)
{
    return changePrivacy(enabled, false);
}

// `fileLogs` picks which consent is written. The toggle's field changes only after the write
// succeeds, so a failed write leaves the switch where it was and shows an error snack carrying the
// settings failure code.
QCoro::Task<void> SettingsScreen::changePrivacy(bool enabled, bool fileLogs)
{
    QPointer<SettingsScreen> self(this);
    PrivacyConsentStore* consent = m_services.consent;
    if (!consent)
        co_return;
    co_await UiHaptics::toggle();
    bool stored = true;
    try {
        if (fileLogs)
            co_await consent->setFileLogsEnabled(enabled);
        else
            co_await consent->setAnalyticsEnabled(enabled);
    } catch (...) {
        stored = false;
        AppLogger::error(fileLogs ? QStringLiteral("Failed to update file logs preference")
                                  : QStringLiteral("Failed to update analytics preference"),
                         kCategory, describeException(std::current_exception()));
    }
    if (!self)
        co_return;
    if (!stored) {
        const QString message = fileLogs ? l10n().failedToUpdateLoggingPreference()
                                         : l10n().failedToUpdateAnalyticsPreference();
        showSnack(ErrorCatalog::withGenericCode(message, ErrorCatalog::settingsFailedCode), true);
        co_return;
    }
    (fileLogs ? m_allowFileLogs : m_allowAnalytics) = enabled;
    render();
}

// Every text is set in render(), so a language change only needs a re-render.
void SettingsScreen::retranslate(const AppLocalizations&)
{
    render();
}

void SettingsScreen::render()
{
    // Rebuilds may come from a listener before the table is bound.
    if (!m_settings)
        return;
    // Each call reapplies every row from the current fields and state. Rows are updated in place,
    // not replaced, except those ensure() adds or drops.
    const AppLocalizations& t = l10n();
    const SettingsStateData& state = m_settings->settingsState();

    m_scaffold->setTitle(t.settings());
    m_helpTitle->setText(t.settingsHelpCardTitle());
    m_helpSubtitle->setText(t.settingsHelpCardSubtitle());

    m_vpnStatus->apply({.icon = settings_kit::icon("globe.svg"),
                        .title = t.vpnStatus(),
                        .subtitle = t.vpnStatusSubtitle(),
                        .onTap = [this] { push(QStringLiteral("vpn_status")); }});
    std::vector<QWidget*> connection{m_vpnStatus};
    // The AdGuard row appears only once its state has loaded, so it never shows a position that
    // has not been read.
    if (auto* row = ensure(m_adguardDns, m_adguardDnsLoaded, [this] {
            auto* made = new SettingsToggleRow({}, m_localization);
            made->setObjectName(QStringLiteral("settingsAdguardDnsRow"));
            return made;
        })) {
        // Expanding the detail must survive a rebuild, so the row is applied in place.
        row->apply({.icon = hubIcon("block"),
                    .title = QString::fromLatin1(adguardDnsTitle),
                    .subtitle = t.adguardDnsSubtitle(),
                    .value = m_adguardDnsEnabled,
                    .onChanged =
                        [this](bool value) {
                            m_tasks.start(changeAdguardDns(value),
                                          QStringLiteral("settings AdGuard DNS change"));
                        },
                    .expandable = true,
                    .detailText = t.adguardDnsDetail()});
        connection.push_back(row);
    }
    // The connection list holds the status row alone, or the status and AdGuard rows once the
    // AdGuard load is done.
    m_connectionSection->apply({t.connection(), connection});

    m_backgroundOptimization->apply(
        {.icon = hubIcon("speed"),
         .title = t.backgroundOptimization(),
         .subtitle = t.backgroundOptimizationSubtitle(),
         .value = state.backgroundOptimization,
         .onChanged = [this](bool value) {
             SettingsStateManager* manager = m_services.settings;
             // The manager and the value are captured, so the update outlives the screen.
             m_tasks.start(
                 hapticThen(true, [manager,
                                   value] { return manager->updateBackgroundOptimization(value); }),
                 QStringLiteral("settings background optimization"));
         }});
    m_smartCache->apply(
        {.icon = hubIcon("smart_toy"),
         .title = t.smartCacheManagement(),
         .subtitle = t.smartCacheManagementSubtitle(),
         .value = state.smartCacheEnabled,
         .onChanged = [this](bool value) {
             SettingsStateManager* manager = m_services.settings;
             m_tasks.start(
                 hapticThen(true,
                            [manager, value] { return manager->updateSmartCacheEnabled(value); }),
                 QStringLiteral("settings smart cache"));
         }});
    // The refresh button sits at the row's trailing end; a tap anywhere else on the row opens the
    // details dialog.
    m_cacheManagement->apply({.icon = hubIcon("storage"),
                              .title = t.cacheManagement(),
                              .subtitle = cacheRowSubtitle(t, state.cacheStats),
                              .trailing = m_cacheRefresh,
                              .onTap = [this] { openCacheDetails(); }});
    m_clearAllCache->apply({.icon = hubIcon("delete_sweep"),
                            .title = t.clearAllCache(),
                            .subtitle = t.clearAllCacheSubtitle(),
                            .onTap =
                                [this] {
                                    // Runs without a confirmation step; the clear starts on the
                                    // first tap.
                                    m_tasks.start(clearAllCacheAndTell(),
                                                  QStringLiteral("settings clear cache"));
                                },
                            .iconColor = T::destructiveRed,
                            .titleColor = T::destructiveRed});
    m_performanceSection->apply(
        {t.performance(),
         {m_backgroundOptimization, m_smartCache, m_cacheManagement, m_clearAllCache}});

    const QString code = currentLanguageCode();
    // A new badge is made only when the language code differs from the one shown, so an ordinary
    // re-render keeps the same widget.
    if (!m_languageBadge || m_languageBadge->languageCode() != code)
        m_languageBadge = new LanguageFlagBadge(code);
    m_language->apply({.icon = hubIcon("language"),
                       .title = t.language(),
                       .subtitle = LocaleProvider::getLanguageDisplayName(code),
                       .leading = m_languageBadge,
                       .onTap = [this] { openLanguageDialog(); }});
    m_appearanceSection->apply({t.appearance(), {m_language}});

    m_fileLogs->apply({.icon = hubIcon("description"),
                       .title = t.allowLocalLogs(),
                       .subtitle = t.allowLocalLogsSubtitle(),
                       .value = m_allowFileLogs,
                       .onChanged = [this](bool value) {
                           m_tasks.start(changeFileLogs(value),
                                         QStringLiteral("settings file logs change"));
                       }});
    m_analytics->apply({.icon = hubIcon("analytics"),
                        .title = t.settingsAnalyticsTelemetry(),
                        .subtitle = t.settingsAnalyticsSubtitle(),
                        .value = m_allowAnalytics,
                        .onChanged = [this](bool value) {
                            m_tasks.start(changeAnalytics(value),
                                          QStringLiteral("settings analytics change"));
                        }});
    m_privacySection->apply({t.privacyAndData(), {m_fileLogs, m_analytics}});

    // Returns a maker for ensure(), so each row is built only when it is first shown.
    const auto makeRow = [](const char* name) {
        return [name] {
            auto* row = new SettingsRow({});
            row->setObjectName(QString::fromLatin1(name));
            return row;
        };
    };
    // The referrals row follows only the synchronous identity check, not the result of
    // loadAccountAuth.
    const bool fullSync = m_services.account.hasFullAccountIdentitySync &&
                          m_services.account.hasFullAccountIdentitySync();
    std::vector<QWidget*> account;
    if (auto* row =
            ensure(m_vpnProfiles, vpnProfileManagementShown(), makeRow("settingsVpnProfilesRow"))) {
        row->apply({.icon = hubIcon("group"),
                    .title = t.vpnProfiles(),
                    .subtitle = t.vpnProfilesSection(),
                    .onTap = [this] { push(QStringLiteral("settings_vpn_profiles")); }});
        account.push_back(row);
    }
    if (auto* row = ensure(m_vpnCredentials, sharedUser(), makeRow("settingsVpnCredentialsRow"))) {
        row->apply({.icon = settings_kit::icon("key.svg"),
                    .title = t.vpnPasswordSection(),
                    .subtitle = t.vpnCredentialsPasswordSettingsSubtitle(),
                    .onTap = [this] { push(QStringLiteral("settings_vpn_credentials")); }});
        account.push_back(row);
    }
    if (auto* row = ensure(m_referrals, fullSync, makeRow("settingsReferralsRow"))) {
        row->apply({.icon = hubIcon("card_giftcard"),
                    .title = t.referrals(),
                    .subtitle = t.referralsSettingsSubtitle(),
                    .onTap = [this] { push(QStringLiteral("settings_referrals")); }});
        account.push_back(row);
    }
    m_accountSection->apply({t.accountSettingsSection(), account});
    // Hidden rather than left as an empty heading when none of its rows apply.
    m_accountSection->setVisible(accountSectionShown());

    std::vector<QWidget*> about;
    // The version row waits for loadVersion, so the label never shows an empty version.
    if (auto* row = ensure(m_version, m_versionLoaded, makeRow("settingsVersionRow"))) {
        row->apply({.icon = settings_kit::icon("info_outline.svg"),
                    .title = t.about(),
                    // Embedded left to right, so "1.0.1+29" keeps its order in Arabic.
                    .subtitle = t.versionLabel(QChar(0x202A) + versionText() + QChar(0x202C))});
        about.push_back(row);
    }
    // The sign-out and sign-in rows take opposite conditions, so exactly one of them is shown.
    const bool signedIn = signedInAccountShown();
    if (auto* row = ensure(m_logout, signedIn, makeRow("settingsLogoutRow"))) {
        row->apply({.icon = hubIcon("logout"),
                    .title = t.logout(),
                    .subtitle = t.signOutSubtitle(),
                    .onTap =
                        [this] {
                            // The confirmation gets the screen and its localization host, and the
                            // sign-out itself runs from there.
                            m_tasks.start(showLogoutConfirmation(*this, m_localization),
                                          QStringLiteral("settings sign-out"));
                        },
                    .iconColor = T::destructiveRed,
                    .titleColor = T::destructiveRed});
        about.push_back(row);
    }
    if (auto* row = ensure(m_login, !signedIn, makeRow("settingsLoginRow"))) {
        row->apply({.icon = settings_kit::icon("login.svg"),
                    .title = t.signInRowTitle(),
                    .subtitle = t.signInManageAccount(),
                    .onTap = [this] {
                        m_tasks.start(openLoginScreen(), QStringLiteral("settings sign-in"));
                    }});
        about.push_back(row);
    }
    // The about section always has at least one row, since either the sign-out or the sign-in row
    // is present.
    m_aboutSection->apply({t.about(), about});
}

} // namespace velmo
