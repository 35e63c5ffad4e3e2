#include "account_screens_fixture.h"
#include "ui/screens/auth/auth_buttons.h"
#include "ui/screens/auth/auth_form_parts.h"
#include "ui/screens/auth/auth_layout.h"
#include "ui/screens/auth/forgot_account_password_screen.h"
#include "ui/screens/auth/unified_login_screen.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/theme/premium_ui_tokens.h"

#include <QScrollArea>
#include <QScrollBar>

namespace velmo::test {
namespace {

const QString kLogin = QStringLiteral("/auth/login");

TEST(UnifiedLoginIdentifierTest, FiveCharactersWithAtAndDotPassSpacesAroundAreNotCounted)
{
    const std::vector<std::pair<const char*, bool>> cases{
        {"a@b.c", true},   {"  a@b.c  ", true}, {"owner@example.com", true}, {"@b.c", false},
        {" @b.c ", false}, {"ab.cde", false},   {"abc@de", false},           {"", false},
    };
    // The identifier is streamed after a failed expectation so the failing row can be named.
    for (const auto& [identifier, valid] : cases)
        EXPECT_EQ(UnifiedLoginScreen::identifierLooksValid(QString::fromLatin1(identifier)), valid)
            << identifier;
}

class UnifiedLoginScreenTest : public AccountScreensFixture {
protected:
    UnifiedLoginScreenTest()
    {
        addAccount(7, QStringLiteral("owner@example.com"));
        navigator->setHome(namedPageRoute("home", [] { return new QWidget; }));
        // The screen is built inside the route builder, so it receives the fixture's localization
        // and services at construction, as it would in the app.
        navigator->push(namedPageRoute("auth_login", [this] {
            return new UnifiedLoginScreen(*localization, screenServices());
        }));
        // A `QPointer` is kept rather than a raw pointer, so a test that closes the page can see
        // the widget become null once it is deleted.
        screen = dynamic_cast<UnifiedLoginScreen*>(navigator->currentWidget());
        window.show();
        // Lets the show and layout events run so geometry and focus are settled before any test
        // touches the fields.
        drainEvents();
    }

    void fill(const QString& identifier, const QString& password)
    {
        type(screen->identifierField(), identifier);
        type(screen->passwordField(), password);
    }

    // Number of POST requests that reached the login path, the measure for "no request" and "only
    // one request".
    int logins() const { return hits("POST", kLogin); }

    // A sign-in the service refuses because the address is not verified yet, which offers
    // the resend.
    void refuseUnverified()
    {
        // A 403 with this error code in lower case is what makes the screen offer the resend
        // button; the capitalised variant in the refusal test maps to the same text but does not.
        standIn.route("POST", api(kLogin),
                      StandInAnswer::json(403, {{"success", false},
                                                {"error_code", "dashboard_not_ready"},
                                                {"message", "Verify your email."}}));
        fill(QStringLiteral("owner@example.com"), QStringLiteral("correct horse"));
        click(screen->signInButton());
        // Waits because the refusal arrives through the event loop; later steps assume the resend
        // offer is already visible.
        EXPECT_TRUE(waitUntil([&] { return screen->showResendVerification(); }));
    }

    QPointer<UnifiedLoginScreen> screen;
};

TEST_P(UnifiedLoginScreenTest, SubmitValidatesTheFieldsWithoutARequest)
{
    ASSERT_NE(screen, nullptr);
    // The screen takes its layout direction from the language parameter, so the Arabic run must be
    // right-to-left.
    EXPECT_EQ(screen->layoutDirection(), rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    struct Case {
        const char* identifier;
        const char* password;
        std::optional<QString> identifierError;
        std::optional<QString> passwordError;
    };
    // Row one is blank on both fields: spaces alone count as an empty identifier. Row two has text
    // without an `@`, so only the format error shows. Row three has a valid identifier but no
    // password. `std::nullopt` means the field must show no error at all.
    const std::vector<Case> cases{
        {"   ", "", l10n().enterEmail(), l10n().pleaseEnterPassword()},
        {"ab.cd", "secret", l10n().enterValidEmail(), std::nullopt},
        {"a@b.c", "", std::nullopt, l10n().pleaseEnterPassword()},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.identifier);
        fill(QString::fromLatin1(row.identifier), QString::fromLatin1(row.password));
        click(screen->signInButton());
        EXPECT_EQ(screen->identifierField()->config().errorText, row.identifierError);
        EXPECT_EQ(screen->passwordField()->config().errorText, row.passwordError);
        // Validation stops submission before anything starts, so the screen never enters the busy
        // state.
        EXPECT_FALSE(screen->busy());
    }
    // Checked once after every row: none of the three invalid forms may produce a login request.
    EXPECT_EQ(logins(), 0);
}

TEST_P(UnifiedLoginScreenTest, LeavingTheIdentifierMarksOnlyABadlyFormedText)
{
    QLineEdit* identifier = screen->identifierField()->input();
    // Focus moves in and out while the field is still empty; leaving an empty field must not mark
    // it, only badly formed text is flagged.
    identifier->setFocus();
    screen->passwordField()->input()->setFocus();
    EXPECT_FALSE(screen->identifierFormatInvalid());

    // Typing alone does not mark the field; the mark appears only when focus leaves it with text
    // that fails the format check.
    type(screen->identifierField(), QStringLiteral("owner"));
    EXPECT_FALSE(screen->identifierFormatInvalid());
    screen->passwordField()->input()->setFocus();
    EXPECT_TRUE(screen->identifierFormatInvalid());
    EXPECT_TRUE(screen->identifierField()->config().showErrorBorder);
    // The hint under the field turns to the destructive colour along with the error border.
    EXPECT_EQ(screen->identifierHint()->style().colour, PremiumUiTokens::destructiveRed);
    // Gaining focus changes nothing; the next edit clears the mark.
    identifier->setFocus();
    EXPECT_TRUE(screen->identifierFormatInvalid());
    // Any key press counts as the next edit and clears the mark, even though `ownera` is still not
    // a valid address.
    QTest::keyClick(identifier, Qt::Key_A);
    EXPECT_FALSE(screen->identifierFormatInvalid());
    EXPECT_FALSE(screen->identifierField()->config().showErrorBorder);
}

struct RefusalCase {
    const char* name;
    StandInAnswer answer;
    QString (AppLocalizations::*text)() const;
    bool resend;
};

TEST_P(UnifiedLoginScreenTest, ARefusalShowsTheMappedTextAndMarksUntilTheNextEdit)
{
    // Builds the 403 body for a "not ready" refusal with a given error code, so only the code's
    // letter case differs between the last two rows.
    const auto notReady = [](const char* code) {
        return StandInAnswer::json(
            403, {{"success", false}, {"error_code", code}, {"message", "Verify your email."}});
    };
    // The first row is the stand-in's own refusal of a wrong password.
    const std::vector<RefusalCase> cases{
        {"wrong password", StandInAnswer::drop(), &AppLocalizations::errInvalidCredentials, false},
        {"dropped", StandInAnswer::drop(), &AppLocalizations::errConnectionFailed, false},
        {"html page",
         StandInAnswer::text(502, "<html><body>Bad gateway</body></html>", "text/html"),
         &AppLocalizations::errConnectionFailed, false},
        {"not ready", notReady("dashboard_not_ready"), &AppLocalizations::verifyEmailToSetPassword,
         true},
        // The code in capitals maps to the same text, but offers no resend.
        {"not ready in capitals", notReady("DASHBOARD_NOT_READY"),
         &AppLocalizations::verifyEmailToSetPassword, false},
    };
    // Rows run in one screen, one after another; each row ends with an edit that clears the
    // previous refusal, so the next row starts from a clean form.
    for (const RefusalCase& row : cases) {
        SCOPED_TRACE(row.name);
        if (QLatin1String(row.name) != QLatin1String("wrong password"))
            standIn.route("POST", api(kLogin), row.answer);
        fill(QStringLiteral("owner@example.com"), QStringLiteral("wrong horse"));
        // Return in the password field submits just like the sign-in button.
        QTest::keyClick(screen->passwordField()->input(), Qt::Key_Return);
        // Fatal if no error text ever appears, since every later check in the row depends on a
        // refusal having landed.
        ASSERT_TRUE(waitUntil([&] { return screen->errorText().has_value(); }));
        EXPECT_FALSE(screen->busy());
        // The member pointer is called on the current localization, so the expected text follows
        // the language parameter.
        EXPECT_EQ(screen->errorText(), (l10n().*row.text)());
        EXPECT_TRUE(screen->errorLabel()->isVisible());
        EXPECT_EQ(screen->errorLabel()->text(), (l10n().*row.text)());
        EXPECT_TRUE(screen->identifierField()->config().showErrorBorder);
        EXPECT_TRUE(screen->passwordField()->config().showErrorBorder);
        EXPECT_EQ(screen->identifierHint()->style().colour, PremiumUiTokens::destructiveRed);
        EXPECT_EQ(screen->resendButton()->isVisible(), row.resend);
        // A refusal keeps both entries as typed and leaves the password field usable, so the user
        // can correct and retry.
        EXPECT_EQ(screen->identifierField()->text(), "owner@example.com");
        EXPECT_EQ(screen->passwordField()->text(), "wrong horse");
        EXPECT_TRUE(screen->passwordField()->isEnabled());

        // One backspace is an edit: it removes the error text and label, the rejected state, the
        // borders and the resend offer together.
        QTest::keyClick(screen->passwordField()->input(), Qt::Key_Backspace);
        EXPECT_FALSE(screen->errorText());
        EXPECT_FALSE(screen->errorLabel()->isVisible());
        EXPECT_FALSE(screen->credentialsRejected());
        EXPECT_FALSE(screen->passwordField()->config().showErrorBorder);
        EXPECT_FALSE(screen->resendButton()->isVisible());
    }
}

TEST_P(UnifiedLoginScreenTest, ResendWithoutABearerSaysSignInIsRequiredAndStaysPressable)
{
    // The fixture signs in nobody, so there is no bearer token when the resend button is pressed.
    refuseUnverified();
    ASSERT_TRUE(screen->showResendVerification());
    click(screen->resendButton());
    ASSERT_TRUE(waitUntil([&] { return snacks->currentMessage().has_value(); }));
    EXPECT_EQ(snacks->currentMessage(), l10n().signInRequired());
    // Without a token the resend call is never sent; the screen only shows the sign-in-required
    // snack.
    EXPECT_EQ(hits("POST", QStringLiteral("/auth/resend-verification")), 0);
    EXPECT_FALSE(screen->busy());
    // The button is re-enabled and the busy state is cleared, so the user can press resend again
    // after signing in.
    EXPECT_TRUE(screen->resendButton()->isEnabled());
}

// At the window's own size every action of the page shows without scrolling, also once a
// refusal added its text and the resend button; no scroll bar is needed.
TEST_P(UnifiedLoginScreenTest, EveryActionFitsTheWindowAfterARefusal)
{
    const auto inWindow = [this](QWidget* widget) {
        // Maps the widget's top-left corner into window coordinates and checks that its whole
        // rectangle lies inside the window. A hidden widget fails.
        const QRect at(widget->mapTo(&window, QPoint()), widget->size());
        return widget->isVisible() && window.rect().contains(at);
    };
    const auto check = [&](bool refused) {
        SCOPED_TRACE(refused ? "refused" : "fresh");
        drainEvents();
        for (QWidget* action : std::initializer_list<QWidget*>{
                 screen->signInButton(), screen->forgotPasswordButton(), screen->signUpButton()})
            EXPECT_TRUE(inWindow(action)) << action->objectName().toStdString();
        if (refused) {
            EXPECT_TRUE(inWindow(screen->resendButton()));
        }
        // The page body sits in a scroll area inside the scaffold; a visible vertical bar would
        // mean the content is taller than the window.
        QScrollArea* scroll = screen->scaffold()->config().body->scrollArea();
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    };
    // Checked before and after the refusal, since the refusal adds the error text and the resend
    // button to the same column.
    check(false);
    refuseUnverified();
    ASSERT_TRUE(screen->showResendVerification());
    check(true);
}

TEST_P(UnifiedLoginScreenTest, TwoFastEntersSendOneLoginAndTheFormWaitsDisabled)
{
    // The login answer is held until `gate.complete()`, so the request stays open while the test
    // presses Enter again and calls `submit` directly.
    Completer<void> gate;
    StandInAnswer held = StandInAnswer::drop();
    // `heldUntil` wraps a drop answer: the reply stays held until the gate opens and is then
    // dropped.
    standIn.route("POST", api(kLogin), std::move(held.heldUntil(gate)));
    fill(QStringLiteral("owner@example.com"), QStringLiteral("correct horse"));
    QLineEdit* password = screen->passwordField()->input();
    QTest::keyClick(password, Qt::Key_Return);
    // Busy at once, before the user mode is stored.
    EXPECT_TRUE(screen->busy());
    QTest::keyClick(password, Qt::Key_Return);
    screen->submit();
    // Waits until exactly one login has arrived. The second Enter and the direct `submit` while
    // busy must not add another.
    ASSERT_TRUE(waitUntil([&] { return logins() == 1; }));
    EXPECT_FALSE(screen->identifierField()->isEnabled());
    EXPECT_FALSE(screen->passwordField()->isEnabled());
    // While waiting, every action is disabled and the sign-in button shows a spinner in place of
    // its label.
    EXPECT_TRUE(screen->signInButton()->showsSpinner());
    EXPECT_FALSE(screen->forgotPasswordButton()->isEnabled());
    EXPECT_FALSE(screen->signUpButton()->isEnabled());
    gate.complete();
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
    // Gives a late duplicate request time to arrive before the count is checked once more.
    spinFor(std::chrono::milliseconds(30));
    EXPECT_EQ(logins(), 1);
}

TEST_P(UnifiedLoginScreenTest, AScreenClosedDuringTheRequestDoesNotNavigate)
{
    Completer<void> gate;
    // A successful session for the registered account, held back so the screen can be closed
    // before the reply lands.
    const nlohmann::json session =
        AccountServiceStandIn::sessionData(accounts.accounts().first(), "acct-x");
    StandInAnswer held = StandInAnswer::json(200, successEnvelope(session));
    standIn.route("POST", api(kLogin), std::move(held.heldUntil(gate)));
    fill(QStringLiteral("owner@example.com"), QStringLiteral("correct horse"));
    click(screen->signInButton());
    ASSERT_TRUE(waitUntil([&] { return logins() == 1; }));
    // The scaffold's back button pops the login page while the request is still open.
    click(screen->scaffold()->config().backButton);
    EXPECT_EQ(navigator->routeNames(), QStringList{"home"});
    // Runs pending deferred deletions now, so the popped screen is destroyed and the `QPointer`
    // reads null before the reply arrives.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(screen.isNull());
    // A new page is pushed so that any navigation triggered by the late success would change the
    // route list.
    navigator->push(namedPageRoute("settings", [] { return new QWidget; }));
    gate.complete();
    // The service still applies the session even though the screen is gone; waiting for that
    // proves the reply was handled.
    ASSERT_TRUE(waitUntil([&] { return service().isAuthenticated(); }));
    spinFor(std::chrono::milliseconds(50));
    // The stack is exactly as the test left it, so the destroyed screen's completion did not
    // navigate.
    EXPECT_EQ(navigator->routeNames(), (QStringList{"home", "settings"}));
}

TEST_P(UnifiedLoginScreenTest, PrefillRecoveryAndSignUpOpenFromTheScreen)
{
    // Stores a remembered address under `user_email`; the page is then rebuilt, so the new screen
    // reads it when it loads.
    put(QStringLiteral("user_email"), QStringLiteral("kept@example.com"));
    navigator->pop();
    navigator->push(namedPageRoute(
        "auth_login", [this] { return new UnifiedLoginScreen(*localization, screenServices()); }));
    screen = dynamic_cast<UnifiedLoginScreen*>(navigator->currentWidget());
    // The prefill arrives asynchronously after construction, hence the wait for a non-empty field.
    ASSERT_TRUE(waitUntil([&] { return !screen->identifierField()->text().isEmpty(); }));
    EXPECT_EQ(screen->identifierField()->text(), "kept@example.com");
    // Only the identifier is prefilled; the password always starts empty.
    EXPECT_TRUE(screen->passwordField()->text().isEmpty());

    // The recovery page starts with the address the user typed, edited since the prefill.
    type(screen->identifierField(), QStringLiteral("typed@example.com"));
    // The recovery route is pushed over the login page, not in place of it.
    click(screen->forgotPasswordButton());
    EXPECT_EQ(navigator->routeNames(), (QStringList{"home", "auth_login", "auth_forgot_password"}));
    auto* recovery = dynamic_cast<ForgotAccountPasswordScreen*>(navigator->currentWidget());
    ASSERT_NE(recovery, nullptr);
    EXPECT_EQ(recovery->emailField()->text(), "typed@example.com");
    navigator->pop();
    click(screen->signUpButton());
    // Sign-up opens through the event loop, so the test waits for the third route before checking
    // names.
    ASSERT_TRUE(waitUntil([&] { return navigator->routeNames().size() == 3; }));
    EXPECT_EQ(navigator->routeNames(), (QStringList{"home", "auth_login", "auth_signup"}));
    EXPECT_EQ(navigator->currentWidget()->objectName(), "signUpScreen");
}

// Each test runs in English and in Arabic; `languageName` turns the parameter into the test's name
// suffix.
INSTANTIATE_TEST_SUITE_P(Languages, UnifiedLoginScreenTest, ::testing::Values("en", "ar"),
                         languageName);

} // namespace
} // namespace velmo::test
