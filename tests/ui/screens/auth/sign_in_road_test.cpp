#include "account_screens_fixture.h"
#include "ui/screens/auth/auth_buttons.h"
#include "ui/screens/auth/unified_login_screen.h"
#include "ui/screens/entry/native_onboarding_entry_gate.h"

#include "support/keep_screen.h"

namespace velmo::test {
namespace {

// Adds nothing to the fixture; it gives the parameterized suite its own name.
class SignInRoadTest : public AccountScreensFixture {};

// From the start gate of a signed-out device to the home page: the splash, sign-in, the
// account sign-in, the tunnel session exchange with its token, and home.
TEST_P(SignInRoadTest, SplashThenSignInThenTheSessionExchangeThenHome)
{
    // The story and notice are already marked done, so this road is expected to go from the splash
    // to sign-in.
    arrange({.name = "", .storyDone = true, .noticeShown = true});
    addAccount(7, QStringLiteral("owner@example.com"));
    // The first account token the stand-in issues opens account 7's tunnel session.
    tunnels.acceptBearer(QStringLiteral("acct-7-1"), 7);
    // The entry gate builds its sign-in page through this factory, so the road reaches the unified
    // login screen.
    EntryScreens::current().signIn = [this] {
        return new UnifiedLoginScreen(*localization, screenServices());
    };
    backend->held << QStringLiteral("read:sanctum_token");
    navigator->setHome(namedPageRoute("home", [] { return new NativeOnboardingEntryGate; }));
    window.show();
    // Proceeds only once some backend call is blocked at the gate, so the splash is still up when
    // the screenshot is taken.
    ASSERT_TRUE(waitUntil([&] { return backend->waiting > 0; }));
    drainEvents();
    ASSERT_NE(window.findChild<QWidget*>("brandSplashLoader"), nullptr);
    const QString language = QString::fromLatin1(GetParam());
    keepScreen(picture(), QStringLiteral("signin-road-1-splash-%1.png").arg(language));
    // Opening the gate releases the held read, and the gate moves on to sign-in.
    backend->openGate();

    UnifiedLoginScreen* screen = nullptr;
    // Looked up by object name, because the gate builds the login screen, not the test.
    ASSERT_TRUE(waitUntil([&] {
        screen = dynamic_cast<UnifiedLoginScreen*>(
            window.findChild<QWidget*>(QStringLiteral("unifiedLoginScreen")));
        return screen && screen->isVisible();
    }));
    // The spaces around the identifier must be gone in the login body checked below.
    type(screen->identifierField(), QStringLiteral("  owner@example.com "));
    type(screen->passwordField(), QStringLiteral("correct horse"));
    keepScreen(picture(), QStringLiteral("signin-road-2-signin-%1.png").arg(language));
    QTest::keyClick(screen->passwordField()->input(), Qt::Key_Return);

    ASSERT_TRUE(waitUntil([&] { return window.findChild<QWidget*>("mainScreen") != nullptr; }));
    const auto logins = standIn.requestsTo("POST", api("/auth/login"));
    ASSERT_EQ(logins.size(), 1);
    const auto body = nlohmann::json::parse(logins.first().body.toStdString());
    EXPECT_EQ(body["email"], "owner@example.com");
    EXPECT_EQ(body["password"], "correct horse");
    const auto exchanges = standIn.requestsTo("POST", api("/vpn/session"));
    ASSERT_EQ(exchanges.size(), 1);
    // The bearer is the token accepted for account 7 above, so the exchange used the token that
    // the login had just issued.
    EXPECT_EQ(exchanges.first().header("authorization"), "Bearer acct-7-1");
    // The exchange stored a usable tunnel session: home through completeToMain.
    EXPECT_TRUE(runTask(tunnel.hasValidOwnerTunnelSession()));
    EXPECT_EQ(navigator->routeNames(), QStringList{"home"});
    drainEvents();
    EXPECT_TRUE(window.findChild<QWidget*>("mainScreen")->isVisible());
    keepScreen(picture(), QStringLiteral("signin-road-3-home-%1.png").arg(language));
}

INSTANTIATE_TEST_SUITE_P(Languages, SignInRoadTest, ::testing::Values("en", "ar"), languageName);

} // namespace
} // namespace velmo::test
