/*
 * Tests the settings screen in English and Arabic over a fixture that wires a real settings
 * snapshot, language provider and app cache to one preferences file, with writes and removals
 * passing through WatchedPreferences so tests can make them fail. Each screen is built inside a
 * navigator whose other routes are plain pages named after the route, so a click is checked by
 * reading the current route name. The fixture's fields (connection state, running version, cache
 * statistics, profile cache) are read through lambdas each time the screen asks, so a test can
 * change them after the screen is open. The cases cover the account rows as sign-in, capability
 * and user mode change, how many account reloads happen, navigation from rows, the version text,
 * store failures behind the privacy switches, the AdGuard DNS notice, cache clearing and
 * statistics, and the language dialog. A final plain test checks the cache byte formatting on its
 * own.
 */
#include "../vpn_profiles/profile_screens_fixture.h"
#include "support/server_catalog.h"

#include "l10n/localized_format.h"
#include "ui/navigation/named_page_route.h"
#include "ui/screens/settings/settings_cache_rows.h"
#include "ui/screens/settings/settings_screen.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/premium_settings_scaffold.h"
#include "ui/settings_kit/settings_rows.h"
#include "ui/settings_kit/settings_sections.h"

#include "core/error_handling/error_catalog.h"
#include "core/services/cache/app_cache_service.h"
#include "core/services/cache/app_cache_user_prefs.h"
#include "core/services/catalog/standardized_config_cache_service.h"
#include "core/services/catalog/standardized_server_list_cache_service.h"
#include "core/services/locale/locale_provider.h"
#include "core/services/settings/atomic_state_update_service.h"
#include "core/services/settings/settings_state_manager.h"
#include "core/services/vpn/catalog_feedback_api_service.h"
#include "core/state/frame_scheduler.h"

#include <QSet>

namespace velmo {
namespace {

using nlohmann::json;
using test::runTask;
using test::StandInAnswer;
using test::waitUntil;

// The preferences file as the screen's store: removals are recorded in order, and a write, or
// the removal of one key, can be made to fail as a full disk does.
class WatchedPreferences final : public PreferencesStore {
public:
    // Every call is forwarded to the wrapped store unless one of the public failure switches below
    // matches it; reads never fail.
    explicit WatchedPreferences(std::shared_ptr<PreferencesStore> inner) : m_inner(std::move(inner))
    {
    }

    QStringList keys() const override { return m_inner->keys(); }
    std::optional<nlohmann::json> value(const QString& key) const override
    {
        return m_inner->value(key);
    }
    void setValue(const QString& key, const nlohmann::json& value) override
    {
        // The throw comes before the wrapped store is touched, so the stored value stays as it
        // was; the privacy test relies on this to check that the switch keeps its old value.
        if (failWrites)
            throw PreferencesStoreError(QStringLiteral("disk full"));
        m_inner->setValue(key, value);
    }
    void remove(const QString& key) override
    {
        // Only the key equal to failingRemoval throws, and it throws before being recorded, so
        // `removed` lists exactly the removals that reached the wrapped store, in call order.
        if (key == failingRemoval)
            throw PreferencesStoreError(QStringLiteral("disk full"));
        removed << key;
        m_inner->remove(key);
    }

    // The switches and the record are public so tests can arm, read and reset them directly
    // between clicks.
    bool failWrites = false;
    QString failingRemoval;
    QStringList removed;

private:
    std::shared_ptr<PreferencesStore> m_inner;
};

// The settings screen over the fixture's account and tunnel services on the stand-in, its own
// settings snapshot, language provider and profile cache over a real preferences file, in
// English or Arabic. The pages it opens are plain pages named after their routes.
class SettingsScreenTest : public test::ProfileScreensFixture {
protected:
    // Members are built in declaration order, so `watched` wraps the fixture's preferences before
    // `atomic` is built with a 1 ms timing on the fixture clock.
    SettingsScreenTest()
        : watched(std::make_shared<WatchedPreferences>(preferences)),
          atomic(AtomicStateUpdateService::Timings{std::chrono::milliseconds(1)}, clock)
    {
        // The watched store is made the shared one before the app cache is created, so
        // shared-store reads and the cache both go through the failure hooks.
        PreferencesStore::setShared(watched);
        appCache = std::make_unique<AppCacheUserPrefs>(environment(), AppCacheTimings{});
        appCache->initialize(AppCacheService::cacheConfig(), QStringLiteral("app_cache"));
        SettingsStateSources sources;
        sources.appCache = appCache.get();
        // Looked up on every request: a test can swap `stats` or set `statsSource` after
        // construction and the next refresh sees it.
        sources.cacheStats = [this] { return statsSource ? statsSource() : stats; };
        sources.atomicService = &atomic;
        sources.clock = &clock;
        settings = std::make_unique<SettingsStateManager>(std::move(sources));
        // Blocks until the snapshot is loaded, so the first screen build reads settled state.
        runTask(settings->initialize());
        // The provider's preferred-language list is the single test parameter, "en" or "ar".
        locale = std::make_unique<LocaleProvider>(
            *appCache,
            [language = QString::fromLatin1(GetParam())] { return QStringList{language}; }, frames);
        runTask(locale->initialize());

        navigator->setHome(namedPageRoute(QStringLiteral("home"), [] { return new QWidget; }));
        // Each named route builds a fresh page whose object name is the route; `route` points at a
        // string literal, so capturing the pointer by value stays valid.
        for (const char* route : {"settings_faq", "vpn_status", "settings_vpn_profiles",
                                  "settings_vpn_credentials", "settings_referrals", "auth_login"})
            navigator->setNamedRoute(QString::fromLatin1(route), [route] {
                auto* page = new QWidget;
                page->setObjectName(QString::fromLatin1(route));
                return page;
            });
        // Account 7 (owner) gets the profile capability and account 8 (plain) does not, as the
        // account-row cases expect.
        addAccount(7, "owner@example.com", true);
        addAccount(8, "plain@example.com", false);
    }

    // Member services are destroyed after this body, so pending deferred deletes run and the
    // overlays and navigator go first; the user mode is stored statically and is cleared so the
    // next test starts without one.
    ~SettingsScreenTest() override
    {
        // The screens and dialogs go before the services they listen to.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete overlays;
        overlays = nullptr;
        delete navigator;
        navigator = nullptr;
        runTask(UserModeStore::clear());
    }

    // The caches keep their files under the test folder's "cache" directory and reach preferences
    // only through the watched store.
    CacheEnvironment environment()
    {
        CacheEnvironment result;
        result.clock = &clock;
        result.cacheRoot = folder.filePath("cache");
        result.preferences = [this] { return watched; };
        return result;
    }

    // A new bundle per screen; its lambdas read fixture fields at call time, so changing
    // `connection` or `version` later is seen by an already-open screen.
    SettingsScreenServices services()
    {
        SettingsScreenServices made;
        made.settings = settings.get();
        made.frames = &frames;
        made.locale = locale.get();
        made.account = SettingsAccountCalls::over(service(), tunnel, identity);
        made.authState = &authState;
        made.userMode = [] { return UserModeStore::cachedMode(); };
        made.consent = &consent;
        made.adguardDnsEnabled = [] { return AdguardDnsSettings::isEnabled(); };
        made.setAdguardDnsEnabled = [](bool enabled) { AdguardDnsSettings::setEnabled(enabled); };
        made.connectionState = [this] { return connection; };
        made.runningVersion = [this] { return version; };
        made.cache.preferences = [this] { return watched; };
        // The call is counted even when no profile cache exists, which happens in every test but
        // the cache-clearing one.
        made.cache.clearProfileCache = [this]() -> QCoro::Task<void> {
            ++profileCacheClears;
            if (profileCache)
                co_await profileCache->clearCache();
        };
        return made;
    }

    // The push builds the screen at once, so the current widget is the new screen; waiting until
    // it is idle lets the account reload started at build time finish first.
    SettingsScreen* openScreen()
    {
        navigator->push(namedPageRoute(QStringLiteral("settings"), [this] {
            return new SettingsScreen(*localization, services());
        }));
        auto* screen = dynamic_cast<SettingsScreen*>(navigator->currentWidget());
        runTask(screen->whenIdle());
        return screen;
    }

    // The sign-in notice reaches the auth state asynchronously, so the helper waits for it; a
    // failed ASSERT here returns only from the helper.
    void signIn(const char* email)
    {
        const auto result =
            runTask(service().loginDashboard(QString::fromLatin1(email), "correct horse"));
        ASSERT_TRUE(result.success);
        ASSERT_TRUE(waitUntil([this] { return authState.isAccountSignedIn(); }));
    }

    // The service's account answer with the capability as given.
    StandInAnswer meAnswer(qint64 id, bool manageVpnProfiles) const
    {
        for (const auto& account : accounts.accounts())
            if (account.id == id)
                return StandInAnswer::json(
                    200, test::successEnvelope(
                             json{{"user", test::AccountServiceStandIn::userJson(account)},
                                  {"account",
                                   {{"email_verified", true},
                                    {"dashboard_ready", true},
                                    {"signup_source", "email"}}},
                                  {"vpn", test::AccountServiceStandIn::vpnJson(account)},
                                  {"next_steps", json::array()},
                                  {"capabilities", {{"manage_vpn_profiles", manageVpnProfiles}}}}));
        return StandInAnswer::empty(404);
    }

    int meRequests() const { return hits("GET", "/auth/me"); }

    // Clicks the switch's own centre rather than the row, so the switch handles the press.
    static void clickSwitch(SettingsToggleRow* row)
    {
        PremiumSettingsSwitch* toggle = row->toggle();
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
    }

    std::optional<QString> snack() const { return snacks->currentMessage(); }

    std::shared_ptr<WatchedPreferences> watched;
    AtomicStateUpdateService atomic;
    FrameScheduler frames;
    std::unique_ptr<AppCacheUserPrefs> appCache;
    std::unique_ptr<SettingsStateManager> settings;
    std::unique_ptr<LocaleProvider> locale;
    // 12 files and 1.5 MB make the row subtitle expect 1.5 × 1024 × 1024 = 1572864 bytes; a cache
    // age of 7.9 appears as 7 minutes in the details dialog.
    nlohmann::ordered_json stats = {
        {"configCache",
         {{"fileCount", 12}, {"validConfigs", 10}, {"expiredConfigs", 2}, {"totalSizeMB", 1.5}}},
        {"serverListCache", {{"serverCount", 40}, {"isValid", true}, {"cacheAge", 7.9}}}};
    // Replaces `stats` when set.
    std::function<nlohmann::ordered_json()> statsSource;
    VpnConnectionState connection = VpnConnectionState::disconnected;
    RunningVersion version{QStringLiteral("1.0.1"), QStringLiteral("29")};
    // Only the cache-clearing test creates these two; everywhere else they stay null.
    std::unique_ptr<StandardizedServerListCacheService> serverList;
    std::unique_ptr<StandardizedConfigCacheService> profileCache;
    int profileCacheClears = 0;
};

// The expected visibility table also fixes that the login row appears exactly when the logout row
// does not.
TEST_P(SettingsScreenTest, TheAccountRowsFollowWhoIsSignedIn)
{
    struct Case {
        const char* name;
        const char* email;
        bool shared;
        bool section, profiles, credentials, referrals, logout;
    };
    // A shared user with no account sees the account section with only the password row, and
    // neither login nor logout is counted as signed in.
    const Case cases[] = {
        {"signed out", nullptr, false, false, false, false, false, false},
        {"shared user", nullptr, true, true, false, true, false, false},
        {"account without the capability", "plain@example.com", false, true, false, false, true,
         true},
        {"account with the capability", "owner@example.com", false, true, true, false, true, true},
    };
    // Each case signs out, pops the screen and clears the mode at its end, so the cases do not
    // leak state into each other.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        if (row.email)
            signIn(row.email);
        if (row.shared)
            runTask(UserModeStore::setMode(UserMode::shared));
        SettingsScreen* screen = openScreen();
        EXPECT_EQ(screen->accountSection()->isVisibleTo(screen), row.section);
        EXPECT_EQ(screen->vpnProfilesRow() != nullptr, row.profiles);
        EXPECT_EQ(screen->vpnCredentialsRow() != nullptr, row.credentials);
        EXPECT_EQ(screen->referralsRow() != nullptr, row.referrals);
        EXPECT_EQ(screen->logoutRow() != nullptr, row.logout);
        EXPECT_EQ(screen->loginRow() != nullptr, !row.logout);
        navigator->pop();
        if (row.email)
            runTask(service().logout());
        runTask(UserModeStore::clear());
    }
}

// The capability arrives through an account fetch while the screen is open, not through reopening
// it.
TEST_P(SettingsScreenTest, TheCapabilityArrivingWhileOpenAddsTheProfilesRow)
{
    signIn("plain@example.com");
    SettingsScreen* screen = openScreen();
    ASSERT_TRUE(screen->referralsRow());
    EXPECT_FALSE(screen->vpnProfilesRow());

    // Elsewhere the account's answer now carries the capability.
    standIn.route("GET", api("/auth/me"), meAnswer(8, true));
    // After this fetch the profiles row must already exist before the screen is idle, and still
    // exist after any reload that the change starts.
    runTask(service().fetchMe());
    ASSERT_TRUE(authState.manageVpnProfiles());
    ASSERT_TRUE(screen->vpnProfilesRow());
    runTask(screen->whenIdle());
    ASSERT_TRUE(screen->vpnProfilesRow());
    EXPECT_EQ(screen->vpnProfilesRow()->config().title, l10n().vpnProfiles());
}

// The rows read the mode held in memory at every build: a shared user's password row is there
// before the account reload ends, and a mode changed while settings is open shows at the next
// build without a reload.
TEST_P(SettingsScreenTest, TheRowsFollowTheUserModeAtEveryBuild)
{
    // The mode is set before the push, and the screen is pushed directly rather than through
    // openScreen, so the first build can be checked before the account reload ends.
    runTask(UserModeStore::setMode(UserMode::shared));
    navigator->push(namedPageRoute(QStringLiteral("settings"), [this] {
        return new SettingsScreen(*localization, services());
    }));
    auto* shared = dynamic_cast<SettingsScreen*>(navigator->currentWidget());
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->vpnCredentialsRow()) << "shown at the first build";
    EXPECT_TRUE(shared->accountSection()->isVisibleTo(shared));
    runTask(shared->whenIdle());
    navigator->pop();
    runTask(UserModeStore::clear());

    signIn("owner@example.com");
    runTask(UserModeStore::setMode(UserMode::owner));
    SettingsScreen* screen = openScreen();
    ASSERT_TRUE(screen->vpnProfilesRow());
    EXPECT_FALSE(screen->vpnCredentialsRow());
    // The request count is taken after opening, so the final check counts only reloads caused by
    // the two notices below.
    const int reloads = meRequests();

    runTask(UserModeStore::setMode(UserMode::shared));
    // A notice that changes neither the sign-in nor the capability: no reload, a new build.
    authState.commitTunnel(true, {.userId = std::nullopt,
                                  .accountId = std::nullopt,
                                  .username = QStringLiteral("vpn-shared")});
    // Events are drained so the rebuild triggered by the tunnel notice runs before the rows are
    // read.
    test::drainEvents();
    EXPECT_FALSE(screen->vpnProfilesRow());
    ASSERT_TRUE(screen->vpnCredentialsRow());
    EXPECT_EQ(screen->vpnCredentialsRow()->config().title, l10n().vpnPasswordSection());
    click(screen->vpnCredentialsRow());
    EXPECT_EQ(navigator->currentRouteName(), "settings_vpn_credentials");
    navigator->pop();

    // Switching back to owner with another tunnel notice must restore the profiles row, again
    // without an /auth/me request.
    runTask(UserModeStore::setMode(UserMode::owner));
    authState.commitTunnel(false, {.userId = std::nullopt,
                                   .accountId = std::nullopt,
                                   .username = QStringLiteral("vpn-owner")});
    test::drainEvents();
    EXPECT_TRUE(screen->vpnProfilesRow());
    EXPECT_FALSE(screen->vpnCredentialsRow());
    runTask(screen->whenIdle());
    EXPECT_EQ(meRequests(), reloads);
}

TEST_P(SettingsScreenTest, AccountRequestsStayBoundedWhileTheStoreNotifies)
{
    signIn("plain@example.com");
    // Opening the screen must add exactly one /auth/me request on top of the one made during
    // sign-in.
    const int signedIn = meRequests();
    SettingsScreen* screen = openScreen();
    const int opened = meRequests();
    EXPECT_EQ(opened, signedIn + 1);

    // Notices that change neither the sign-in nor the capability reload nothing.
    for (int i = 0; i < 20; ++i)
        authState.commitTunnel(i % 2 == 0, {.userId = std::nullopt,
                                            .accountId = std::nullopt,
                                            .username = QStringLiteral("vpn-%1").arg(i)});
    // Twenty tunnel notices alternating the flag must not add any request.
    runTask(screen->whenIdle());
    EXPECT_EQ(meRequests(), opened);

    // Changes while a reload waits for its answer fold into one rerun.
    Completer<void> gate;
    // Each answer is held until the gate opens, so the first reload stays in flight while the
    // capability commits arrive.
    standIn.route("GET", api("/auth/me"), [this, gate](const test::RecordedRequest&) {
        StandInAnswer answer = meAnswer(8, false);
        answer.heldUntil(gate);
        return answer;
    });
    for (int i = 0; i < 6; ++i)
        authState.commitAccount(
            true, {.userId = std::nullopt, .email = std::nullopt, .manageVpnProfiles = i % 2 == 0});
    // Exactly one request is in flight; the other five changes must wait rather than start their
    // own.
    ASSERT_TRUE(waitUntil([&] { return meRequests() == opened + 1; }));
    gate.complete();
    runTask(screen->whenIdle());
    // Two in total: the held reload plus one rerun covering every change made while it waited; the
    // answer never carries the capability, so no profiles row appears.
    EXPECT_EQ(meRequests(), opened + 2);
    EXPECT_FALSE(screen->vpnProfilesRow());
}

TEST_P(SettingsScreenTest, SigningInFromTheLoginRowBringsTheLogoutRow)
{
    SettingsScreen* screen = openScreen();
    ASSERT_TRUE(screen->loginRow());
    click(screen->loginRow());
    // Signing in happens while the login page is on top, and the settings screen must notice on
    // its own once it is shown again.
    ASSERT_EQ(navigator->currentRouteName(), "auth_login");

    signIn("owner@example.com");
    navigator->pop();
    // The rows are rebuilt asynchronously after the sign-in notice, hence the wait before reading
    // them.
    ASSERT_TRUE(waitUntil([&] { return screen->logoutRow() != nullptr; }));
    runTask(screen->whenIdle());
    EXPECT_FALSE(screen->loginRow());
    EXPECT_TRUE(screen->vpnProfilesRow());
    EXPECT_EQ(screen->logoutRow()->config().titleColor, PremiumUiTokens::destructiveRed);
}

TEST_P(SettingsScreenTest, EachRowOpensItsPage)
{
    signIn("owner@example.com");
    SettingsScreen* screen = openScreen();
    ASSERT_TRUE(screen->vpnProfilesRow());
    ASSERT_TRUE(screen->referralsRow());
    // Each row is paired with the route it should open; every click is followed by a pop, so the
    // next row is clicked on the settings screen again.
    const std::pair<QWidget*, const char*> rows[] = {
        {screen->helpCard(), "settings_faq"},
        {screen->vpnStatusRow(), "vpn_status"},
        {screen->vpnProfilesRow(), "settings_vpn_profiles"},
        {screen->referralsRow(), "settings_referrals"},
    };
    for (const auto& [row, route] : rows) {
        SCOPED_TRACE(route);
        click(row);
        EXPECT_EQ(navigator->currentRouteName(), QString::fromLatin1(route));
        navigator->pop();
    }
    // The profiles row is for the owner; a shared user gets the password row instead.
    runTask(UserModeStore::setMode(UserMode::shared));
    // The reload is called directly, so the owner-to-shared swap is checked without waiting for a
    // notice.
    runTask(screen->reloadAccount());
    ASSERT_TRUE(screen->vpnCredentialsRow());
    EXPECT_FALSE(screen->vpnProfilesRow());
    click(screen->vpnCredentialsRow());
    EXPECT_EQ(navigator->currentRouteName(), "settings_vpn_credentials");
}

TEST_P(SettingsScreenTest, TheVersionRowShowsNameAndBuild)
{
    struct Case {
        RunningVersion given;
        QString text;
    };
    // A non-empty build is joined with "+", giving "1.0.1+29"; an empty build leaves the name
    // alone, giving "1.0.1".
    const Case cases[] = {{{"1.0.1", "29"}, "1.0.1+29"}, {{"1.0.1", ""}, "1.0.1"}};
    for (const Case& row : cases) {
        version = row.given;
        SettingsScreen* screen = openScreen();
        ASSERT_TRUE(screen->versionRow());
        EXPECT_EQ(screen->versionText(), row.text);
        const QString subtitle = screen->versionRow()->config().subtitle.value_or(QString());
        EXPECT_TRUE(subtitle.contains(row.text)) << subtitle.toStdString();
        // A plus sign appears in the subtitle exactly when the build number is non-empty.
        EXPECT_EQ(subtitle.contains(u'+'), !row.given.buildNumber.isEmpty());
        navigator->pop();
    }
}

TEST_P(SettingsScreenTest, APrivacyStoreFailureShowsTheCodeAndKeepsTheSwitch)
{
    SettingsScreen* screen = openScreen();
    ASSERT_TRUE(screen->allowFileLogs());
    // Writes fail only after the screen has opened, so the first build reads the stored
    // preferences normally.
    watched->failWrites = true;
    struct Case {
        SettingsToggleRow* row;
        QString message;
    };
    const Case cases[] = {
        {screen->fileLogsRow(), l10n().failedToUpdateLoggingPreference()},
        {screen->analyticsRow(), l10n().failedToUpdateAnalyticsPreference()},
    };
    for (const Case& row : cases) {
        const bool before = row.row->config().value;
        clickSwitch(row.row);
        runTask(screen->whenIdle());
        // The snack is the toggle's own localized failure message followed by the same code tag
        // for both toggles, and it is shown as an error.
        EXPECT_EQ(snack(), row.message + " [#010]");
        EXPECT_TRUE(snacks->currentIsError());
        // The failed write must leave the switch at its value before the click.
        EXPECT_EQ(row.row->config().value, before);
        // Cleared so the next case cannot pass on the previous snack.
        snacks->clearSnackBars();
    }
    // With writes working again the switch flips, the setting follows it, and no snack appears.
    watched->failWrites = false;
    const bool before = screen->analyticsRow()->config().value;
    clickSwitch(screen->analyticsRow());
    runTask(screen->whenIdle());
    EXPECT_EQ(screen->analyticsRow()->config().value, !before);
    EXPECT_EQ(screen->allowAnalytics(), !before);
    EXPECT_FALSE(snack());
}

TEST_P(SettingsScreenTest, TheAdguardDnsSnackShowsOnlyWhileConnected)
{
    SettingsScreen* screen = openScreen();
    ASSERT_TRUE(screen->adguardDnsRow());
    EXPECT_FALSE(screen->adguardDnsRow()->config().value);

    // While disconnected, enabling DNS changes the row and the stored setting but shows no notice.
    clickSwitch(screen->adguardDnsRow());
    runTask(screen->whenIdle());
    EXPECT_TRUE(screen->adguardDnsRow()->config().value);
    EXPECT_TRUE(runTask(AdguardDnsSettings::isEnabled()));
    EXPECT_FALSE(snack());

    // Once connected, the toggle still takes effect, and the snack asks for a reconnect; the
    // connection itself is left untouched.
    connection = VpnConnectionState::connected;
    clickSwitch(screen->adguardDnsRow());
    runTask(screen->whenIdle());
    EXPECT_FALSE(screen->adguardDnsRow()->config().value);
    EXPECT_FALSE(runTask(AdguardDnsSettings::isEnabled()));
    EXPECT_EQ(snack(), l10n().reconnectVpnAdguardDns());
    EXPECT_EQ(connection, VpnConnectionState::connected);
}

TEST_P(SettingsScreenTest, ClearAllCacheRemovesTheFiveKeysInOrderAndEmptiesTheProfileCache)
{
    storeSession({});
    runTask(tunnel.initialize());
    serverList =
        std::make_unique<StandardizedServerListCacheService>(environment(), tunnel, service());
    profileCache =
        std::make_unique<StandardizedConfigCacheService>(environment(), tunnel, *serverList);
    // The profile cache stores its files under the test folder and reaches preferences through the
    // watched store, so its own removals appear in `removed` after the preference keys.
    profileCache->ensureInitialized();
    const VpnServer server = VpnServer::fromJson(test::catalogRow("de-1"));
    runTask(profileCache->cacheConfig(
        "de-1", VpnConfig({}, {}, {}, "client\nremote de1.example.net 1194\n", "de-1", {}),
        std::nullopt, server));
    ASSERT_TRUE(runTask(profileCache->isConfigCached("de-1")));
    // Each key the clear should remove is given a value, and "kept" is outside the list, so the
    // final check can prove the clear is selective.
    const QStringList keys = clearedCachePreferenceKeys();
    for (const QString& key : keys)
        watched->setString(key, "cached " + key);
    watched->setString("kept", "stays");

    // The row's figures are the profile cache's, as the server manager reports them.
    statsSource = [this] {
        // Maps the profile cache's entry count and byte total onto the row's fields, converting
        // bytes to MB by dividing by 1024 × 1024.
        const nlohmann::ordered_json figures = profileCache->getCacheStats();
        return nlohmann::ordered_json{
            {"configCache",
             {{"fileCount", figures.value("entryCount", 0)},
              {"totalSizeMB", figures.value("totalSizeBytes", 0.0) / (1024.0 * 1024.0)}}}};
    };
    // Refreshed before opening, so the first build already shows one cached configuration.
    runTask(settings->refreshCacheStats());
    const AppLocalizations& t = l10n();
    const qint64 cachedBytes = profileCache->getCacheStats().value("totalSizeBytes", qint64(0));
    ASSERT_GT(cachedBytes, 0);
    const QString cachedRow = t.cacheConfigsSubtitle(1, formatCacheBytes(t, cachedBytes));
    const QString emptyRow = t.cacheConfigsSubtitle(0, formatCacheBytes(t, 0));

    SettingsScreen* screen = openScreen();
    EXPECT_EQ(screen->cacheManagementRow()->config().subtitle, cachedRow);
    // A failing third removal ends the clearing there, without a snack bar.
    watched->failingRemoval = keys[2];
    click(screen->clearAllCacheRow());
    runTask(screen->whenIdle());
    EXPECT_EQ(watched->removed, keys.mid(0, 2));
    EXPECT_EQ(profileCacheClears, 0);
    EXPECT_FALSE(snack());
    EXPECT_EQ(screen->cacheManagementRow()->config().subtitle, cachedRow);

    watched->failingRemoval.clear();
    watched->removed.clear();
    click(screen->clearAllCacheRow());
    runTask(screen->whenIdle());
    // The profile cache then drops its own records.
    EXPECT_EQ(watched->removed.mid(0, keys.size()), keys);
    EXPECT_EQ(profileCacheClears, 1);
    EXPECT_EQ(snack(), l10n().cacheClearedSuccessfully());
    EXPECT_FALSE(runTask(profileCache->isConfigCached("de-1")));
    // The row says what is left, also in settings opened again.
    EXPECT_EQ(screen->cacheManagementRow()->config().subtitle, emptyRow);
    navigator->pop();
    screen = openScreen();
    EXPECT_EQ(screen->cacheManagementRow()->config().subtitle, emptyRow);
    // The file is reopened from disk, so the check covers what was written, not what the store
    // holds in memory.
    const auto reopened = JsonFilePreferencesStore::open(folder.filePath("preferences.json"));
    for (const QString& key : keys)
        EXPECT_FALSE(reopened->contains(key)) << key.toStdString();
    EXPECT_EQ(reopened->getString("kept"), "stays");
}

TEST_P(SettingsScreenTest, TheCacheRowShowsTheStatisticsAndItsDialog)
{
    SettingsScreen* screen = openScreen();
    const AppLocalizations& t = l10n();
    // 1.5 MB from the default statistics is formatted from 1572864 bytes.
    EXPECT_EQ(screen->cacheManagementRow()->config().subtitle,
              t.cacheConfigsSubtitle(12, formatCacheBytes(t, 1572864)));

    click(screen->cacheManagementRow());
    ASSERT_EQ(overlays->count(), 1);
    QStringList shown;
    // The dialog names its lines cacheDetailsLine0 to cacheDetailsLine8; all nine must exist.
    for (int i = 0; i < 9; ++i) {
        auto* line = overlays->topContent()->findChild<settings_kit::KitText*>(
            QStringLiteral("cacheDetailsLine%1").arg(i));
        ASSERT_NE(line, nullptr) << i;
        shown << line->text();
    }
    // Server list lines come before config cache lines; `isValid` is passed to its label as the
    // text "true", and the 7.9-minute age as 7.
    EXPECT_EQ(shown,
              (QStringList{t.serverListCache(), t.cacheCountLabel(40), t.cacheValidLabel("true"),
                           t.cacheAgeMinutes(7), t.configCache(), t.cacheTotalFiles(12),
                           t.cacheValidConfigs(10), t.cacheExpiredConfigs(2),
                           t.cacheSizeLabel(formatCacheBytes(t, 1572864))}));
    overlays->closeTop();
    ASSERT_TRUE(waitUntil([&] { return overlays->count() == 0; }));

    // Refreshed statistics without the profile cache's figures.
    stats = {{"serverListCache", {{"serverCount", 3}}}};
    // The new statistics lack the config cache entirely, so after the refresh the row falls back
    // to zero files and zero bytes.
    auto* refresh = screen->cacheRefreshButton();
    QTest::mouseClick(refresh, Qt::LeftButton, {}, refresh->rect().center());
    runTask(screen->whenIdle());
    EXPECT_EQ(screen->cacheManagementRow()->config().subtitle,
              t.cacheConfigsSubtitle(0, LocalizedFormat::size(t, 0)));
}

TEST_P(SettingsScreenTest, TheLanguageDialogChangesTheLanguage)
{
    SettingsScreen* screen = openScreen();
    const QString current = QString::fromLatin1(GetParam());
    EXPECT_EQ(screen->languageRow()->config().subtitle,
              LocaleProvider::getLanguageDisplayName(current));
    click(screen->languageRow());
    ASSERT_EQ(overlays->count(), 1);
    QWidget* dialog = overlays->topContent();
    // The current language's choice carries the check mark.
    ASSERT_TRUE(dialog->findChild<QWidget*>("languageChoice_" + current)
                    ->findChild<QWidget*>("currentLanguageCheck"));
    // From English the test picks German and from Arabic it picks English, so a change always
    // happens.
    const QString next = current == "en" ? "de" : "en";
    click(dialog->findChild<QWidget*>("languageChoice_" + next));
    // Choosing a language closes the dialog by itself.
    ASSERT_TRUE(waitUntil([&] { return overlays->count() == 0; }));
    runTask(screen->whenIdle());
    EXPECT_EQ(locale->locale(), next);
    EXPECT_EQ(screen->languageRow()->config().subtitle,
              LocaleProvider::getLanguageDisplayName(next));
}

TEST(SettingsCacheBytes, StepsAtEachPowerOf1024)
{
    LocalizationHost host(QStringLiteral("en"));
    // Below 1024 the value stays in bytes; from each power of 1024 upward it is shown with one
    // decimal in the next unit, so 1048575 bytes is still "1024.0 KB" and 1048576 becomes "1.0
    // MB".
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1025, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {1073741823, "1024.0 MB"},
        {1073741824, "1.0 GB"},
        {1073741825, "1.0 GB"},
        {5LL * 1073741824, "5.0 GB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(formatCacheBytes(host.l10n(), bytes), QString::fromLatin1(text)) << bytes;
    // Without statistics the row shows the loading text instead of figures.
    EXPECT_EQ(cacheRowSubtitle(host.l10n(), std::nullopt), host.l10n().loadingCacheInformation());
}

// Every parameterized test runs once per language, and the parameter also sets the provider's
// preferred language.
INSTANTIATE_TEST_SUITE_P(Languages, SettingsScreenTest, ::testing::Values("en", "ar"),
                         test::languageName);

} // namespace
} // namespace velmo
