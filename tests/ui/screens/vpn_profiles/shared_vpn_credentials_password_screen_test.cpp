/*
 * Exercises the shared-profile VPN credentials password screen. The fixture seeds a shared profile
 * plus a stored user name and e-mail, then opens the screen with a services object whose
 * tunnel-invalidation callback records each call and can be told to throw. Every test waits for
 * the screen to go idle before acting. Tests type into the current, new and confirmation fields
 * and press the change or forgot button. They then check the banners, the field texts, the
 * password held by the store and by `tunnels`, and the recorded invalidations.
 */
#include "profile_screens_fixture.h"

#include "ui/screens/obscured_text_field.h"
#include "ui/screens/vpn_profiles/shared_vpn_credentials_password_screen.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/settings_kit/settings_notes.h"

namespace velmo {
namespace {

using test::runTask;
using test::StandInAnswer;
using test::TunnelServiceStandIn;
using test::waitUntil;

// The profile's password on `tunnels` when each test starts; a change must send it as the current
// password to succeed.
const QString kOld = QStringLiteral("old-Pa55word");
// The password every successful change in this suite sets, on `tunnels` and in the store alike.
const QString kNew = QStringLiteral("new-Pa55word");

// A shared profile "shared-1" of account 8 on the stand-in; the device holds its user name
// (as stored, with blanks around it) and e-mail. Tunnel invalidations are recorded.
class SharedVpnCredentialsScreenTest : public test::ProfileScreensFixture {
protected:
    SharedVpnCredentialsScreenTest()
    {
        TunnelServiceStandIn::Profile shared;
        shared.id = 80;
        shared.accountId = 8;
        shared.username = QStringLiteral("shared-1");
        shared.password = kOld;
        shared.isPrimary = false;
        shared.identityKind = QStringLiteral("shared_profile");
        tunnels.addProfile(shared);
        // Stored with blanks around it, so tests can check that the screen trims it:
        // `usernameValue` shows "shared-1", the reset link is asked for "shared-1", and the store
        // reads back "shared-1".
        put(QStringLiteral("vpn_username"), QStringLiteral(" shared-1 "));
        put(QStringLiteral("user_email"), QStringLiteral("friend@example.com"));
        // Gives the navigator a page beneath the screen, so `pop` in the closing test has
        // somewhere to go.
        navigator->setHome(namedPageRoute(QStringLiteral("home"), [] { return new QWidget; }));
    }

    // Pushes the screen's route and takes it back from the navigator as the current widget, with
    // the invalidation callback bound to this fixture's members.
    SharedVpnCredentialsPasswordScreen* openScreen()
    {
        navigator->push(SharedVpnCredentialsPasswordScreen::route(
            *localization,
            SharedVpnCredentialsScreenServices::over(
                store, [this](std::optional<qint64> profileId, bool remint) -> QCoro::Task<void> {
                    // Recorded before the optional throw, so a test whose renewal fails still sees
                    // the call in `invalidations`.
                    invalidations.emplace_back(profileId, remint);
                    // Read when the callback runs, not when the lambda is made, so a test may set
                    // it any time before the change is answered.
                    if (invalidationFails)
                        throw std::runtime_error("the tunnel session could not be renewed");
                    co_return;
                })));
        auto* screen =
            dynamic_cast<SharedVpnCredentialsPasswordScreen*>(navigator->currentWidget());
        // Lets the screen finish its opening work, so later visibility and text checks do not race
        // it.
        runTask(screen->whenIdle());
        return screen;
    }

    void fill(SharedVpnCredentialsPasswordScreen* screen, const QString& current,
              const QString& password, const QString& confirmation)
    {
        type(screen->currentField(), current);
        type(screen->newField(), password);
        type(screen->confirmationField(), confirmation);
    }

    // Both credential endpoints summed: 0 proves that neither button sent a request.
    int credentialRequests() const
    {
        return hits("POST", "/vpn/credentials/change-password") +
               hits("POST", "/vpn/credentials/forgot-password");
    }

    // One (profileId, remint) pair per invalidation call, in call order; an accepted shared change
    // is expected to give exactly {nullopt, true}.
    std::vector<std::pair<std::optional<qint64>, bool>> invalidations;
    bool invalidationFails = false;
};

TEST_P(SharedVpnCredentialsScreenTest, ABlankStoredUserNameStopsBothButtonsBeforeAnyRequest)
{
    // Overrides the constructor's value before the screen opens; three blanks trim to nothing, so
    // the screen treats the user name as missing.
    put(QStringLiteral("vpn_username"), QStringLiteral("   "));
    auto* screen = openScreen();
    EXPECT_FALSE(screen->usernamePanel()->isVisibleTo(screen));
    EXPECT_TRUE(screen->hintBanner()->isVisibleTo(screen));
    fill(screen, kOld, kNew, kNew);
    click(screen->changeButton());
    // Checked with no wait: the change button refuses at once when no user name is known.
    EXPECT_EQ(screen->errorText(), l10n().vpnCredentialsUsernameMissing());
    click(screen->forgotButton());
    // The forgot path is awaited before checking, yet it too must stop on the missing user name.
    runTask(screen->whenIdle());
    EXPECT_EQ(screen->errorText(), l10n().vpnCredentialsUsernameMissing());
    EXPECT_TRUE(screen->errorBanner()->isVisibleTo(screen));
    EXPECT_EQ(credentialRequests(), 0);
}

TEST_P(SharedVpnCredentialsScreenTest, TheFormRefusesShortAndMissingPasswordsOnSubmit)
{
    auto* screen = openScreen();
    EXPECT_EQ(screen->usernameValue()->text(), "shared-1");
    const AppLocalizations& t = l10n();
    struct Case {
        const char* name;
        QString current, password, confirmation;
        std::optional<QString> currentError, newError, confirmationError;
    };
    // "seven characters" fails only the new field, on length; "nothing typed" marks current and
    // new as required but not the confirmation, since empty equals empty; a trailing blank in the
    // confirmation is enough for a mismatch.
    const Case cases[] = {
        {"seven characters", kOld, "1234567", "1234567", std::nullopt,
         t.vpnProfilesPasswordMinLength(), std::nullopt},
        {"nothing typed", "", "", "", t.requiredField(), t.requiredField(), std::nullopt},
        {"confirmation differs", kOld, kNew, kNew + " ", std::nullopt, std::nullopt,
         t.passwordsDoNotMatch()},
    };
    // One screen serves all rows; each row's typing replaces the previous row's field contents
    // before submitting.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        fill(screen, row.current, row.password, row.confirmation);
        click(screen->changeButton());
        EXPECT_EQ(screen->currentField()->config().errorText, row.currentError);
        EXPECT_EQ(screen->newField()->config().errorText, row.newError);
        EXPECT_EQ(screen->confirmationField()->config().errorText, row.confirmationError);
    }
    EXPECT_EQ(credentialRequests(), 0);
}

TEST_P(SharedVpnCredentialsScreenTest, AFailedChangeKeepsTheFieldsAndASuccessEmptiesThem)
{
    auto* screen = openScreen();
    fill(screen, QStringLiteral("wrong-Pa55word"), kNew, kNew);
    // Return in the confirmation field submits just as the change button does.
    QTest::keyClick(screen->confirmationField()->input(), Qt::Key_Return);
    // The busy state is set as soon as the change is submitted, before any answer arrives.
    EXPECT_TRUE(screen->submitting());
    runTask(screen->whenIdle());
    ASSERT_TRUE(screen->errorText());
    // The banner carries the message from the service's answer, not the screen's generic failure
    // text.
    EXPECT_NE(screen->errorText(), l10n().vpnCredentialsChangeFailed()) << "the service's words";
    EXPECT_TRUE(screen->errorBanner()->isVisibleTo(screen));
    EXPECT_EQ(screen->currentField()->text(), "wrong-Pa55word");
    EXPECT_EQ(screen->newField()->text(), kNew);
    EXPECT_TRUE(invalidations.empty());
    // A refused change leaves nothing in the store.
    EXPECT_EQ(runTask(store.getVpnPassword()), std::nullopt);

    // Only the current password is retyped; the new password and its confirmation are the ones
    // kept from the failed try.
    type(screen->currentField(), kOld);
    click(screen->changeButton());
    // Checked before the answer arrives: the new submit hides the earlier error at once.
    EXPECT_EQ(screen->errorText(), std::nullopt) << "a new change clears the banners";
    runTask(screen->whenIdle());
    EXPECT_EQ(screen->successText(), l10n().vpnCredentialsChangeSuccess());
    EXPECT_TRUE(screen->successBanner()->isVisibleTo(screen));
    EXPECT_FALSE(screen->errorBanner()->isVisibleTo(screen));
    EXPECT_TRUE(screen->currentField()->text().isEmpty());
    EXPECT_TRUE(screen->newField()->text().isEmpty());
    EXPECT_TRUE(screen->confirmationField()->text().isEmpty());
    EXPECT_EQ(tunnels.passwordOf("shared-1"), kNew);
    EXPECT_EQ(runTask(store.getVpnPassword()), kNew);
    // One call, with no profile id and remint true.
    EXPECT_EQ(invalidations, (decltype(invalidations){{std::nullopt, true}}));
    const auto sent = standIn.requestsTo("POST", api("/vpn/credentials/change-password")).last();
    // The change request goes out without a bearer header.
    EXPECT_FALSE(sent.header(QStringLiteral("Authorization"))) << "no bearer";
}

// The change was accepted and stored: a tunnel renewal that fails after it still ends the busy
// state with the success shown.
TEST_P(SharedVpnCredentialsScreenTest, AFailedTunnelRenewalStillShowsTheAcceptedChange)
{
    invalidationFails = true;
    auto* screen = openScreen();
    fill(screen, kOld, kNew, kNew);
    click(screen->changeButton());
    EXPECT_TRUE(screen->submitting());
    runTask(screen->whenIdle());
    // Both the screen's flag and the change button's busy look are reset, although the renewal
    // threw.
    EXPECT_FALSE(screen->submitting());
    EXPECT_FALSE(screen->changeButton()->config().busy);
    EXPECT_EQ(screen->successText(), l10n().vpnCredentialsChangeSuccess());
    EXPECT_TRUE(screen->successBanner()->isVisibleTo(screen));
    EXPECT_EQ(screen->errorText(), std::nullopt);
    EXPECT_TRUE(screen->newField()->text().isEmpty());
    EXPECT_EQ(tunnels.passwordOf("shared-1"), kNew);
    EXPECT_EQ(runTask(store.getVpnPassword()), kNew);
    EXPECT_EQ(invalidations, (decltype(invalidations){{std::nullopt, true}}));
}

TEST_P(SharedVpnCredentialsScreenTest, AChangeAcceptedAfterTheScreenClosedIsStillStored)
{
    auto* screen = openScreen();
    // Holds the change answer back until `gate.complete()`, so the screen can be closed while the
    // request is in flight.
    Completer<void> gate;
    standIn.route(
        "POST", api("/vpn/credentials/change-password"),
        StandInAnswer::json(200, {{"success", true}, {"message", "VPN password updated."}})
            .heldUntil(gate));
    fill(screen, kOld, kNew, kNew);
    click(screen->changeButton());
    // Waits for the request to reach `standIn` before closing, so the screen is gone before its
    // answer comes.
    ASSERT_TRUE(waitUntil([&] { return hits("POST", "/vpn/credentials/change-password") == 1; }));
    // The QPointer turns null once the widget is deleted, which lets the next assert prove the
    // screen was destroyed.
    const QPointer<SharedVpnCredentialsPasswordScreen> shown(screen);
    navigator->pop();
    // Runs pending deferred deletions, so the popped screen is really deleted now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(shown);
    gate.complete();
    // An invalidation recorded with no screen left shows that the work after the answer ran on its
    // own.
    ASSERT_TRUE(waitUntil([&] { return !invalidations.empty(); }));
    EXPECT_EQ(runTask(store.getVpnPassword()), kNew);
    // The trimmed user name is what gets stored alongside the new password.
    EXPECT_EQ(runTask(store.getVpnUsername()), "shared-1");
    EXPECT_EQ(invalidations, (decltype(invalidations){{std::nullopt, true}}));
}

TEST_P(SharedVpnCredentialsScreenTest, TheResetLinkIsAskedForTheStoredUserName)
{
    auto* screen = openScreen();
    click(screen->forgotButton());
    // The sending state is set right after the click, before the request is answered.
    EXPECT_TRUE(screen->sendingLink());
    runTask(screen->whenIdle());
    EXPECT_EQ(tunnels.forgottenPasswordRequests(), QStringList{"shared-1"});
    EXPECT_EQ(screen->successText(), l10n().vpnCredentialsForgotSent());

    // The second request's connection is dropped instead of answered.
    standIn.route("POST", api("/vpn/credentials/forgot-password"), StandInAnswer::drop());
    click(screen->forgotButton());
    runTask(screen->whenIdle());
    // A failed second request clears the earlier success text as well as showing the error.
    EXPECT_EQ(screen->successText(), std::nullopt);
    EXPECT_TRUE(screen->errorText());
    EXPECT_FALSE(screen->sendingLink());
}

// Runs every test once for English and once for Arabic; `test::languageName` names each instance.
INSTANTIATE_TEST_SUITE_P(Languages, SharedVpnCredentialsScreenTest, ::testing::Values("en", "ar"),
                         test::languageName);

} // namespace
} // namespace velmo
