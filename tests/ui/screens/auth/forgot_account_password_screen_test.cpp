#include "support/event_loop_waits.h"
#include "support/widget_fixture.h"
#include "ui/screens/auth/auth_text_field.h"
#include "ui/screens/auth/forgot_account_password_screen.h"
#include "ui/settings_kit/premium_settings_scaffold.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/settings_kit/settings_notes.h"

#include "l10n/app_localizations.h"

#include <QTest>

namespace velmo::test {
namespace {

const QString kPath = QStringLiteral("/auth/forgot-password");

void click(QWidget* widget)
{
    // Left button with no modifiers, pressed at the centre of the widget's own rect.
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Parameterized on a language code. Each test gets a fresh fixture with the sheet already open and
// the window shown.
class ForgotPasswordScreenTest : public WidgetFixture,
                                 public ::testing::WithParamInterface<const char*> {
protected:
    ForgotPasswordScreenTest()
    {
        // The language is set before the sheet is built, so its texts and layout direction start
        // out in that language.
        useLanguage(QString::fromLatin1(GetParam()));
        // The home route must exist before the sheet is pushed, so that the route list reads home
        // then auth_forgot_password.
        navigator->setHome(namedPageRoute("home", [] { return new QWidget; }));
        showForgotPasswordSheet(*localization, service());
        // dynamic_cast gives null if the top widget is not this screen; the first test asserts on
        // that before any use.
        screen = dynamic_cast<ForgotAccountPasswordScreen*>(navigator->currentWidget());
        window.show();
        // Pending show and layout events are processed so that the tests click on a laid-out
        // window.
        drainEvents();
    }

    const AppLocalizations& l10n() const { return localization->l10n(); }

    // Clears before typing, so that calls in a loop replace the earlier text instead of appending
    // to it.
    void type(const QString& text)
    {
        QLineEdit* input = screen->emailField()->input();
        input->setFocus();
        input->clear();
        QTest::keyClicks(input, text);
    }

    static QString apiPath(const QString& path) { return QStringLiteral("/api/v1") + path; }

    // Counts the POSTs to the full path, whatever answer each one got.
    int requests() const { return standIn.hits("POST", apiPath(kPath)); }

    // QPointer turns null once the screen is deleted, which the closing test relies on.
    QPointer<ForgotAccountPasswordScreen> screen;
};

TEST_P(ForgotPasswordScreenTest, AnUnknownAddressStillEndsOnTheConfirmationWithTheTrimmedEmail)
{
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(navigator->routeNames(), (QStringList{"home", "auth_forgot_password"}));
    EXPECT_EQ(screen->scaffold()->config().title, l10n().forgotAccountPassword());
    // Only the "ar" parameter expects right-to-left; every other parameter expects left-to-right.
    EXPECT_EQ(screen->layoutDirection(),
              GetParam() == QString("ar") ? Qt::RightToLeft : Qt::LeftToRight);
    type(QStringLiteral("  nobody@example.com  "));
    // Return in the input submits in the same way as the send button.
    QTest::keyClick(screen->emailField()->input(), Qt::Key_Return);
    // Polls for the sent state instead of sleeping a fixed time.
    ASSERT_TRUE(waitUntil([&] { return screen->sent(); }));

    const auto sent = standIn.requestsTo("POST", apiPath(kPath));
    ASSERT_EQ(sent.size(), 1);
    // Compared as parsed JSON, so key order and spacing do not matter; the body holds only the
    // email with its surrounding spaces gone.
    EXPECT_EQ(nlohmann::json::parse(sent.first().body.toStdString()),
              (nlohmann::json{{"email", "nobody@example.com"}}));
    EXPECT_TRUE(screen->sentBanner()->isVisible());
    EXPECT_EQ(screen->sentBanner()->config().message, l10n().forgotAccountPasswordSent());
    // Once the email is sent, the send button is hidden and the banner's sign-in button is left.
    EXPECT_FALSE(screen->sendButton()->isVisible());

    // The confirmation's sign-in button leaves the screen.
    click(screen->signInButton());
    // Only home is left on the stack.
    EXPECT_EQ(navigator->routeNames(), QStringList{"home"});
}

TEST_P(ForgotPasswordScreenTest, AnEmptyOrMalformedAddressIsRefusedWithoutARequest)
{
    // Spaces only must give the "enter email" text; a value without an @ must give the "enter
    // valid email" text.
    for (const auto& [typed, expected] :
         {std::pair{QStringLiteral("   "), l10n().enterEmail()},
          std::pair{QStringLiteral("nobody.example.com"), l10n().enterValidEmail()}}) {
        type(typed);
        click(screen->sendButton());
        EXPECT_EQ(screen->emailField()->config().errorText, expected);
        EXPECT_TRUE(screen->emailField()->errorTextShown());
        // Local refusals never enter the busy state.
        EXPECT_FALSE(screen->busy());
    }
    // Checked after both attempts, so that neither one sent a request.
    EXPECT_EQ(requests(), 0);
}

struct FailureCase {
    const char* name;
    StandInAnswer answer;
    // A member-function pointer, called as (l10n().*text)() so the text comes from the current
    // language.
    QString (AppLocalizations::*text)() const;
};

TEST_P(ForgotPasswordScreenTest, FailuresShowTheMappedTextAndKeepTheEmail)
{
    const std::vector<FailureCase> cases{
        {"dropped", StandInAnswer::drop(), &AppLocalizations::errConnectionFailed},
        // An error page that is no JSON counts as a failed connection.
        {"html page",
         StandInAnswer::text(502, "<html><body>Bad gateway</body></html>", "text/html"),
         &AppLocalizations::errConnectionFailed},
        // The service's generic wrapper says nothing the user can act on.
        {"generic message",
         StandInAnswer::json(400, {{"success", false}, {"message", "Request failed"}}),
         &AppLocalizations::couldNotSendResetEmail},
        {"rate limited",
         StandInAnswer::json(429, {{"success", false},
                                   {"error_code", "too_many_attempts"},
                                   {"message", "Too many attempts."}}),
         &AppLocalizations::errTooManyAttempts},
    };
    // Every row reuses the same screen; it reroutes the path and retypes before sending.
    for (const FailureCase& row : cases) {
        SCOPED_TRACE(row.name);
        standIn.route("POST", apiPath(kPath), row.answer);
        type(QStringLiteral("owner@example.com"));
        click(screen->sendButton());
        // Waits for busy to drop, not for an error, because every row ends in failure.
        ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
        EXPECT_FALSE(screen->sent());
        EXPECT_EQ(screen->errorText(), (l10n().*row.text)());
        EXPECT_TRUE(screen->errorBanner()->isVisible());
        EXPECT_EQ(screen->errorBanner()->config().message, (l10n().*row.text)());
        // The typed email survives, and the field is enabled again so the user can retry.
        EXPECT_EQ(screen->emailField()->text(), "owner@example.com");
        EXPECT_TRUE(screen->emailField()->isEnabled());
    }
}

TEST_P(ForgotPasswordScreenTest, WhileTheRequestRunsFieldAndButtonAreDisabled)
{
    Completer<void> gate;
    // A drop held at the gate keeps the request pending so the busy state can be inspected; once
    // released, it ends as a dropped connection.
    StandInAnswer held = StandInAnswer::drop();
    standIn.route("POST", apiPath(kPath), std::move(held.heldUntil(gate)));
    type(QStringLiteral("owner@example.com"));
    QTest::keyClick(screen->emailField()->input(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return requests() == 1; }));
    EXPECT_TRUE(screen->busy());
    EXPECT_FALSE(screen->emailField()->isEnabled());
    EXPECT_TRUE(screen->sendButton()->showsSpinner());
    EXPECT_FALSE(screen->sendButton()->isEnabled());
    // A second press (or Return) while busy sends nothing more.
    screen->submit();
    gate.complete();
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
    // Still one request after the extra submit.
    EXPECT_EQ(requests(), 1);
    EXPECT_EQ(screen->errorText(), l10n().errConnectionFailed());
    // The input had focus before it was disabled and gets it back.
    EXPECT_TRUE(screen->emailField()->input()->hasFocus());

    // The error follows a change of language.
    useLanguage(GetParam() == QString("ar") ? "en" : "ar");
    // Compared with the other language's text, so an error kept as a string in the old language
    // would fail here.
    EXPECT_EQ(screen->errorText(), localization->l10n().errConnectionFailed());
    EXPECT_EQ(screen->errorBanner()->config().message, localization->l10n().errConnectionFailed());
}

TEST_P(ForgotPasswordScreenTest, ClosingTheScreenDuringTheRequestLeavesNothingBehind)
{
    Completer<void> gate;
    // A success answer, held so that the screen can be closed while the request is still out.
    StandInAnswer held = StandInAnswer::json(200, {{"success", true}});
    standIn.route("POST", apiPath(kPath), std::move(held.heldUntil(gate)));
    type(QStringLiteral("owner@example.com"));
    click(screen->sendButton());
    ASSERT_TRUE(waitUntil([&] { return requests() == 1; }));
    // The scaffold's back control runs the back rule: here a pop.
    click(screen->scaffold()->backButton());
    EXPECT_EQ(navigator->routeNames(), QStringList{"home"});
    // The navigator deletes the page later; make that now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The page is gone before the answer arrives.
    ASSERT_TRUE(screen.isNull());
    // Releases the answer, then processes queued events and spins briefly, so any late navigation
    // would have had its chance to run.
    gate.complete();
    drainEvents();
    spinFor(std::chrono::milliseconds(50));
    // Nothing was pushed or popped after the screen went away.
    EXPECT_EQ(navigator->routeNames(), QStringList{"home"});
}

// The name generator turns each parameter into the suffix of the test name, such as en or ar.
INSTANTIATE_TEST_SUITE_P(Languages, ForgotPasswordScreenTest, ::testing::Values("en", "ar"),
                         [](const auto& row) { return std::string(row.param); });

} // namespace
} // namespace velmo::test
