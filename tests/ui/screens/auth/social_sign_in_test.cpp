/*
 * Tests the social sign-in section on its own. It is hosted in a small page that logs what the
 * section reports and feeds its busy flag back in, and a scripted token source takes the place of
 * the Google browser flow. The fixture accepts consent, adds account 7 with a known Google id
 * token, swaps the main-screen factory for a counted page, and gives the flow its services: the
 * account service and a tunnel bootstrap whose outcome or exception each test sets. The tests map
 * token failures and service refusals to texts and analytics codes, and check navigation home
 * after tunnel setup, a second bootstrap when credentials are needed, and a sign-in that outlives
 * its closed page.
 */
#include "support/event_loop_waits.h"
#include "support/widget_fixture.h"
#include "ui/screens/auth/auth_buttons.h"
#include "ui/screens/auth/auth_layout.h"
#include "ui/screens/auth/auth_social_sign_in_section.h"

#include "core/services/social_auth/google_desktop_oauth_exception.h"
#include "core/services/social_auth/social_auth_token_source.h"
#include "l10n/app_localizations.h"
#include "platform/copy_of.h"

#include <QTest>

#include <stdexcept>

namespace velmo::test {
namespace {

const QString kGooglePath = QStringLiteral("/api/v1/auth/social/google");

// A token source whose outcome the test sets; it waits on `gate` while one is given.
class ScriptedTokenSource : public SocialAuthTokenSource {
public:
    // Counts the call before any wait, so a test can see the flow has started while the gate holds
    // it; then returns the outcome, or lets the outcome's exception escape.
    QCoro::Task<std::optional<QString>> obtainIdToken() override
    {
        ++calls;
        // Without a gate the outcome comes back at once.
        if (gate)
            co_await gate->wait();
        co_return outcome();
    }
    QCoro::Task<void> signOut() override { co_return; }

    // The default gives no token, which the tests treat as a quiet cancel.
    std::function<std::optional<QString>()> outcome = [] { return std::nullopt; };
    // Optional, so that only a test that sets it makes the flow wait.
    std::optional<Completer<void>> gate;
    int calls = 0;
};

// What the screen was told.
struct ScreenLog {
    QList<bool> busy;
    QList<std::optional<QString>> errors;
    QList<std::optional<QString>> codes;
    // Sum of every callback heard; the closing test compares it before and after the release.
    int calls() const { return busy.size() + errors.size() + codes.size(); }
};

// The part of a sign-in screen that holds the section: its busy flag and error texts.
class SignInPage : public QWidget {
public:
    SignInPage(LocalizationHost& localization, QList<SocialAuthTokenSource*> sources,
               SocialAuthFlow::Services services, std::shared_ptr<ScreenLog> log)
        : m_log(std::move(log))
    {
        setObjectName("signInPage");
        // The section starts out not busy.
        section = new AuthSocialSignInSection(config(false), localization, sources, services, this);
        auto* column = new QVBoxLayout(this);
        column->addWidget(section);
        column->addStretch();
    }

    AuthSocialSignInSection* section;

private:
    // Builds the section's config; onBusy logs the value and re-applies the config with that busy
    // flag, so the section's own state follows its reports.
    AuthSocialSignInSection::Config config(bool busy)
    {
        AuthSocialSignInSection::Config made;
        made.busy = busy;
        made.onYellow = true;
        // The callbacks capture this and use the section pointer; the closing test checks that
        // none of them runs after the page is deleted.
        made.callbacks.onBusy = [this](bool value) {
            m_log->busy << value;
            section->apply(config(value));
        };
        made.callbacks.onError = [this](std::optional<QString> text) { m_log->errors << text; };
        made.callbacks.onErrorCode = [this](std::optional<QString> code) { m_log->codes << code; };
        return made;
    }

    // Shared with the fixture, so the log outlives the page.
    std::shared_ptr<ScreenLog> m_log;
};

class SocialSignInTest : public WidgetFixture, public ::testing::WithParamInterface<const char*> {
protected:
    SocialSignInTest()
    {
        useLanguage(QString::fromLatin1(GetParam()));
        runTask(consent.acceptAll());
        AccountServiceStandIn::Account account;
        account.id = 7;
        account.email = QStringLiteral("owner@example.com");
        account.googleIdToken = QStringLiteral("google-token-7");
        accounts.addAccount(account);
        // A counted page named mainScreen, so home() can recognise it and the tests can tell how
        // often it was built.
        EntryScreens::current().main = [this] {
            ++mainBuilt;
            auto* page = new QWidget;
            page->setObjectName("mainScreen");
            return page;
        };
        services.accounts = [this]() -> AccountAuthService& { return service(); };
        // Records each profile it receives, then throws or returns a copy of the configured
        // outcome; the number of records shows how often tunnel setup ran.
        services.bootstrapTunnel =
            [this](std::optional<VpnProfileInfo> vpn) -> QCoro::Task<DesktopOwnerTunnelOutcome> {
            bootstrapProfiles.push_back(vpn);
            if (bootstrapThrows)
                throw std::runtime_error("tunnel state could not be read");
            co_return copyOf(bootstrapOutcome);
        };
        navigator->setHome(namedPageRoute("home", [] { return new QWidget; }));
        window.show();
    }

    // The rerun after the next frame belongs to this test, while its services live.
    ~SocialSignInTest() override { drainEvents(); }

    // Pushes a fresh page over home under the name auth_login, which the tests then expect in the
    // route list.
    SignInPage* openSignIn(QList<SocialAuthTokenSource*> sources)
    {
        navigator->push(namedPageRoute("auth_login", [this, sources] {
            return new SignInPage(*localization, sources, services, log);
        }));
        drainEvents();
        // static_cast depends on the route's factory having just built a SignInPage.
        return static_cast<SignInPage*>(navigator->currentWidget());
    }

    void pressGoogle(SignInPage* page)
    {
        // An ASSERT in a void helper only leaves the helper; the rest of the test keeps running.
        ASSERT_EQ(page->section->buttons().size(), 1u);
        QWidget* button = page->section->buttons().front()->button();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    // Settled once busy went on and then off: at least two entries, the last one false.
    bool settled() const { return log->busy.size() >= 2 && !log->busy.back(); }
    bool home() const { return navigator->currentWidget()->objectName() == "mainScreen"; }

    // Returns the error_code parameter of the first auth_social_failure event, or nothing if no
    // such event was logged.
    std::optional<QString> failureCode() const
    {
        for (const auto& event : analytics->events)
            if (event.name == "auth_social_failure") {
                const auto found = event.parameters.find(QStringLiteral("error_code"));
                if (found != event.parameters.end())
                    return std::get<QString>(found->second);
            }
        return std::nullopt;
    }

    const AppLocalizations& l10n() const { return localization->l10n(); }

    SocialAuthFlow::Services services;
    std::shared_ptr<ScreenLog> log = std::make_shared<ScreenLog>();
    ScriptedTokenSource source;
    std::vector<std::optional<VpnProfileInfo>> bootstrapProfiles;
    // By default the tunnel reports ready, so the flow has no reason to run the bootstrap a second
    // time.
    DesktopOwnerTunnelOutcome bootstrapOutcome = DesktopOwnerTunnelOutcome::ready;
    bool bootstrapThrows = false;
    int mainBuilt = 0;
};

struct TokenCase {
    const char* name;
    std::function<std::optional<QString>()> outcome;
    // None: a quiet cancel.
    QString (AppLocalizations::*text)() const;
    const char* analyticsCode;
};

// Makes an outcome that throws the desktop OAuth exception with the given code, so each code's
// mapping can be checked.
std::function<std::optional<QString>()> throwing(const char* code)
{
    return [code]() -> std::optional<QString> {
        throw GoogleDesktopOAuthException(QString::fromLatin1(code), QStringLiteral("detail"));
    };
}

TEST_P(SocialSignInTest, TokenFailuresEndAsTheirTextsOnTheScreen)
{
    using L = AppLocalizations;
    // Browser and callback failures map to the connection text; client-secret and token failures
    // map to the Google text. Any other exception is logged as sdk_error, and an empty token as
    // missing_id_token.
    const std::vector<TokenCase> cases{
        {"loopback_bind_failed", throwing("loopback_bind_failed"), &L::errConnectionFailed,
         "loopback_bind_failed"},
        {"callback_timeout", throwing("callback_timeout"), &L::errConnectionFailed,
         "callback_timeout"},
        {"callback_missing_code", throwing("callback_missing_code"), &L::errConnectionFailed,
         "callback_missing_code"},
        {"callback_error", throwing("callback_error"), &L::errConnectionFailed, "callback_error"},
        {"callback_state_mismatch", throwing("callback_state_mismatch"), &L::errConnectionFailed,
         "callback_state_mismatch"},
        {"browser_launch_failed", throwing("browser_launch_failed"), &L::errConnectionFailed,
         "browser_launch_failed"},
        {"missing_client_secret", throwing("missing_client_secret"), &L::errGoogleSignInFailed,
         "missing_client_secret"},
        {"token_exchange_failed", throwing("token_exchange_failed"), &L::errGoogleSignInFailed,
         "token_exchange_failed"},
        {"token_missing_id_token", throwing("token_missing_id_token"), &L::errGoogleSignInFailed,
         "token_missing_id_token"},
        {"other error", []() -> std::optional<QString> { throw std::runtime_error("boom"); },
         &L::errGoogleSignInFailed, "sdk_error"},
        {"empty token", [] { return std::optional<QString>(QString()); }, &L::errGoogleSignInFailed,
         "missing_id_token"},
        {"no token", [] { return std::optional<QString>(); }, nullptr, nullptr},
    };
    for (const TokenCase& row : cases) {
        SCOPED_TRACE(row.name);
        *log = {};
        analytics->events.clear();
        source.outcome = row.outcome;
        // A fresh page per row, popped again at the end of the row.
        SignInPage* page = openSignIn({&source});
        pressGoogle(page);
        ASSERT_TRUE(waitUntil([&] { return settled(); }));
        // Busy went on exactly once and off exactly once.
        EXPECT_EQ(log->busy, (QList<bool>{true, false}));
        if (row.text) {
            EXPECT_EQ(log->errors.back(), (l10n().*row.text)());
            EXPECT_EQ(failureCode(), QString::fromLatin1(row.analyticsCode));
        } else {
            // Cancelled: the error is only cleared at the start.
            EXPECT_EQ(log->errors, (QList<std::optional<QString>>{std::nullopt}));
            EXPECT_EQ(failureCode(), std::nullopt);
        }
        EXPECT_FALSE(service().isAuthenticated());
        EXPECT_EQ(navigator->routeNames(), (QStringList{"home", "auth_login"}));
        navigator->pop();
    }
    // No row reached the main screen.
    EXPECT_EQ(mainBuilt, 0);
}

TEST_P(SocialSignInTest, ServiceRefusalsShowTheMappedTextAndPassTheCode)
{
    struct Refusal {
        const char* name;
        StandInAnswer answer;
        QString (AppLocalizations::*text)() const;
        std::optional<QString> code;
    };
    const std::vector<Refusal> cases{
        {"password account",
         StandInAnswer::json(409, {{"success", false},
                                   {"error_code", "account_exists_use_password"},
                                   {"message", "Use your password."}}),
         &AppLocalizations::errAccountExistsUsePassword, "account_exists_use_password"},
        {"dropped", StandInAnswer::drop(), &AppLocalizations::errConnectionFailed,
         "connection_failed"},
        {"html page", StandInAnswer::text(502, "<html>Bad gateway</html>", "text/html"),
         &AppLocalizations::errConnectionFailed, "connection_failed"},
    };
    // A valid token every time, so each failure comes from the service's answer.
    source.outcome = [] { return QStringLiteral("google-token-7"); };
    for (const Refusal& row : cases) {
        SCOPED_TRACE(row.name);
        *log = {};
        standIn.route("POST", kGooglePath, row.answer);
        SignInPage* page = openSignIn({&source});
        pressGoogle(page);
        ASSERT_TRUE(waitUntil([&] { return settled(); }));
        EXPECT_EQ(log->errors.back(), (l10n().*row.text)());
        // The code passed on is the server's error_code, or connection_failed when no usable
        // answer came back.
        EXPECT_EQ(log->codes.back(), row.code);
        EXPECT_EQ(navigator->routeNames(), (QStringList{"home", "auth_login"}));
        navigator->pop();
    }
    // No refusal went on to tunnel setup.
    EXPECT_TRUE(bootstrapProfiles.empty());
}

TEST_P(SocialSignInTest, ASignInSetsUpTheTunnelAndNavigatesHomeOnce)
{
    source.outcome = [] { return QStringLiteral("google-token-7"); };
    SignInPage* page = openSignIn({&source});
    pressGoogle(page);
    ASSERT_TRUE(waitUntil([&] { return home(); }));
    EXPECT_TRUE(service().isAuthenticated());
    EXPECT_EQ(navigator->routeNames(), QStringList{"home"});
    ASSERT_EQ(bootstrapProfiles.size(), 1u);
    // The bootstrap received a VPN profile.
    EXPECT_TRUE(bootstrapProfiles.front().has_value());
    const auto sent = standIn.requestsTo("POST", kGooglePath);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(nlohmann::json::parse(sent.first().body.toStdString())["id_token"], "google-token-7");

    // The rerun after the next frame finds the navigation done.
    spinFor(std::chrono::milliseconds(100));
    drainEvents();
    // The navigation ran only once: one main page after the rerun.
    EXPECT_TRUE(postSignInNavigationApplied());
    EXPECT_EQ(mainBuilt, 1);
}

TEST_P(SocialSignInTest, WithoutATunnelSessionTheNavigationTriesOnceMoreAndStillGoesHome)
{
    // With needsCredentials the flow is expected to run the bootstrap twice, and still to end on
    // home.
    bootstrapOutcome = DesktopOwnerTunnelOutcome::needsCredentials;
    source.outcome = [] { return QStringLiteral("google-token-7"); };
    pressGoogle(openSignIn({&source}));
    ASSERT_TRUE(waitUntil([&] { return home(); }));
    EXPECT_EQ(bootstrapProfiles.size(), 2u);
    spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(mainBuilt, 1);
    // A further spin adds no third bootstrap and no second main page.
    EXPECT_EQ(bootstrapProfiles.size(), 2u);
}

TEST_P(SocialSignInTest, AFailureAfterTheAccountIsSignedInStillLeadsHome)
{
    // The bootstrap throws after the account is already signed in.
    bootstrapThrows = true;
    source.outcome = [] { return QStringLiteral("google-token-7"); };
    pressGoogle(openSignIn({&source}));
    ASSERT_TRUE(waitUntil([&] { return home(); }));
    EXPECT_TRUE(service().isAuthenticated());
    // Only the clearing at the start: no text for a sign-in that worked.
    EXPECT_EQ(log->errors, (QList<std::optional<QString>>{std::nullopt}));
}

TEST_P(SocialSignInTest, AScreenClosedDuringTheBrowserFlowStillSignsInAndHearsNothing)
{
    // The gate holds the token source, as if the browser flow were still open.
    source.gate = Completer<void>();
    source.outcome = [] { return QStringLiteral("google-token-7"); };
    QPointer<SignInPage> page = openSignIn({&source});
    pressGoogle(page);
    // One call means the flow is waiting inside obtainIdToken.
    ASSERT_TRUE(waitUntil([&] { return source.calls == 1; }));
    // Busy: the button takes no second press.
    EXPECT_TRUE(page->section->buttons().front()->button()->showsSpinner());
    pressGoogle(page);
    // The second press did not start another token request.
    EXPECT_EQ(source.calls, 1);

    // The page is popped while the token is still outstanding.
    navigator->pop();
    // The navigator deletes the page later; make that now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(page.isNull());
    // Remembers how many callbacks the page had heard before the release.
    const int heard = log->calls();
    source.gate->complete();
    ASSERT_TRUE(waitUntil([&] { return home(); }));
    EXPECT_TRUE(service().isAuthenticated());
    // No callback reached the deleted page, yet the flow still signed in and built the main page
    // once.
    EXPECT_EQ(log->calls(), heard);
    EXPECT_EQ(mainBuilt, 1);
}

TEST_P(SocialSignInTest, WithoutASourceThereIsNeitherButtonNorDivider)
{
    // With no source the section is empty: no buttons, no divider child, and no height.
    SignInPage* page = openSignIn({});
    EXPECT_TRUE(page->section->buttons().empty());
    EXPECT_EQ(page->section->divider(), nullptr);
    EXPECT_EQ(page->section->findChild<QWidget*>("authOrDivider"), nullptr);
    EXPECT_EQ(page->section->height(), 0);

    SignInPage* withSource = openSignIn({&source});
    ASSERT_EQ(withSource->section->buttons().size(), 1u);
    EXPECT_EQ(withSource->section->buttons().front()->config().label, l10n().continueWithGoogle());
    EXPECT_TRUE(withSource->section->buttons().front()->config().dark);
    ASSERT_NE(withSource->section->divider(), nullptr);
    // The divider shows the localized "or" text in upper case.
    EXPECT_EQ(withSource->section->divider()->text(), l10n().welcomeOrLabel().toUpper());
}

INSTANTIATE_TEST_SUITE_P(Languages, SocialSignInTest, ::testing::Values("en", "ar"),
                         [](const auto& row) { return std::string(row.param); });

} // namespace
} // namespace velmo::test
