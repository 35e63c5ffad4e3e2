#include "profile_screens_fixture.h"

#include "ui/screens/auth/auth_form_parts.h"
#include "ui/screens/obscured_text_field.h"
#include "ui/screens/vpn_profiles/vpn_profile_form_sheets.h"
#include "ui/screens/vpn_profiles/vpn_profiles_settings_screen.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/settings_kit/settings_notes.h"
#include "ui/settings_kit/settings_rows.h"
#include "ui/settings_kit/settings_sections.h"

#include <QLabel>

namespace velmo {
namespace {

using nlohmann::json;
using test::runTask;
using test::StandInAnswer;
using test::TunnelServiceStandIn;
using test::waitUntil;
using Action = VpnProfileSheetAction;

// Typed into every set-password sheet; the expected JSON bodies spell this value out literally, so
// changing it means changing those strings too.
const QString kNewPassword = QStringLiteral("new-Pa55word");

// The owner of account 7 signed in, with the primary profile 70 (vpn-7) and a laptop profile
// 71 (vpn-7-laptop) on the stand-in; the tunnel session is issued for the laptop. Tunnel
// invalidations go to the real coordinator and are recorded.
class VpnProfilesScreenTest : public test::ProfileScreensFixture {
protected:
    // The laptop is a copy of ownProfile(), so it keeps every field not overridden below. A home
    // route is set so that pushing the screen leaves something to pop back to.
    VpnProfilesScreenTest()
    {
        addAccount(7, "owner@example.com", true);
        addOwnProfile();
        TunnelServiceStandIn::Profile laptop = ownProfile();
        laptop.id = 71;
        laptop.username = QStringLiteral("vpn-7-laptop");
        laptop.password = QStringLiteral("laptop-Pa55");
        laptop.name = QStringLiteral("Laptop");
        laptop.isPrimary = false;
        tunnels.addProfile(laptop);
        navigator->setHome(namedPageRoute(QStringLiteral("home"), [] { return new QWidget; }));
    }

    // ASSERT_* inside a void helper returns only from this helper, so the calling test goes on
    // after a failed sign-in. Passing false skips the session exchange for tests that need no
    // tunnel.
    void signIn(bool withSession = true)
    {
        const auto result =
            runTask(service().loginDashboard("owner@example.com", QStringLiteral("correct horse")));
        ASSERT_TRUE(result.success);
        tunnels.acceptBearer(*result.token, 7);
        // Auth state follows the login asynchronously, so the helper polls rather than reading it
        // at once.
        ASSERT_TRUE(waitUntil([this] { return authState.isAccountSignedIn(); }));
        if (!withSession)
            return;
        ASSERT_TRUE(runTask(coordinator.exchangeOwnerSanctumSession(std::nullopt, 71)).success);
        ASSERT_EQ(tunnel.currentSession()->profileId, 71);
    }

    VpnProfilesScreenServices services()
    {
        // The invalidation callback appends (profileId, remint) before awaiting the coordinator,
        // so the record exists even while the coordinator call is still running.
        return VpnProfilesScreenServices::over(
            service(), store, authState, tunnel,
            [this](std::optional<qint64> profileId, bool remint) -> QCoro::Task<void> {
                invalidations.emplace_back(profileId, remint);
                co_await coordinator.invalidateLocalTunnelAfterCredentialChange(profileId, remint);
            },
            {});
    }

    VpnProfilesSettingsScreen* openScreen()
    {
        navigator->push(VpnProfilesSettingsScreen::route(*localization, services()));
        auto* screen = dynamic_cast<VpnProfilesSettingsScreen*>(navigator->currentWidget());
        // Waits out the first list load, so callers start from a settled list.
        runTask(screen->whenIdle());
        return screen;
    }

    // Relies on rows() being parallel to profiles() by index; returns nullptr when no listed
    // profile has that id.
    SettingsRow* rowOf(VpnProfilesSettingsScreen* screen, qint64 id)
    {
        for (qsizetype i = 0; i < screen->profiles().size(); ++i)
            if (screen->profiles()[i].id == id)
                return screen->rows().at(static_cast<std::size_t>(i));
        return nullptr;
    }

    // Taps the profile's row and picks the action in its sheet.
    void choose(VpnProfilesSettingsScreen* screen, qint64 id, Action action)
    {
        SettingsRow* row = rowOf(screen, id);
        ASSERT_NE(row, nullptr);
        click(row);
        auto* sheet = openSheet<VpnProfileActionsSheet>();
        ASSERT_NE(sheet, nullptr);
        // Fails the test when the sheet does not offer the wanted action for this profile.
        for (VpnProfileActionRow* choice : sheet->rows()) {
            if (choice->action() == action) {
                click(choice);
                return;
            }
        }
        FAIL() << "no such row in the actions sheet";
    }

    // "METHOD path body" of the profile requests from `from` on.
    QStringList profileRequestsFrom(qsizetype from) const
    {
        QStringList lines;
        const auto& all = standIn.requests();
        for (qsizetype i = from; i < all.size(); ++i) {
            // Sign-in and tunnel traffic are skipped, so only profile calls are compared.
            if (!all[i].path.startsWith(api("/vpn/profiles")))
                continue;
            QString line = QString::fromLatin1(all[i].method) + QLatin1Char(' ') + all[i].path;
            // A request with no body stays as "METHOD path", which is how the reveal and
            // disconnect entries in the tables are written.
            if (!all[i].body.isEmpty())
                line += QLatin1Char(' ') + QString::fromUtf8(all[i].body);
            lines << line;
        }
        return lines;
    }

    // Pairs of profile id and remint flag, in call order; tests clear it before each case they
    // compare.
    std::vector<std::pair<std::optional<qint64>, bool>> invalidations;
};

TEST_P(VpnProfilesScreenTest, TheCapacityBlockFollowsTheSlotsOfTheAnswer)
{
    // No session is needed here, since only the list and its capacity block are checked.
    signIn(false);
    auto* screen = openScreen();
    const AppLocalizations& t = l10n();
    struct Case {
        const char* name;
        std::optional<bool> canCreate;
        std::optional<qint64> max;
        bool reportsUsed;
        bool showsBlock, showsSlots, showsAtCap, showsAdd;
        QString slotsLine;
    };
    const Case cases[] = {
        {"free slot", std::nullopt, 3, true, true, true, false, true, t.vpnProfilesSlots(2, 3)},
        {"at capacity", std::nullopt, 2, true, true, true, true, false, t.vpnProfilesSlots(2, 2)},
        {"refused without a maximum", false, std::nullopt, true, false, false, false, false, {}},
        {"allowed without a maximum", true, std::nullopt, true, true, false, false, true, {}},
        {"no used count", std::nullopt, 5, false, true, true, false, true,
         t.vpnProfilesSlots(2, 5)},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        tunnels.canCreateOverride = row.canCreate;
        tunnels.maxVpnAccounts = row.max;
        tunnels.reportsUsedSlots = row.reportsUsed;
        // Every case refreshes the same screen, so each one also checks that visibility switches
        // back from the case before it.
        screen->refresh();
        runTask(screen->whenIdle());
        EXPECT_EQ(screen->capacityBlock()->isVisibleTo(screen), row.showsBlock);
        EXPECT_EQ(screen->slotsLine()->isVisibleTo(screen), row.showsSlots);
        if (row.showsSlots) {
            EXPECT_EQ(screen->slotsLine()->text(), row.slotsLine);
        }
        EXPECT_EQ(screen->atCapacityBanner()->isVisibleTo(screen), row.showsAtCap);
        if (row.showsAtCap) {
            EXPECT_EQ(screen->atCapacityBanner()->config().message,
                      t.vpnProfilesAtCapBanner(*row.max));
        }
        EXPECT_EQ(screen->addButton()->isVisibleTo(screen), row.showsAdd);
    }
    // Rows in answer order: the primary one locked, the laptop with its user name only.
    ASSERT_EQ(screen->rows().size(), 2u);
    // The primary row joins its subtitle and the locked note with " · "; the laptop row shows only
    // its user name and has no trailing widget.
    EXPECT_EQ(screen->rows()[0]->config().subtitle,
              t.vpnProfilePrimarySubtitle("vpn-7") + " · " + t.vpnProfileLockedToAccount());
    EXPECT_EQ(screen->rows()[1]->config().subtitle, "vpn-7-laptop");
    EXPECT_FALSE(screen->rows()[1]->config().trailing);
}

TEST_P(VpnProfilesScreenTest, ListFailuresReplaceTheListAndARetryBringsItBack)
{
    auto* screen = openScreen();
    // Before sign-in the screen shows the signed-out banner, hides the list and sends no list
    // request.
    EXPECT_TRUE(screen->signedOutBanner()->isVisibleTo(screen));
    EXPECT_FALSE(screen->profilesSection()->isVisibleTo(screen));
    EXPECT_EQ(hits("GET", "/vpn/profiles"), 0) << "no token, no request";

    signIn(false);
    // Signing in alone clears the banner; no reopen is needed.
    ASSERT_TRUE(waitUntil([&] { return !screen->signedOutBanner()->isVisibleTo(screen); }));
    const AppLocalizations& t = l10n();
    struct Case {
        const char* name;
        StandInAnswer answer;
        QString shown;
    };
    // A 401 reads as sign-in required, while a dropped connection and a 200 whose body is an array
    // both read as a connection failure.
    const Case cases[] = {
        {"refused", StandInAnswer::json(401, {{"message", "Unauthenticated."}}),
         t.vpnProfilesSignInRequired()},
        {"dropped connection", StandInAnswer::drop(), t.errConnectionFailed()},
        {"an answer that is no object", StandInAnswer::json(200, json::array({1})),
         t.errConnectionFailed()},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        standIn.route("GET", api("/vpn/profiles"), row.answer);
        // F5 is sent to the window to trigger the reload, rather than calling refresh().
        QTest::keyClick(window.windowHandle(), Qt::Key_F5);
        runTask(screen->whenIdle());
        EXPECT_FALSE(screen->loading());
        EXPECT_EQ(screen->errorText(), row.shown);
        EXPECT_TRUE(screen->errorBanner()->isVisibleTo(screen));
        // While an error is shown, the list section is hidden, not left stale.
        EXPECT_FALSE(screen->profilesSection()->isVisibleTo(screen));
    }
    // Back to the stand-in's own list.
    standIn.route("GET", api("/vpn/profiles"),
                  StandInAnswer::json(200, test::successEnvelope({{"profiles", json::array()},
                                                                  {"can_create", true}})));
    // The refresh button clears the error. The empty list with can_create set then shows the empty
    // banner.
    click(screen->refreshButton());
    runTask(screen->whenIdle());
    EXPECT_EQ(screen->errorText(), std::nullopt);
    EXPECT_TRUE(screen->emptyBanner()->isVisibleTo(screen));
    EXPECT_EQ(screen->emptyBanner()->config().message, t.vpnProfilesEmpty());
}

TEST_P(VpnProfilesScreenTest, EachActionSendsItsRequestsAndFollowsTheTable)
{
    signIn();
    // The tablet is added after sign-in but before the screen opens, so the first load already
    // lists it. revealAvailable lets the reveal case below succeed.
    TunnelServiceStandIn::Profile tablet = ownProfile();
    tablet.id = 72;
    tablet.username = QStringLiteral("vpn-7-tablet");
    tablet.name = QStringLiteral("Tablet");
    tablet.isPrimary = false;
    tablet.revealAvailable = true;
    tunnels.addProfile(tablet);
    auto* screen = openScreen();
    const AppLocalizations& t = l10n();
    const QString list = "GET " + api("/vpn/profiles");
    // %1 takes the method and %2 the id or "id/suffix", e.g. "POST …/vpn/profiles/72/disconnect".
    const QString one = "%1 " + api("/vpn/profiles/%2");

    struct Case {
        const char* name;
        qint64 id;
        Action action;
        // Fills and closes the sheets the action opens.
        std::function<void()> answerSheets;
        QStringList requests;
        std::optional<QString> snack;
        std::vector<std::pair<std::optional<qint64>, bool>> invalidated;
    };
    const auto edit = [this](const QString& name, const std::optional<QString>& username) {
        return [this, name, username] {
            auto* sheet = openSheet<VpnProfileEditSheet>();
            ASSERT_NE(sheet, nullptr);
            type(sheet->nameField(), name);
            if (username)
                type(sheet->usernameField(), *username);
            click(sheet->actions()->primary());
        };
    };
    const auto setPassword = [this] {
        auto* sheet = openSheet<VpnProfileSetPasswordSheet>();
        ASSERT_NE(sheet, nullptr);
        type(sheet->passwordField(), kNewPassword);
        click(sheet->actions()->primary());
        auto* shown = openSheet<VpnProfileCredentialsRevealSheet>();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->passwordValue()->text(), kNewPassword);
        click(shown->okButton());
    };
    const auto revealed = [this](const QString& username) {
        return [this, username] {
            auto* shown = openSheet<VpnProfileCredentialsRevealSheet>();
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->usernameValue()->text(), username);
            click(shown->okButton());
        };
    };
    const auto confirmReset = [this, revealed] {
        auto* confirm = openSheet<VpnProfileResetConfirmSheet>();
        ASSERT_NE(confirm, nullptr);
        click(confirm->actions()->primary());
        revealed(QStringLiteral("vpn-7-work"))();
    };
    const auto confirmDelete = [this] {
        auto* dialog = openSheet<VpnProfileDeleteConfirmDialog>();
        ASSERT_NE(dialog, nullptr);
        click(dialog->deleteButton());
    };
    const std::vector<Case> cases{
        {"edit with a new user name",
         71,
         Action::edit,
         edit("Work laptop", "vpn-7-work"),
         {one.arg("PATCH").arg(71) + R"( {"name":"Work laptop","username":"vpn-7-work"})", list},
         t.vpnProfilesUpdateSuccess(),
         {{71, true}}},
        {"edit of a locked profile",
         70,
         Action::edit,
         edit("Home", std::nullopt),
         {one.arg("PATCH").arg(70) + R"( {"name":"Home"})", list},
         t.vpnProfilesUpdateSuccess(),
         {}},
        {"set password of the session's profile",
         71,
         Action::setPassword,
         setPassword,
         {one.arg("POST").arg("71/set-password") + R"( {"password":"new-Pa55word"})", list},
         std::nullopt,
         {{71, true}}},
        {"reveal",
         72,
         Action::revealPassword,
         revealed(QStringLiteral("vpn-7-tablet")),
         {one.arg("POST").arg("72/reveal-password"), list},
         std::nullopt,
         {}},
        {"set password of another profile",
         72,
         Action::setPassword,
         setPassword,
         {one.arg("POST").arg("72/set-password") + R"( {"password":"new-Pa55word"})", list},
         std::nullopt,
         {}},
        {"reset of the connected session's profile",
         71,
         Action::resetPassword,
         confirmReset,
         {one.arg("POST").arg("71/disconnect"), one.arg("POST").arg("71/reset-password"),
          one.arg("POST").arg("71/reveal-password"), list},
         std::nullopt,
         {{71, false}}},
        {"disconnect",
         72,
         Action::disconnect,
         [] {},
         {one.arg("POST").arg("72/disconnect")},
         t.vpnProfilesDisconnectSuccess(),
         {}},
        {"delete",
         72,
         Action::deleteProfile,
         confirmDelete,
         {one.arg("DELETE").arg(72), list},
         t.vpnProfilesDeleteSuccess(),
         {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The laptop is in use while its password is reset.
        tunnels.profile(71).connectedElsewhere = row.action == Action::resetPassword;
        screen->refresh();
        runTask(screen->whenIdle());
        snacks->clearSnackBars();
        invalidations.clear();
        // Requests sent by the refresh above come before this mark and are left out of the
        // comparison.
        const qsizetype mark = standIn.requests().size();
        choose(screen, row.id, row.action);
        row.answerSheets();
        runTask(screen->whenIdle());
        EXPECT_EQ(profileRequestsFrom(mark), row.requests);
        EXPECT_EQ(snacks->currentMessage(), row.snack);
        EXPECT_EQ(invalidations, row.invalidated);
        // Each action must leave the screen free, with no sheet or dialog still open.
        EXPECT_FALSE(screen->busy());
        EXPECT_EQ(overlays->count(), 0);
    }
    EXPECT_EQ(tunnels.passwordOf("vpn-7-work"), tunnels.resetPassword);
    ASSERT_EQ(screen->profiles().size(), 2);
    EXPECT_EQ(screen->profiles()[1].username, "vpn-7-work");
    // The stored user-name hint follows the rename of the session's profile.
    EXPECT_EQ(runTask(store.getVpnUsername()), "vpn-7-work") << "the session's hint follows";
    // Re-minted after the set password and the user-name change, only dropped after the reset.
    EXPECT_FALSE(tunnel.currentSession());
}

TEST_P(VpnProfilesScreenTest, APrimaryProfileIsNeverDeletedAndABlockedRevealOffersTheChoiceOnce)
{
    signIn(false);
    auto* screen = openScreen();
    const qsizetype mark = standIn.requests().size();
    // Called directly because the primary row's sheet is not used here: deleting a primary profile
    // sends no request and only shows the denial snack.
    runTask(screen->runProfileAction(screen->profiles()[0], Action::deleteProfile));
    EXPECT_TRUE(profileRequestsFrom(mark).isEmpty());
    EXPECT_EQ(snacks->currentMessage(), l10n().vpnProfilesDeletePrimaryDenied());
    snacks->clearSnackBars();

    // Every reveal is refused as expired; the laptop is in use meanwhile.
    tunnels.profile(71).connectedElsewhere = true;
    // The {id} route answers every reveal with 410 and the expired code, including the one after
    // the reset.
    standIn.route("POST", api("/vpn/profiles/{id}/reveal-password"),
                  StandInAnswer::json(
                      410, {{"message", "gone"}, {"error_code", "VPN_PASSWORD_REVEAL_EXPIRED"}}));
    const qsizetype before = standIn.requests().size();
    // Launched rather than awaited, because the action stays suspended until the test answers its
    // sheets.
    auto reveal =
        test::launch(screen->runProfileAction(screen->profiles()[1], Action::revealPassword));
    auto* blocked = openSheet<VpnProfileRevealBlockedSheet>();
    ASSERT_NE(blocked, nullptr);
    EXPECT_EQ(blocked->shell()->subtitleText()->text(), l10n().vpnProfilesPasswordRevealExpired());
    // The blocked sheet's primary action leads to the reset confirmation.
    click(blocked->actions()->primary());
    auto* confirm = openSheet<VpnProfileResetConfirmSheet>();
    ASSERT_NE(confirm, nullptr);
    click(confirm->actions()->primary());
    ASSERT_TRUE(waitUntil([&] { return reveal.isCompleted(); }));
    const QString one = "POST " + api("/vpn/profiles/71/");
    // Although the laptop is in use, the blocked-sheet path sends no disconnect. The second
    // refused reveal ends with the expired snack instead of a second offer.
    EXPECT_EQ(
        profileRequestsFrom(before),
        (QStringList{one + "reveal-password", one + "reset-password", one + "reveal-password"}))
        << "no disconnect from the blocked sheet, and no second offer";
    EXPECT_EQ(overlays->count(), 0);
    EXPECT_EQ(snacks->currentMessage(), l10n().vpnProfilesPasswordRevealExpired());
}

TEST_P(VpnProfilesScreenTest, AMutationWithoutAnAnswerShowsTheActionsFallbackAndFreesTheScreen)
{
    signIn();
    auto* screen = openScreen();
    // Dropped answers make both mutations fail without any answer from the server.
    standIn.route("POST", api("/vpn/profiles/{id}/disconnect"), StandInAnswer::drop());
    standIn.route("POST", api("/vpn/profiles/{id}/set-password"), StandInAnswer::drop());
    const qsizetype mark = standIn.requests().size();

    choose(screen, 71, Action::disconnect);
    runTask(screen->whenIdle());
    EXPECT_EQ(snacks->currentMessage(), l10n().vpnProfilesDisconnectFailed());
    snacks->clearSnackBars();

    choose(screen, 71, Action::setPassword);
    auto* sheet = openSheet<VpnProfileSetPasswordSheet>();
    ASSERT_NE(sheet, nullptr);
    type(sheet->passwordField(), kNewPassword);
    click(sheet->actions()->primary());
    runTask(screen->whenIdle());
    EXPECT_EQ(snacks->currentMessage(), l10n().vpnProfilesSetPasswordFailed());
    EXPECT_FALSE(screen->busy());
    // After a failure the row stays tappable and nothing is invalidated, since no change took
    // effect.
    EXPECT_TRUE(rowOf(screen, 71)->tappable());
    EXPECT_TRUE(invalidations.empty());
    EXPECT_EQ(profileRequestsFrom(mark),
              (QStringList{"POST " + api("/vpn/profiles/71/disconnect"),
                           "POST " + api("/vpn/profiles/71/set-password") +
                               R"( {"password":"new-Pa55word"})"}))
        << "no reload after a failure";
}

TEST_P(VpnProfilesScreenTest, ACreatedProfileShowsItsPasswordBeforeTheSnack)
{
    signIn(false);
    // A maximum of 10 leaves free slots, so the add button is visible.
    tunnels.maxVpnAccounts = 10;
    auto* screen = openScreen();
    struct Case {
        const char* name;
        bool echoes;
        QString password;
    };
    const Case cases[] = {
        {"echoed", true, QStringLiteral("chosen-Pa55")},
        {"generated, revealed once", false, QString()},
    };
    // The counter gives each case its own user name, vpn-7-new1 and then vpn-7-new2.
    int made = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        tunnels.echoesPasswords = row.echoes;
        snacks->clearSnackBars();
        const qsizetype mark = standIn.requests().size();
        click(screen->addButton());
        auto* sheet = openSheet<VpnProfileCreateSheet>();
        ASSERT_NE(sheet, nullptr);
        const QString username = QStringLiteral("vpn-7-new%1").arg(++made);
        type(sheet->nameField(), QStringLiteral("Phone"));
        type(sheet->usernameField(), username);
        type(sheet->passwordField(), row.password);
        click(sheet->actions()->primary());
        auto* shown = openSheet<VpnProfileCredentialsRevealSheet>();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->usernameValue()->text(), username);
        EXPECT_EQ(shown->passwordValue()->text(), *tunnels.passwordOf(username));
        // The success snack is held back until the credentials sheet is dismissed.
        EXPECT_EQ(snacks->currentMessage(), std::nullopt) << "the snack waits for the sheet";
        click(shown->okButton());
        runTask(screen->whenIdle());
        EXPECT_EQ(snacks->currentMessage(), l10n().vpnProfilesCreateSuccess());

        // ordered_json keeps insertion order, so the dump matches the body's key order: name,
        // username, then password only when one was typed.
        nlohmann::ordered_json body{{"name", "Phone"}, {"username", username.toStdString()}};
        if (!row.password.isEmpty())
            body["password"] = row.password.toStdString();
        QStringList expected{"POST " + api("/vpn/profiles") + " " +
                                 QString::fromStdString(body.dump()),
                             "GET " + api("/vpn/profiles")};
        // When the created password is not echoed, the screen fetches it through a reveal of the
        // newest profile and reloads the list again.
        if (!row.echoes)
            expected << "POST " + api("/vpn/profiles/%1/reveal-password")
                                      .arg(tunnels.profiles().last().id)
                     << "GET " + api("/vpn/profiles");
        EXPECT_EQ(profileRequestsFrom(mark), expected);
    }
    // Creating profiles never invalidates the tunnel.
    EXPECT_TRUE(invalidations.empty());
}

TEST_P(VpnProfilesScreenTest, AScreenClosedDuringASetPasswordStillRemintsTheSessionsTunnel)
{
    signIn();
    const QString oldToken = *tunnel.currentSession()->configToken;
    auto* screen = openScreen();
    Completer<void> gate;
    // The gate holds the set-password answer, so the screen can be closed while the request is in
    // flight.
    standIn.route("POST", api("/vpn/profiles/{id}/set-password"),
                  StandInAnswer::json(200, test::successEnvelope({{"id", 71},
                                                                  {"name", "Laptop"},
                                                                  {"username", "vpn-7-laptop"},
                                                                  {"password", "new-Pa55word"}}))
                      .heldUntil(gate));
    choose(screen, 71, Action::setPassword);
    auto* sheet = openSheet<VpnProfileSetPasswordSheet>();
    ASSERT_NE(sheet, nullptr);
    type(sheet->passwordField(), kNewPassword);
    click(sheet->actions()->primary());
    ASSERT_TRUE(waitUntil([&] { return hits("POST", "/vpn/profiles/71/set-password") == 1; }));

    // QPointer turns null once the widget is destroyed.
    const QPointer<VpnProfilesSettingsScreen> shown(screen);
    navigator->pop();
    // Delivers the deferred delete, so the screen is gone before the answer arrives.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(shown);
    const qsizetype tokens = tunnels.issuedConfigTokens().size();
    gate.complete();
    // Waits for a newly issued config token to become the current session's, which shows the
    // re-mint ran after the screen was gone.
    ASSERT_TRUE(waitUntil([&] {
        return tunnels.issuedConfigTokens().size() > tokens && tunnel.currentSession() &&
               tunnel.currentSession()->configToken == tunnels.issuedConfigTokens().last();
    }));
    EXPECT_NE(tunnel.currentSession()->configToken, oldToken);
    EXPECT_EQ(tunnel.currentSession()->profileId, 71);
    // The invalidation is still recorded, because the callback captures the fixture and not the
    // screen.
    EXPECT_EQ(invalidations, (decltype(invalidations){{71, true}}));
    EXPECT_EQ(overlays->count(), 0) << "no sheet for a closed screen";
}

// Each test runs once in English and once in Arabic, named through languageName.
INSTANTIATE_TEST_SUITE_P(Languages, VpnProfilesScreenTest, ::testing::Values("en", "ar"),
                         test::languageName);

} // namespace
} // namespace velmo
