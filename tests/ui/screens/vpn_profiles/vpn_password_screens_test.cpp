/*
 * Tests the owner's VPN password settings screen and the change form it leads to. The fixture adds
 * account 7 with its primary profile and signs in through the dashboard login. It builds services
 * whose invalidation callback records each (profileId, remint) pair. Tests reroute the `standIn`
 * answers for /auth/me, /vpn/profiles and the password endpoints to drive several things: the
 * banners, which profile counts as primary, the reset-and-reveal flow, and the change form's
 * validation and results. They compare the exact requests sent from a marked point.
 * `ChangeVpnPasswordScreen::push` is launched as a task whose bool tells whether the form closed
 * after a successful change.
 */
#include "profile_screens_fixture.h"

#include "ui/screens/obscured_text_field.h"
#include "ui/screens/vpn_profiles/vpn_password_settings_screen.h"
#include "ui/screens/vpn_profiles/vpn_profile_form_sheets.h"
#include "ui/screens/auth/auth_form_parts.h"
#include "ui/settings_kit/premium_settings_scaffold.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/settings_kit/settings_notes.h"
#include "ui/settings_kit/settings_rows.h"

#include "platform/storage_error.h"

#include <QLabel>

namespace velmo {
namespace {

using nlohmann::json;
using test::launch;
using test::runTask;
using test::StandInAnswer;
using test::TunnelServiceStandIn;
using test::waitUntil;

// Long enough for the change form's eight-character minimum; used as both the new password and its
// confirmation.
const QString kNewPassword = QStringLiteral("new-Pa55word");

// The owner of account 7 with its primary profile 70 (vpn-7 / pw-7) on the stand-in, a home
// page under the screens, and the tunnel invalidations recorded.
class VpnPasswordScreensTest : public test::ProfileScreensFixture {
protected:
    VpnPasswordScreensTest()
    {
        // Account 7 with the owner's e-mail; `signIn` logs in with it.
        addAccount(7, "owner@example.com", true);
        addOwnProfile();
        navigator->setHome(namedPageRoute(QStringLiteral("home"), [] { return new QWidget; }));
    }

    // A failed ASSERT here only leaves this helper, so callers carry on after a failed sign-in.
    void signIn()
    {
        const auto result =
            runTask(service().loginDashboard("owner@example.com", QStringLiteral("correct horse")));
        ASSERT_TRUE(result.success);
        // Hands the login token to `tunnels` for account 7, so tunnel requests made with that
        // bearer are accepted.
        tunnels.acceptBearer(*result.token, 7);
        // The auth state turns signed-in asynchronously after the login, hence the wait.
        ASSERT_TRUE(waitUntil([this] { return authState.isAccountSignedIn(); }));
    }

    // Returns a new value each call, so a test can copy it and replace single members, as the
    // throwing test does.
    VpnPasswordScreenServices services()
    {
        return VpnPasswordScreenServices::over(
            service(), store, authState,
            [this](std::optional<qint64> profileId, bool remint) -> QCoro::Task<void> {
                invalidations.emplace_back(profileId, remint);
                co_return;
            });
    }

    VpnPasswordSettingsScreen* openOwnerScreen()
    {
        navigator->push(VpnPasswordSettingsScreen::route(*localization, services()));
        auto* screen = dynamic_cast<VpnPasswordSettingsScreen*>(navigator->currentWidget());
        // Waits for the screen's opening load, so state checks see its finished result.
        runTask(screen->whenIdle());
        return screen;
    }

    // The account answer with this tunnel_auth block, or without one.
    void serveTunnelAuth(std::optional<json> tunnelAuth)
    {
        // Builds on account 7, the only account this fixture adds.
        const auto& account = accounts.accounts().first();
        json vpn = test::AccountServiceStandIn::vpnJson(account);
        // With a block, sets or replaces `vpn.tunnel_auth`; with nullopt, removes the key so the
        // answer has none.
        if (tunnelAuth)
            vpn["tunnel_auth"] = *tunnelAuth;
        else
            vpn.erase("tunnel_auth");
        // Every later GET /auth/me answers with this user and vpn pair, so the next load or
        // refresh reads the chosen block.
        standIn.route(
            "GET", api("/auth/me"),
            StandInAnswer::json(200, test::successEnvelope(
                                         {{"user", test::AccountServiceStandIn::userJson(account)},
                                          {"vpn", vpn}})));
    }

    // "METHOD path" of the requests from `from` on.
    QStringList requestsFrom(qsizetype from) const
    {
        // Lists requests from index `from` on, so a test can mark `standIn.requests().size()` and
        // then compare only what one step sent.
        QStringList lines;
        const auto& all = standIn.requests();
        for (qsizetype i = from; i < all.size(); ++i)
            lines << QString::fromLatin1(all[i].method) + QLatin1Char(' ') + all[i].path;
        return lines;
    }

    // F5 goes to the window handle rather than the screen, checking that the shortcut works from
    // the window; both ways then wait for the reload to finish.
    void pressRefresh(VpnPasswordSettingsScreen* screen, bool byKey)
    {
        if (byKey)
            QTest::keyClick(window.windowHandle(), Qt::Key_F5);
        else
            click(screen->refreshButton());
        runTask(screen->whenIdle());
    }

    std::vector<std::pair<std::optional<qint64>, bool>> invalidations;
};

// The change variant appears when the owner's VPN password is exposed, or when the login UI is on
// with a method other than sanctum_session. Otherwise, with no block or with the login UI over
// sanctum_session, the screen shows the reset-recommended banner and the "know your current
// password" wording.
TEST_P(VpnPasswordScreensTest, TheTunnelAuthDecidesTheBannerAndTheChangeVariant)
{
    signIn();
    const AppLocalizations& t = l10n();
    const QString context = t.vpnPasswordProfileContext("Primary", "vpn-7");
    struct Case {
        const char* name;
        std::optional<json> tunnelAuth;
        bool changeVariant;
    };
    const std::vector<Case> cases{
        {"no tunnel_auth block", std::nullopt, false},
        {"password exposed",
         json{{"primary_method", "sanctum_session"}, {"owner_vpn_password_exposed", true}}, true},
        {"login UI with another method",
         json{{"primary_method", "vpn_credentials"}, {"owner_vpn_login_ui", true}}, true},
        {"login UI over the account session",
         json{{"primary_method", "sanctum_session"}, {"owner_vpn_login_ui", true}}, false},
    };
    VpnPasswordSettingsScreen* screen = nullptr;
    bool byKey = false;
    // The first row opens the screen; later rows refresh it, alternating F5 and the button: the
    // second row uses F5, the third the button, the fourth F5.
    for (const Case& row : cases) {
        serveTunnelAuth(row.tunnelAuth);
        if (!screen)
            screen = openOwnerScreen();
        else
            pressRefresh(screen, byKey = !byKey);
        ASSERT_FALSE(screen->loading()) << row.name;
        EXPECT_EQ(screen->resetRecommendedBanner()->isVisibleTo(screen), !row.changeVariant)
            << row.name;
        EXPECT_EQ(screen->changeSectionTitle()->text(),
                  row.changeVariant ? t.changeVpnPassword() : t.vpnPasswordChangeKnowCurrent())
            << row.name;
        // In the change variant the row's subtitle names the profile; otherwise it uses the row's
        // fixed subtitle.
        EXPECT_EQ(screen->changeRow()->config().subtitle,
                  row.changeVariant ? context : t.changeVpnPasswordRowSubtitle())
            << row.name;
        EXPECT_EQ(screen->profileContextText()->text(), context) << row.name;
        EXPECT_EQ(screen->primarySubtitleText()->text(), t.vpnProfilePrimarySubtitle("vpn-7"));
        EXPECT_TRUE(screen->primarySubtitleText()->isVisibleTo(screen)) << row.name;
        EXPECT_FALSE(screen->multipleProfilesBanner()->isVisibleTo(screen)) << row.name;
        EXPECT_FALSE(screen->loadErrorBanner()->isVisibleTo(screen)) << row.name;
    }
    // One opening load plus three refreshes: four fetches of /vpn/profiles, one per row.
    EXPECT_EQ(standIn.hits("GET", api("/vpn/profiles")), static_cast<int>(cases.size()));
}

// With two profiles, the one flagged primary (70) is managed and the hint banner shows. After
// that, a list with no primary flag picks its first entry.
TEST_P(VpnPasswordScreensTest, TwoProfilesBringTheHintAndAnUnmarkedListManagesItsFirstProfile)
{
    signIn();
    TunnelServiceStandIn::Profile phone = ownProfile();
    phone.id = 71;
    phone.username = QStringLiteral("vpn-7-phone");
    phone.name = QStringLiteral("Phone");
    phone.isPrimary = false;
    tunnels.addProfile(phone);
    auto* screen = openOwnerScreen();
    EXPECT_TRUE(screen->multipleProfilesBanner()->isVisibleTo(screen));
    EXPECT_EQ(screen->primaryProfile()->id, 70);

    // The first entry gives its id as the string "72", and the second has no username; the screen
    // must still pick the first.
    standIn.route(
        "GET", api("/vpn/profiles"),
        StandInAnswer::json(200, {{"data",
                                   {{"profiles",
                                     {{{"id", "72"}, {"name", "Desk"}, {"username", "desk"}},
                                      {{"id", 73}, {"name", "Car"}}}}}}}));
    pressRefresh(screen, true);
    ASSERT_TRUE(screen->primaryProfile());
    // The string id "72" is read as the number 72.
    EXPECT_EQ(screen->primaryProfile()->id, 72);
    EXPECT_EQ(screen->profileContextText()->text(),
              l10n().vpnPasswordProfileContext("Desk", "desk"));
    // The picked profile is not flagged primary, so the primary subtitle is hidden.
    EXPECT_FALSE(screen->primarySubtitleText()->isVisibleTo(screen));
}

TEST_P(VpnPasswordScreensTest, AResetRevealsTheNewPasswordOnceAndThenReloads)
{
    signIn();
    auto* screen = openOwnerScreen();
    // Requests sent before this index belong to sign-in and the opening load, and are left out of
    // the comparison below.
    const qsizetype mark = standIn.requests().size();
    ASSERT_TRUE(screen->resetButton()->isEnabled());
    click(screen->resetButton());
    EXPECT_TRUE(screen->resetting());

    // The reveal sheet opens while the reset flow waits on it; the busy state has already ended by
    // then.
    auto* sheet = openSheet<VpnProfileCredentialsRevealSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->usernameValue()->text(), "vpn-7");
    EXPECT_EQ(sheet->passwordValue()->text(), tunnels.resetPassword);
    EXPECT_FALSE(screen->resetting());
    click(sheet->okButton());
    runTask(screen->whenIdle());

    // Exact order: reset, reveal of profile 70, then the reload of /auth/me and /vpn/profiles,
    // which happens only after OK is clicked.
    EXPECT_EQ(requestsFrom(mark),
              (QStringList{"POST " + api("/vpn/reset-password"),
                           "POST " + api("/vpn/profiles/70/reveal-password"),
                           "GET " + api("/auth/me"), "GET " + api("/vpn/profiles")}));
    ASSERT_EQ(invalidations.size(), 1u);
    // A reset invalidates the tunnel with remint false, while a change (see the change-form test)
    // uses true.
    EXPECT_FALSE(invalidations[0].second) << "a reset does not re-mint";
    EXPECT_EQ(screen->operationErrorText(), std::nullopt);
}

// A failed reveal stops after two requests (reset and reveal), and a failed reset after one;
// neither triggers the reload. A 410 with VPN_PASSWORD_ALREADY_REVEALED maps to its own text. HTML
// pages and dropped connections fall back to the generic reveal or reset failure text.
TEST_P(VpnPasswordScreensTest, AFailedResetOrRevealShowsTheMappedTextAndDoesNotReload)
{
    signIn();
    auto* screen = openOwnerScreen();
    const AppLocalizations& t = l10n();
    // The route pattern keeps `{id}` as written, as the reveal route for a profile id.
    const QString reveal = api("/vpn/profiles/{id}/reveal-password");
    const QString reset = api("/vpn/reset-password");
    struct Case {
        const char* name;
        QString path;
        StandInAnswer answer;
        QString shown;
        int requests;
    };
    const std::vector<Case> cases{
        {"reveal already used", reveal,
         StandInAnswer::json(
             410, {{"message", "gone"}, {"error_code", "VPN_PASSWORD_ALREADY_REVEALED"}}),
         t.vpnProfilesPasswordAlreadyRevealed(), 2},
        {"reveal answered by a proxy page", reveal,
         StandInAnswer::text(502, "<html><body>Bad gateway</body></html>", "text/html"),
         t.vpnProfilesRevealFailed(), 2},
        {"reveal connection dropped", reveal, StandInAnswer::drop(), t.vpnProfilesRevealFailed(),
         2},
        {"reset refused by a proxy page", reset,
         StandInAnswer::text(503, "<html>Service Unavailable</html>", "text/html"),
         t.vpnPasswordResetFailed(), 1},
        {"reset connection dropped", reset, StandInAnswer::drop(), t.vpnPasswordResetFailed(), 1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Replaces one route per row, so in the reset rows the reveal endpoint is never reached.
        standIn.route("POST", row.path, row.answer);
        const qsizetype mark = standIn.requests().size();
        click(screen->resetButton());
        runTask(screen->whenIdle());
        EXPECT_EQ(requestsFrom(mark).size(), row.requests) << row.name << ": reloaded";
        EXPECT_EQ(screen->operationErrorText(), row.shown) << row.name;
        EXPECT_TRUE(screen->operationErrorBanner()->isVisibleTo(screen)) << row.name;
        EXPECT_FALSE(screen->resetting()) << row.name;
        EXPECT_TRUE(screen->resetButton()->isEnabled()) << row.name;
        // No sheet is left open after a failure.
        EXPECT_EQ(overlays->count(), 0) << row.name;
        // Restores the route for the next case.
        standIn.route("POST", row.path, StandInAnswer::json(500, {{"message", "x"}}));
    }
}

// A request that throws instead of answering ends the busy state with the failure shown, on
// the owner screen's reset and on the change form.
TEST_P(VpnPasswordScreensTest, ARequestThatThrowsEndsTheBusyStateWithItsFailure)
{
    signIn();
    // A copy of the normal services with the reset and the change swapped for coroutines that
    // throw a StorageError.
    VpnPasswordScreenServices throwing = services();
    throwing.resetPrimaryPassword = []() -> QCoro::Task<PasswordOperationResult> {
        throw StorageError(QStringLiteral("the secure store is locked"));
        // The unreachable co_return makes the lambda a coroutine, so the throw comes out of the
        // awaited task rather than out of the call that creates it.
        co_return PasswordOperationResult::done();
    };
    throwing.changePassword = [](QString, QString, QString,
                                 std::optional<qint64>) -> QCoro::Task<PasswordOperationResult> {
        throw StorageError(QStringLiteral("the secure store is locked"));
        co_return PasswordOperationResult::done();
    };
    navigator->push(VpnPasswordSettingsScreen::route(*localization, throwing));
    auto* screen = dynamic_cast<VpnPasswordSettingsScreen*>(navigator->currentWidget());
    ASSERT_NE(screen, nullptr);
    runTask(screen->whenIdle());
    ASSERT_TRUE(screen->resetButton()->isEnabled());
    click(screen->resetButton());
    runTask(screen->whenIdle());
    EXPECT_FALSE(screen->resetting());
    EXPECT_TRUE(screen->resetButton()->isEnabled());
    // A thrown reset shows the same reset failure text as a refused one.
    EXPECT_EQ(screen->operationErrorText(), l10n().vpnPasswordResetFailed());
    EXPECT_TRUE(screen->operationErrorBanner()->isVisibleTo(screen));
    EXPECT_EQ(overlays->count(), 0);

    // Pushed without a profile; `closed` completes only when the form leaves the navigator.
    auto closed = launch(ChangeVpnPasswordScreen::push(*localization, throwing, std::nullopt));
    auto* form = dynamic_cast<ChangeVpnPasswordScreen*>(navigator->currentWidget());
    ASSERT_NE(form, nullptr);
    type(form->currentField(), QStringLiteral("pw-7"));
    type(form->newField(), kNewPassword);
    type(form->confirmationField(), kNewPassword);
    click(form->submitButton());
    ASSERT_TRUE(waitUntil([&] { return !form->busy(); }));
    // A thrown change is shown as a connection failure, and the typed new password stays.
    EXPECT_EQ(form->errorText(), l10n().errConnectionFailed());
    EXPECT_EQ(form->newField()->text(), kNewPassword);
    EXPECT_FALSE(closed.isCompleted());
    click(form->scaffold()->backButton());
    // The back button's close finishes only once deferred deletions have run; after that the task
    // answers false.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(closed.isCompleted());
    EXPECT_FALSE(closed.get());
}

TEST_P(VpnPasswordScreensTest, WithoutAPrimaryProfileTheResetIsNotOffered)
{
    signIn();
    // Both loads fail: /auth/me answers a 500 HTML page and /vpn/profiles drops its connection.
    standIn.route("GET", api("/auth/me"),
                  StandInAnswer::text(500, "<html>Internal Server Error</html>", "text/html"));
    standIn.route("GET", api("/vpn/profiles"), StandInAnswer::drop());
    auto* screen = openOwnerScreen();
    // Under these failures the load error is the sign-in-required text.
    EXPECT_EQ(screen->loadErrorText(), l10n().vpnProfilesSignInRequired());
    EXPECT_TRUE(screen->loadErrorBanner()->isVisibleTo(screen));
    EXPECT_FALSE(screen->primaryProfile());
    EXPECT_FALSE(screen->resetButton()->isEnabled());
    EXPECT_FALSE(screen->changeRow()->tappable());

    // Neither the disabled button nor a direct call to `resetPrimaryPasswordAndReveal` starts a
    // reset when no primary profile is known.
    click(screen->resetButton());
    screen->resetPrimaryPasswordAndReveal();
    runTask(screen->whenIdle());
    EXPECT_EQ(standIn.hits("POST", api("/vpn/reset-password")), 0);
    EXPECT_FALSE(screen->resetting());
    EXPECT_TRUE(invalidations.empty());
}

TEST_P(VpnPasswordScreensTest, ASignedOutAccountSeesOnlyTheSignInBannerUntilItSignsIn)
{
    // Opened before `signIn`, so no token exists yet.
    auto* screen = openOwnerScreen();
    EXPECT_TRUE(screen->signedOutBanner()->isVisibleTo(screen));
    EXPECT_FALSE(screen->resetButton()->isVisibleTo(screen));
    EXPECT_EQ(standIn.hits("GET", api("/vpn/profiles")), 0) << "no token, no request";

    signIn();
    // The signed-out banner hides without a refresh once the auth state changes.
    ASSERT_TRUE(waitUntil([&] { return !screen->signedOutBanner()->isVisibleTo(screen); }));
    // The profiles are only loaded by this refresh; the reset button appears after it.
    pressRefresh(screen, false);
    EXPECT_TRUE(screen->resetButton()->isVisibleTo(screen));
    EXPECT_TRUE(screen->resetButton()->isEnabled());
}

TEST_P(VpnPasswordScreensTest, TheChangeFormRefusesShortPasswordsAndClosesWithTrueOnSuccess)
{
    signIn();
    auto* ownerScreen = openOwnerScreen();
    // Tapping the change row navigates to the change form's route; the form is popped and then
    // pushed again with the primary profile.
    click(ownerScreen->changeRow());
    ASSERT_EQ(navigator->currentRouteName(), ChangeVpnPasswordScreen::routeName);
    navigator->pop();

    const VpnProfileListItem primary = *ownerScreen->primaryProfile();
    auto closed = launch(ChangeVpnPasswordScreen::push(*localization, services(), primary));
    auto* form = dynamic_cast<ChangeVpnPasswordScreen*>(navigator->currentWidget());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->profileContextText()->text(),
              l10n().vpnPasswordProfileContext("Primary", "vpn-7"));
    const AppLocalizations& t = l10n();
    struct Case {
        const char* name;
        QString current, password, confirmation;
        std::optional<QString> currentError, newError, confirmationError;
    };
    // Unlike the shared screen, an empty new password gets the eight-character message rather than
    // "required", and an empty current password gets the "enter your VPN password" text.
    const std::vector<Case> cases{
        {"seven characters", "pw-7", "1234567", "1234567", std::nullopt, t.vpnPasswordMin8(),
         std::nullopt},
        {"nothing typed", "", "", "", t.enterVpnPassword(), t.vpnPasswordMin8(), std::nullopt},
        {"confirmation differs", "pw-7", kNewPassword, kNewPassword + " ", std::nullopt,
         std::nullopt, t.passwordsDoNotMatch()},
    };
    for (const Case& row : cases) {
        type(form->currentField(), row.current);
        type(form->newField(), row.password);
        type(form->confirmationField(), row.confirmation);
        click(form->submitButton());
        EXPECT_EQ(form->currentField()->config().errorText, row.currentError) << row.name;
        EXPECT_EQ(form->newField()->config().errorText, row.newError) << row.name;
        EXPECT_EQ(form->confirmationField()->config().errorText, row.confirmationError) << row.name;
    }
    // None of the refused submits reached the change endpoint.
    EXPECT_EQ(standIn.hits("POST", api("/vpn/change-password")), 0);

    // A wrong current password: the service's words, and the typed fields stay.
    type(form->currentField(), QStringLiteral("not-the-password"));
    type(form->newField(), kNewPassword);
    type(form->confirmationField(), kNewPassword);
    // Return in the confirmation field submits, and the form is busy at once.
    QTest::keyClick(form->confirmationField()->input(), Qt::Key_Return);
    EXPECT_TRUE(form->busy());
    ASSERT_TRUE(waitUntil([&] { return !form->busy(); }));
    ASSERT_TRUE(form->errorText());
    EXPECT_TRUE(form->errorBanner()->isVisibleTo(form));
    EXPECT_EQ(form->currentField()->text(), "not-the-password");
    EXPECT_EQ(form->newField()->text(), kNewPassword);
    EXPECT_FALSE(closed.isCompleted());

    type(form->currentField(), QStringLiteral("pw-7"));
    click(form->submitButton());
    // A successful change closes the form with true and removes it from the navigator.
    ASSERT_TRUE(waitUntil([&] { return closed.isCompleted(); }));
    EXPECT_TRUE(closed.get());
    EXPECT_NE(navigator->currentRouteName(), ChangeVpnPasswordScreen::routeName);
    EXPECT_EQ(tunnels.passwordOf("vpn-7"), kNewPassword);
    ASSERT_EQ(invalidations.size(), 1u);
    // A change invalidates the tunnel for profile 70 with remint true.
    EXPECT_EQ(invalidations[0], std::make_pair(std::optional<qint64>(70), true));
}

TEST_P(VpnPasswordScreensTest, AChangeThatFailsWithoutAReadableAnswerKeepsTheTypedFields)
{
    signIn();
    auto closed = launch(ChangeVpnPasswordScreen::push(*localization, services(), std::nullopt));
    auto* form = dynamic_cast<ChangeVpnPasswordScreen*>(navigator->currentWidget());
    ASSERT_NE(form, nullptr);
    struct Case {
        const char* name;
        StandInAnswer answer;
        QString shown;
    };
    // An HTML page and a JSON array body both fall back to the change-failed text; only a dropped
    // connection shows the connection failure text.
    const Case cases[] = {
        {"a proxy page", StandInAnswer::text(502, "<html>Bad gateway</html>", "text/html"),
         l10n().vpnPasswordChangeFailed()},
        {"a dropped connection", StandInAnswer::drop(), l10n().errConnectionFailed()},
        {"a body that is no object", StandInAnswer::json(500, json::array({1, 2})),
         l10n().vpnPasswordChangeFailed()},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        standIn.route("POST", api("/vpn/change-password"), row.answer);
        type(form->currentField(), QStringLiteral("pw-7"));
        type(form->newField(), kNewPassword);
        type(form->confirmationField(), kNewPassword);
        click(form->submitButton());
        ASSERT_TRUE(waitUntil([&] { return !form->busy(); }));
        EXPECT_EQ(form->errorText(), row.shown);
        EXPECT_EQ(form->currentField()->text(), "pw-7");
        EXPECT_EQ(form->confirmationField()->text(), kNewPassword);
        EXPECT_FALSE(closed.isCompleted());
    }
    // No failed change invalidates the tunnel.
    EXPECT_TRUE(invalidations.empty());
    // Closed by its back button: the page goes, and the form answers false.
    click(form->scaffold()->backButton());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(closed.isCompleted());
    EXPECT_FALSE(closed.get());
}

INSTANTIATE_TEST_SUITE_P(Languages, VpnPasswordScreensTest, ::testing::Values("en", "ar"),
                         test::languageName);

} // namespace
} // namespace velmo
