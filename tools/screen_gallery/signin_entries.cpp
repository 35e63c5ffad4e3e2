// The sign-in and sign-up screens over fixture answers: each step of the way from sign-in to
// home, a refusal with the resend button, and sign-up in automatic and custom mode.
#include "gallery.h"

#include "ui/screens/auth/auth_text_field.h"
#include "ui/screens/auth/sign_up_screen.h"
#include "ui/screens/auth/unified_login_screen.h"
#include "ui/screens/entry/entry_screens.h"

#include "core/services/account/account_auth_service.h"
#include "core/services/social_auth/social_auth_token_source.h"
#include "core/utils/async_utils.h"

#include <QLineEdit>
#include <QPointer>

namespace velmo::gallery {

namespace {

// Answers that never come: the screen stays busy.
QCoro::Task<AccountAuthResult> pendingLogin(QString, QString)
{
    // The static completer is never completed, so the await never resumes and the sign-in screen's
    // login stays pending for as long as the gallery runs. The co_return below is never reached;
    // it only gives the task its result type.
    static Completer<void> never;
    co_await never.wait();
    co_return AccountAuthResult::connectionFailure();
}

// Fails at once with the code the refused entry is built around: that entry waits for the screen
// to show its resend-verification button after this answer.
QCoro::Task<AccountAuthResult> notReadyLogin(QString, QString)
{
    co_return AccountAuthResult::failure(QStringLiteral("Verify your email first."),
                                         QStringLiteral("dashboard_not_ready"));
}

// "alice" and "alice1" are taken; "alice_vpn" is taken too for the custom entry's owner.
QCoro::Task<VpnUsernameCheckResult> fixtureCheck(QString name)
{
    // Trace: "carol" is not in the list, so it comes back available with no errors. "alice1" is
    // taken and gets alice11, alice1_vpn and a third suffixed form. "alice" alone gets the fixed
    // pair, and both of those are themselves taken, so picking either one is refused again.
    VpnUsernameCheckResult result;
    result.success = true;
    const QStringList taken{"alice", "alice1", "alice_vpn", "alice_smith"};
    result.available = !taken.contains(name);
    if (!result.available) {
        result.errors = {QStringLiteral("This VPN username is already taken.")};
        result.suggestions = {name + QStringLiteral("1"), name + QStringLiteral("_vpn"),
                              name + QStringLiteral("_2026")};
        if (name == QLatin1String("alice"))
            result.suggestions = {QStringLiteral("alice1"), QStringLiteral("alice_vpn")};
    }
    co_return result;
}

QCoro::Task<bool> noTunnel(std::optional<VpnProfileInfo>)
{
    co_return false;
}

QCoro::Task<std::optional<QString>> noStoredEmail()
{
    co_return std::nullopt;
}

// Each step goes one stage further than the one before: empty stops once the screen is placed,
// filled once both fields are typed, and busy and refused after submit.
enum class SignInStep { empty, filled, busy, refused };

Entry signInEntry(const char* name, SignInStep step)
{
    return Entry{
        QStringLiteral("signin"),
        QString::fromLatin1(name),
        {420, 842},
        [step](EntryContext& context) {
            // Only the refused step swaps the login. Every other step keeps the never-answering
            // login from signInServices, which is what holds the busy step busy.
            AccountScreenServices services = signInServices();
            if (step == SignInStep::refused)
                services.login = &notReadyLogin;
            auto* screen = new UnifiedLoginScreen(hostFor(context), services);
            fill(context.window, screen);
            if (step == SignInStep::empty)
                return;
            screen->identifierField()->input()->setText(QStringLiteral("owner@example.com"));
            screen->passwordField()->input()->setText(QStringLiteral("correct horse"));
            if (step == SignInStep::filled)
                return;
            screen->submit();
            QPointer<UnifiedLoginScreen> shown(screen);
            // The busy entry is ready as soon as the submit marks the screen busy. The refused one
            // waits for the failed answer to bring up the resend button.
            context.ready = [shown, step] {
                return shown &&
                       (step == SignInStep::busy ? shown->busy() : shown->showResendVerification());
            };
        }};
}

enum class SignUpState { automatic, automaticTaken, customSuggestions };

Entry signUpEntry(const char* name, SignUpState state)
{
    return Entry{
        QStringLiteral("signin"),
        QString::fromLatin1(name),
        {420, 842},
        [state](EntryContext& context) {
            auto* screen = new SignUpScreen(
                hostFor(context), signInServices(),
                SignUpTimings{std::chrono::milliseconds(1), std::chrono::milliseconds(1)});
            fill(context.window, screen);
            // The automatic entry needs a name whose username fixtureCheck finds free, and the
            // taken entry one it refuses, because their ready checks wait for an available answer
            // or for suggestions.
            screen->nameField()->input()->setText(
                state == SignUpState::automatic        ? QStringLiteral("Carol Jones")
                : state == SignUpState::automaticTaken ? QStringLiteral("Alice Smith")
                                                       : QStringLiteral("Alice"));
            screen->emailField()->input()->setText(QStringLiteral("alice@example.com"));
            QPointer<SignUpScreen> shown(screen);
            if (state == SignUpState::customSuggestions) {
                // In custom mode the typed "alice" goes to fixtureCheck, which refuses it with the
                // fixed pair; ready only waits for that refusal.
                screen->customize();
                screen->usernameField()->input()->setText(QStringLiteral("alice"));
                context.ready = [shown] { return shown && shown->usernameAvailable() == false; };
                return;
            }
            context.ready = [shown, state] {
                // Not ready while a check is running, so the availability or the suggestions are
                // read only once the screen has an answer.
                if (!shown || shown->usernameChecking())
                    return false;
                return state == SignUpState::automatic ? shown->usernameAvailable() == true
                                                       : !shown->usernameSuggestions().isEmpty();
            };
        }};
}

} // namespace

AccountScreenServices signInServices()
{
    // Starts from the services over the real account singleton, then replaces login, both username
    // checks, the tunnel, the stored email and the social sources with the fixtures above.
    AccountScreenServices services = AccountScreenServices::over(
        []() -> AccountAuthService& { return AccountAuthService::instance(); });
    services.login = &pendingLogin;
    services.checkVpnUsername = &fixtureCheck;
    services.checkSuggestion = &fixtureCheck;
    services.establishTunnel = &noTunnel;
    services.storedEmail = &noStoredEmail;
    services.socialSources = QList<SocialAuthTokenSource*>{&idleSource()};
    return services;
}

std::vector<Entry> signInEntries()
{
    return {
        signInEntry("signin_empty", SignInStep::empty),
        signInEntry("signin_filled", SignInStep::filled),
        signInEntry("signin_busy", SignInStep::busy),
        signInEntry("signin_refused_resend", SignInStep::refused),
        Entry{QStringLiteral("signin"),
              QStringLiteral("signin_home"),
              {420, 842},
              [](EntryContext& context) {
                  // The home entry uses the app's real destinations and shows the main screen of
                  // the current entry screens.
                  useRealDestinations(context);
                  fill(context.window, EntryScreens::current().main());
              }},
        signUpEntry("signup_automatic", SignUpState::automatic),
        signUpEntry("signup_automatic_taken_suggestions", SignUpState::automaticTaken),
        signUpEntry("signup_custom_suggestions", SignUpState::customSuggestions),
    };
}

} // namespace velmo::gallery
