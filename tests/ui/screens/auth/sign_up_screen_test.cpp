#include "account_screens_fixture.h"
#include "ui/screens/auth/auth_buttons.h"
#include "ui/screens/auth/auth_form_parts.h"
#include "ui/screens/auth/sign_up_screen.h"
#include "ui/screens/auth/vpn_username_suggestions.h"
#include "ui/settings_kit/kit_parts.h"

#include <QTimer>
#include <QUrlQuery>

namespace velmo::test {
namespace {

// Availability check (GET) and registration (POST) paths, relative to the API root that api()
// adds.
const QString kCheck = QStringLiteral("/auth/vpn-username/check");
const QString kRegister = QStringLiteral("/auth/register");

// Sample proposals: two letters alone gain "vpn", an all-digit name gains "x", forty letters are
// cut to 32, a leading accented letter is dropped, and a name with no usable letters gives no
// proposal.
TEST(DeriveVpnUsernameTest, ProposalsFromFullNames)
{
    // Forty characters, longer than the 32 the expected results allow.
    const QString forty(40, QLatin1Char('k'));
    const QString fortyDigits(40, QLatin1Char('7'));
    const std::vector<std::pair<QString, std::optional<QString>>> cases{
        {"Al", "alvpn"},
        {"Al B", "alb"},
        {"  Jo-Ann Smith ", "jo-ann"},
        {"12345", "12345x"},
        {forty, QString(32, QLatin1Char('k'))},
        // A full-length all-digit name keeps its "x" in place of the last digit.
        {fortyDigits, QString(31, QLatin1Char('7')) + "x"},
        {"Émile Zola", "mile"},
        {"#!? ...", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(deriveVpnUsernameFromName(name), expected) << name.toStdString();
}

class SignUpScreenTest : public AccountScreensFixture {
protected:
    // Opens the sign-up screen over a plain home route and drains events, so each test starts on a
    // shown, laid-out screen.
    SignUpScreenTest()
    {
        navigator->setHome(namedPageRoute("home", [] { return new QWidget; }));
        showSignUpScreen(*localization, screenServices());
        screen = dynamic_cast<SignUpScreen*>(navigator->currentWidget());
        window.show();
        drainEvents();
    }

    // Adds an account with this user name, so that checks for it come back unavailable. The static
    // counter gives distinct ids from 101 upwards across every test in the process.
    void takenName(const QString& vpnUsername)
    {
        static int next = 100;
        AccountServiceStandIn::Account account;
        account.id = ++next;
        account.email = vpnUsername + QStringLiteral("@example.com");
        account.vpnUsername = vpnUsername;
        accounts.addAccount(account);
    }

    // Decodes the vpn_username query item of each recorded check, in request order.
    QStringList checkedNames() const
    {
        QStringList names;
        for (const auto& request : standIn.requestsTo("GET", api(kCheck)))
            names << request.query.queryItemValue("vpn_username", QUrl::FullyDecoded);
        return names;
    }

    // Custom mode with a typed user name, its debounce run out.
    void typeUsername(const QString& name)
    {
        // customize() comes first, because the field stays read-only while it follows the derived
        // name.
        screen->customize();
        type(screen->usernameField(), name);
    }

    // Matching passwords plus an email, so that only the name and user name decide whether a
    // submission passes validation.
    void fillTheRest()
    {
        type(screen->emailField(), QStringLiteral("new@example.com"));
        type(screen->passwordField(), QStringLiteral("long enough"));
        type(screen->confirmationField(), QStringLiteral("long enough"));
    }

    QPointer<SignUpScreen> screen;
};

// At the window's own size the whole form and its button show without scrolling.
TEST_P(SignUpScreenTest, TheFormAndItsButtonFitTheWindow)
{
    type(screen->nameField(), QStringLiteral("Carol Jones"));
    type(screen->emailField(), QStringLiteral("carol@example.com"));
    drainEvents();
    for (QWidget* part : std::initializer_list<QWidget*>{
             screen->nameField(), screen->confirmationField(), screen->createButton()}) {
        // Maps the part's origin into window coordinates; the part passes only if its whole rect
        // lies inside the window's rect.
        const QRect at(part->mapTo(&window, QPoint()), part->size());
        // The message prints the object name, top and height, so a failure shows how far the part
        // overflows.
        EXPECT_TRUE(part->isVisible() && window.rect().contains(at))
            << part->objectName().toStdString() << " at " << at.y() << "+" << at.height();
    }
}

TEST_P(SignUpScreenTest, FastTypingChecksTheDerivedNameOnceAfterTheLastKey)
{
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->layoutDirection(), rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    // The name debounce is 300 ms and the user-name debounce 400 ms.
    EXPECT_EQ(screen->nameDebounce()->interval(), 300);
    EXPECT_EQ(screen->usernameDebounce()->interval(), 400);
    // In derived mode the user name follows the full name and cannot be edited.
    EXPECT_TRUE(screen->usernameField()->input()->isReadOnly());
    type(screen->nameField(), QStringLiteral("Alice Smith"));
    // Right after the last key the timer is still running and no check has gone out, so keys do
    // not trigger requests one by one.
    EXPECT_TRUE(screen->nameDebounce()->isActive());
    EXPECT_EQ(hits("GET", kCheck), 0);
    ASSERT_TRUE(waitUntil([&] { return screen->usernameAvailable() == true; }));
    // An extra short spin would let a second, late check show up.
    spinFor(std::chrono::milliseconds(50));
    // Exactly one check, for the name derived from the final text.
    EXPECT_EQ(checkedNames(), QStringList{"alice"});
    EXPECT_EQ(screen->usernameField()->text(), "alice");
    EXPECT_EQ(screen->usernameCheckSequence(), 1);
    EXPECT_TRUE(screen->freeMark()->isVisible());
    EXPECT_TRUE(screen->customizeButton()->isVisible());
    // A free name gives the field the amber accent border.
    EXPECT_EQ(screen->usernameField()->config().accentBorder, PremiumUiTokens::amber);
    EXPECT_FALSE(screen->suggestions()->isVisible());

    // Only the symbols left: the field empties and the state resets.
    type(screen->nameField(), QStringLiteral("!!"));
    ASSERT_TRUE(waitUntil([&] { return screen->usernameField()->text().isEmpty(); }));
    EXPECT_EQ(screen->usernameAvailable(), std::nullopt);
    EXPECT_FALSE(screen->customizeButton()->isVisible());
    // Still one check: a name with no proposal sends none.
    EXPECT_EQ(hits("GET", kCheck), 1);
}

TEST_P(SignUpScreenTest, ATakenDerivedNameEndsOnTheFirstFreeSuggestionByItself)
{
    takenName("alice");
    takenName("alice1");
    // The checks are expected to run alice, then alice1, then alice_vpn, and to stop at the first
    // free name without the user picking one.
    type(screen->nameField(), QStringLiteral("Alice"));
    ASSERT_TRUE(waitUntil([&] { return screen->usernameAvailable() == true; }));
    EXPECT_EQ(checkedNames(), (QStringList{"alice", "alice1", "alice_vpn"}));
    EXPECT_EQ(screen->usernameField()->text(), "alice_vpn");
    // The field stays in derived mode even though the name came from a suggestion.
    EXPECT_FALSE(screen->usernameCustom());
    EXPECT_TRUE(screen->freeMark()->isVisible());
    EXPECT_TRUE(screen->usernameSuggestions().isEmpty());
    EXPECT_EQ(screen->usernameError(), std::nullopt);
}

TEST_P(SignUpScreenTest, AnAnswerAfterANewerCheckChangesNothing)
{
    Completer<void> gate;
    // Routes by name: the first name gets a held "taken" answer with a suggestion, and any other
    // name is free at once.
    standIn.route("GET", api(kCheck), [&](const RecordedRequest& request) {
        const QString name = request.query.queryItemValue("vpn_username");
        if (name == QLatin1String("first_name")) {
            StandInAnswer taken = StandInAnswer::json(
                200, successEnvelope({{"available", false},
                                      {"errors", nlohmann::json::array({"Taken."})},
                                      {"suggestions", nlohmann::json::array({"first_name1"})}}));
            return std::move(taken.heldUntil(gate));
        }
        return StandInAnswer::json(200,
                                   successEnvelope({{"available", true},
                                                    {"errors", nlohmann::json::array()},
                                                    {"suggestions", nlohmann::json::array()}}));
    });
    typeUsername(QStringLiteral("first_name"));
    ASSERT_TRUE(waitUntil([&] { return hits("GET", kCheck) == 1; }));
    // While the check is in flight the screen reports checking and shows its spinner.
    EXPECT_TRUE(screen->usernameChecking());
    EXPECT_TRUE(screen->checkSpinner()->isVisible());
    // A second name starts a newer check while the first answer is still held.
    type(screen->usernameField(), QStringLiteral("second_name"));
    ASSERT_TRUE(waitUntil([&] { return screen->usernameAvailable() == true; }));
    // The stale answer is released only after the newer one has landed; the free state, the empty
    // suggestions and a sequence of two must survive it.
    gate.complete();
    spinFor(std::chrono::milliseconds(80));
    EXPECT_EQ(screen->usernameAvailable(), true);
    EXPECT_TRUE(screen->usernameSuggestions().isEmpty());
    EXPECT_EQ(screen->usernameField()->text(), "second_name");
    EXPECT_EQ(screen->usernameCheckSequence(), 2);
}

TEST_P(SignUpScreenTest, AnAllDigitNameIsNeverSentAndTheValidatorRefusesIt)
{
    // The name is typed in custom mode; once its debounce has run out, no check may have been sent
    // for it.
    typeUsername(QStringLiteral("12345"));
    ASSERT_TRUE(waitUntil([&] { return !screen->usernameDebounce()->isActive(); }));
    type(screen->nameField(), QStringLiteral("Jo"));
    fillTheRest();
    click(screen->createButton());
    drainEvents();
    // The create press shows the user-name validation text instead of sending anything.
    EXPECT_EQ(screen->usernameField()->config().errorText, l10n().vpnUsernameValidation());
    spinFor(std::chrono::milliseconds(30));
    EXPECT_EQ(hits("GET", kCheck), 0);
    EXPECT_EQ(hits("POST", kRegister), 0);
}

TEST_P(SignUpScreenTest, CreateAccountWhileACheckRunsSendsNothing)
{
    Completer<void> gate;
    StandInAnswer held = StandInAnswer::drop();
    // A drop held at the gate keeps the check running for as long as the test needs.
    standIn.route("GET", api(kCheck), std::move(held.heldUntil(gate)));
    type(screen->nameField(), QStringLiteral("Alice"));
    fillTheRest();
    ASSERT_TRUE(waitUntil([&] { return screen->usernameChecking(); }));
    click(screen->createButton());
    // submit() is called directly as well, covering the path that does not go through the button.
    screen->submit();
    // The check reaches the stand-in in its own time; the screen's state says it is out.
    ASSERT_TRUE(waitUntil([&] { return hits("GET", kCheck) >= 1; }));
    EXPECT_EQ(hits("GET", kCheck), 1);
    // The client may retry the dropped check on its own; the screen asks nothing more.
    gate.complete();
    ASSERT_TRUE(waitUntil([&] { return !screen->usernameChecking(); }));
    spinFor(std::chrono::milliseconds(30));
    // Neither the button nor submit() produced a registration once the check ended.
    EXPECT_EQ(hits("POST", kRegister), 0);
    // A failed check leaves the availability unset without a message.
    EXPECT_EQ(screen->usernameAvailable(), std::nullopt);
    EXPECT_EQ(screen->usernameError(), std::nullopt);
}

TEST_P(SignUpScreenTest, AUserNameRefusalMarksTheFieldOtherRefusalsGoToTheTop)
{
    typeUsername(QStringLiteral("bob_vpn"));
    type(screen->nameField(), QStringLiteral("Bob"));
    fillTheRest();
    ASSERT_TRUE(waitUntil([&] { return screen->usernameAvailable() == true; }));

    // Taken by someone else between the check and the sign-up.
    standIn.route("POST", api(kRegister),
                  StandInAnswer::json(
                      422, {{"success", false},
                            {"message", "The given data was invalid."},
                            {"errors", {{"vpn_username", {"Already in use."}}}},
                            {"suggestions", nlohmann::json::array({"bob_vpn7", "bob_vpn8"})}}));
    // The 422 carries a vpn_username field error and suggestions; the error must go to the field,
    // not to the top label, and the suggestions become chips.
    click(screen->createButton());
    ASSERT_TRUE(waitUntil([&] { return screen->usernameAvailable() == false; }));
    EXPECT_FALSE(screen->busy());
    EXPECT_EQ(screen->formError(), std::nullopt);
    EXPECT_FALSE(screen->formErrorLabel()->isVisible());
    EXPECT_EQ(screen->usernameError(), "Already in use.");
    EXPECT_EQ(screen->usernameField()->config().errorText, "Already in use.");
    EXPECT_TRUE(screen->takenMark()->isVisible());
    ASSERT_TRUE(screen->suggestions()->isVisible());
    ASSERT_EQ(screen->suggestions()->chips().size(), 2u);
    EXPECT_EQ(screen->suggestions()->chips()[0]->text(), "bob_vpn7");
    // The chips run from the start edge of the language.
    drainEvents();
    const int first = screen->suggestions()->chips()[0]->x();
    const int second = screen->suggestions()->chips()[1]->x();
    // In right-to-left the first chip sits to the right of the second, so its x is larger; in
    // left-to-right it is smaller.
    EXPECT_EQ(first > second, rightToLeft());

    // A chip checks its name at once, without debounce.
    click(screen->suggestions()->chips()[1]);
    ASSERT_TRUE(waitUntil([&] { return screen->usernameAvailable() == true; }));
    EXPECT_EQ(screen->usernameField()->text(), "bob_vpn8");
    // Once the chosen name is free, the chips are hidden.
    EXPECT_FALSE(screen->suggestions()->isVisible());

    // Same shape as a failure row: trace label, answer, and the localization getter for the
    // expected text.
    struct Case {
        const char* name;
        StandInAnswer answer;
        QString (AppLocalizations::*text)() const;
    };
    // Refusals with no user-name field error, and failed connections, go to the top label.
    const std::vector<Case> cases{
        {"email taken",
         StandInAnswer::json(409, {{"success", false},
                                   {"error_code", "email_taken"},
                                   {"message", "The email has already been taken."}}),
         &AppLocalizations::errEmailAlreadyRegistered},
        {"dropped", StandInAnswer::drop(), &AppLocalizations::errConnectionFailed},
        {"html page",
         StandInAnswer::text(502, "<html><body>Bad gateway</body></html>", "text/html"),
         &AppLocalizations::errConnectionFailed},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row reroutes the register path before pressing create again on the same screen.
        standIn.route("POST", api(kRegister), row.answer);
        click(screen->createButton());
        ASSERT_TRUE(waitUntil([&] { return screen->formError().has_value(); }));
        EXPECT_FALSE(screen->busy());
        EXPECT_EQ(screen->formError(), (l10n().*row.text)());
        EXPECT_TRUE(screen->formErrorLabel()->isVisible());
        // A refusal keeps what was typed.
        EXPECT_EQ(screen->emailField()->text(), "new@example.com");
        EXPECT_EQ(screen->usernameField()->text(), "bob_vpn8");
        // An edit of the user name clears the top message.
        QTest::keyClick(screen->usernameField()->input(), Qt::Key_End);
        QTest::keyClicks(screen->usernameField()->input(), "x");
        EXPECT_EQ(screen->formError(), std::nullopt);
        // Backspace restores bob_vpn8; waiting for its debounce and check to settle leaves it
        // available, so the next row starts from the same state.
        QTest::keyClick(screen->usernameField()->input(), Qt::Key_Backspace);
        ASSERT_TRUE(waitUntil([&] {
            return !screen->usernameDebounce()->isActive() && !screen->usernameChecking();
        }));
        ASSERT_EQ(screen->usernameAvailable(), true);
    }
}

TEST_P(SignUpScreenTest, ASignUpSendsTheFieldsAsTypedThenSaysCheckYourEmailAndGoesHome)
{
    // Consent is accepted first; with it in place, this sign-up is expected to go through.
    runTask(consent.acceptAll());
    type(screen->nameField(), QStringLiteral("Carol Jones"));
    fillTheRest();
    ASSERT_TRUE(waitUntil([&] { return screen->usernameAvailable() == true; }));
    // Return in the confirmation field submits the form.
    QTest::keyClick(screen->confirmationField()->input(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return snacks->currentMessage().has_value(); }));
    EXPECT_EQ(snacks->currentMessage(), l10n().checkEmailDashboard());
    const auto sent = standIn.requestsTo("POST", api(kRegister));
    ASSERT_EQ(sent.size(), 1);
    const auto body = nlohmann::json::parse(sent.first().body.toStdString());
    EXPECT_EQ(body["name"], "Carol Jones");
    EXPECT_EQ(body["email"], "new@example.com");
    // The user name sent is the proposal derived from the typed full name, not one typed by hand.
    EXPECT_EQ(body["vpn_username"], "carol");
    EXPECT_EQ(body["password"], "long enough");
    EXPECT_EQ(body["password_confirmation"], "long enough");
    // A successful registration leaves the account service signed in.
    EXPECT_TRUE(service().isAuthenticated());
    ASSERT_TRUE(
        waitUntil([&] { return navigator->currentWidget()->objectName() == "mainScreen"; }));
    // The sign-up route is gone, and home now shows the main screen.
    EXPECT_EQ(navigator->routeNames(), QStringList{"home"});
}

INSTANTIATE_TEST_SUITE_P(Languages, SignUpScreenTest, ::testing::Values("en", "ar"), languageName);

} // namespace
} // namespace velmo::test
