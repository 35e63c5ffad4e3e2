/*
 * Checks the entry gates that decide the first page, the splash shown while the sign-in state
 * loads, and the routing helpers that send the user to the main screen. A `StartSituation`
 * arranged by the fixture sets which onboarding steps are done and whether a token or tunnel
 * session exists. The start gate may hand off to a second `AppEntryGate`, which picks the final
 * page by its object name. `AppEntryRouter` tracks the active gate. `DashboardSignInNavigation`
 * finds a gate through its scope or through the router, and falls back to rebuilding the navigator
 * stack when neither exists. In every path, reaching the main screen waits for privacy consent.
 */
#include "support/event_loop_waits.h"
#include "support/widget_fixture.h"
#include "ui/screens/entry/brand_splash_loader.h"
#include "ui/screens/entry/native_onboarding_entry_gate.h"
#include "ui/widgets/velmo_logo.h"

#include <QDir>

namespace velmo::test {
namespace {

// Screens for review go where VELMO_SCREENS_DIR says; without it they are only checked.
void keepScreen(const QImage& image, const QString& name)
{
    // An unset or empty variable means the image is only produced, so the drawing code still runs
    // in every test run.
    const QString folder = qEnvironmentVariable("VELMO_SCREENS_DIR");
    if (!folder.isEmpty()) {
        // Saving is an expectation, so an unwritable folder fails the test instead of being
        // ignored.
        EXPECT_TRUE(image.save(QDir(folder).filePath(name)));
    }
}

// Background colour the splash is expected to fill with, compared pixel by pixel.
const QRgb kBrandBlue = qRgb(0x00, 0x5C, 0xE5);

class EntryGatesTest : public WidgetFixture {
protected:
    // The root's home as the application makes it.
    NativeOnboardingEntryGate* showStartGate()
    {
        // The start gate is installed as the root page before the window shows, so it starts from
        // the arranged situation.
        navigator->setHome(namedPageRoute("home", [] { return new NativeOnboardingEntryGate; }));
        window.show();
        return static_cast<NativeOnboardingEntryGate*>(navigator->currentWidget());
    }

    AppEntryGate* showAppEntryGate()
    {
        navigator->setHome(namedPageRoute("home", [] { return new AppEntryGate; }));
        window.show();
        auto* gate = static_cast<AppEntryGate*>(navigator->currentWidget());
        // An `AppEntryGate` decides its page asynchronously; callers get it only after it has a
        // destination, and the wait records a failure if none appears.
        EXPECT_TRUE(waitUntil([&] { return gate->destination() != nullptr; }));
        return gate;
    }

    // The page the start gates lead to in the end, through the second gate when they do.
    QString finalPage(NativeOnboardingEntryGate* gate)
    {
        // The returned placeholder names are not real page names, so a gate stuck on its splash
        // makes the test's page comparison fail.
        if (!waitUntil([&] { return gate->destination() != nullptr; }))
            return "splash";
        // If the start gate's destination is not a second gate, that destination is already the
        // final page.
        auto* second = dynamic_cast<AppEntryGate*>(gate->destination());
        if (!second)
            return gate->destination()->objectName();
        if (!waitUntil([&] { return second->destination() != nullptr; }))
            return "second splash";
        return second->destination()->objectName();
    }

    ViewBuilder countingMain()
    {
        // Builds the real main page, but counts each build, so tests can prove that the main page
        // was never built or was built only once.
        return [this] {
            ++mainBuilt;
            return EntryScreens::current().main();
        };
    }

    void pushAuthRoutes()
    {
        // Three placeholder pages pushed above the home route, standing in for the auth flow that
        // sign-in completion must unwind.
        for (const char* name : {"auth_login", "auth_signup", "auth_forgot_password"})
            navigator->push(namedPageRoute(name, [] { return new QWidget; }));
    }

    int mainBuilt = 0;
};

struct GateCase {
    const char* name;
    StartSituation situation;
    const char* page;
};

class StartGateDestinationTest : public EntryGatesTest,
                                 public ::testing::WithParamInterface<GateCase> {};

TEST_P(StartGateDestinationTest, TheSplashGivesWayToTheDestination)
{
    // The read of `read:sanctum_token` is held, so the gate cannot finish loading the sign-in
    // state until `openGate` releases it.
    arrange(GetParam().situation);
    // The splash stays while the sign-in state is still loading.
    backend->held << QStringLiteral("read:sanctum_token");
    NativeOnboardingEntryGate* gate = showStartGate();
    // Waiting for a held read shows the gate reached the point where it loads; only then is the
    // splash state checked.
    ASSERT_TRUE(waitUntil([&] { return backend->waiting > 0; }));
    drainEvents();
    EXPECT_EQ(gate->destination(), nullptr);
    EXPECT_NE(gate->findChild<QWidget*>("brandSplashLoader"), nullptr);
    backend->openGate();
    EXPECT_EQ(finalPage(gate), GetParam().page);
    // Once the destination is shown, every splash under the gate is hidden, including one left by
    // a second gate.
    for (QWidget* splash : gate->findChildren<QWidget*>("brandSplashLoader"))
        EXPECT_FALSE(splash->isVisible());
    // Each final page is pictured in both languages; files are written only when the screens
    // folder is set.
    for (const char* language : {"en", "ar"}) {
        useLanguage(language);
        keepScreen(picture(), QStringLiteral("entry-%1-%2.png").arg(GetParam().name, language));
    }
}

// Rows by situation: nothing done leads to the story; a token without the notice leads to privacy
// consent; story and notice done without a token lead to sign-in; token and notice lead to the
// main screen.
INSTANTIATE_TEST_SUITE_P(
    Gates, StartGateDestinationTest,
    ::testing::Values(
        GateCase{"story", {.name = ""}, "storyOnboardingFlow"},
        GateCase{"privacy", {.name = "", .accountToken = true}, "privacyConsentStep"},
        GateCase{
            "signIn", {.name = "", .storyDone = true, .noticeShown = true}, "unifiedLoginScreen"},
        GateCase{"home", {.name = "", .accountToken = true, .noticeShown = true}, "mainScreen"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(EntryGatesTest, AThrowingHydrationEndsOnSignIn)
{
    arrange({.name = "", .accountToken = true, .storyDone = true, .noticeShown = true});
    // The token read fails outright; despite the stored token, the gates fall back to the sign-in
    // page.
    backend->failing << QStringLiteral("read:sanctum_token");
    EXPECT_EQ(finalPage(showStartGate()), "unifiedLoginScreen");
}

TEST_F(EntryGatesTest, TheHomeWaitsForThePrivacyNotice)
{
    // A valid tunnel session with the story done but no privacy notice shown still routes to the
    // consent step.
    arrange({.name = "", .storyDone = true, .validTunnelSession = true});
    AppEntryGate* gate = showAppEntryGate();
    EXPECT_EQ(gate->destination()->objectName(), "privacyConsentStep");

    // openMain, goToMain and completeToMain all stop at the privacy step unasked.
    gate->scope()->openMain();
    AppEntryRouter::goToMain(countingMain());
    DashboardSignInNavigation::completeToMain(nullptr);
    drainEvents();
    EXPECT_EQ(mainBuilt, 0);
    EXPECT_EQ(gate->destination()->objectName(), "privacyConsentStep");

    // After consent, one `goToMain` builds the main page exactly once.
    runTask(consent.acceptAll());
    AppEntryRouter::goToMain(countingMain());
    EXPECT_TRUE(waitUntil([&] { return gate->destination()->objectName() == "mainScreen"; }));
    EXPECT_EQ(mainBuilt, 1);

    // The gate's scope can switch its own destination back to the sign-in page.
    gate->scope()->showLogin();
    EXPECT_EQ(gate->destination()->objectName(), "unifiedLoginScreen");
}

TEST_F(EntryGatesTest, CompleteToMainPopsTheAuthRoutesAndTheLiveGateShowsHome)
{
    arrange({.name = "", .storyDone = true, .noticeShown = true});
    AppEntryGate* gate = showAppEntryGate();
    ASSERT_EQ(gate->destination()->objectName(), "unifiedLoginScreen");
    pushAuthRoutes();
    QWidget* signUp = navigator->page("auth_signup");

    // Called from the sign-up page, completion pops all three auth routes and leaves the gate as
    // the current page.
    DashboardSignInNavigation::completeToMain(signUp);
    EXPECT_EQ(navigator->routeNames(), QStringList{"home"});
    EXPECT_EQ(navigator->currentWidget(), gate);
    // With the notice already shown in this situation, the gate moves on to the main screen.
    EXPECT_TRUE(waitUntil([&] { return gate->destination()->objectName() == "mainScreen"; }));
}

TEST_F(EntryGatesTest, APushedPageFindsNoScopeButTheGatesOwnPageDoes)
{
    arrange({.name = "", .storyDone = true, .noticeShown = true});
    AppEntryGate* gate = showAppEntryGate();
    QWidget* signIn = gate->destination();
    auto* field = new QWidget(signIn);
    // `maybeOf` walks up from a widget inside the gate's destination page and finds that gate's
    // scope.
    EXPECT_EQ(AppEntryGateScope::maybeOf(field), gate->scope());
    navigator->push(namedPageRoute("auth_signup", [] { return new QWidget; }));
    // A page pushed on the navigator is not inside the gate, so it finds no scope.
    EXPECT_EQ(AppEntryGateScope::maybeOf(navigator->currentWidget()), nullptr);

    // Without a registered gate, the scope of the calling screen opens the home.
    navigator->pop();
    // Clears the router's record of the active gate, so completion has to go through the calling
    // widget's scope instead.
    AppEntryRouter::resetForTests();
    DashboardSignInNavigation::completeToVpnLogin(field);
    EXPECT_TRUE(waitUntil([&] { return gate->destination()->objectName() == "mainScreen"; }));
}

TEST_F(EntryGatesTest, WithoutGateOrContextTheStackBecomesOneHomeRoute)
{
    navigator->setHome(namedPageRoute("home", [] { return new QWidget; }));
    pushAuthRoutes();
    window.show();
    // With no gate and no widget to start from, completion replaces the whole stack; without
    // consent the only route left is the privacy step.
    DashboardSignInNavigation::completeToMain(nullptr);
    EXPECT_TRUE(
        waitUntil([&] { return navigator->routeNames() == QStringList{"privacy_consent"}; }));
    EXPECT_EQ(navigator->currentWidget()->objectName(), "privacyConsentStep");

    runTask(consent.acceptAll());
    pushAuthRoutes();
    // After consent, the same call leaves a single home route that shows the main screen.
    DashboardSignInNavigation::completeToMain(nullptr);
    EXPECT_TRUE(
        waitUntil([&] { return navigator->currentWidget()->objectName() == "mainScreen"; }));
    EXPECT_EQ(navigator->routeNames(), QStringList{"home"});
}

TEST_F(EntryGatesTest, ASecondGateSurvivesTheFirstOnesDispose)
{
    auto first = std::make_unique<AppEntryGate>();
    auto second = std::make_unique<AppEntryGate>();
    // The gate created last is the active one.
    EXPECT_EQ(AppEntryRouter::activeGate(), second.get());
    first.reset();
    // Destroying an older gate leaves the newer one registered.
    EXPECT_EQ(AppEntryRouter::activeGate(), second.get());
    second.reset();
    EXPECT_EQ(AppEntryRouter::activeGate(), nullptr);
    // Nothing to go to: no gate, and nothing happens.
    AppEntryRouter::goToMain(countingMain());
    drainEvents();
    EXPECT_EQ(mainBuilt, 0);
}

// Mark widths are checked at a narrow, a medium and a wide screen width.
TEST_F(EntryGatesTest, TheSplashMarkFollowsTheScreenWidth)
{
    EXPECT_DOUBLE_EQ(BrandSplashLoader::markWidth(300), 220);
    EXPECT_DOUBLE_EQ(BrandSplashLoader::markWidth(420), 243.6);
    EXPECT_DOUBLE_EQ(BrandSplashLoader::markWidth(700), 340);

    // Drawn: blue all round, the mark centred, white in it, the spinner below.
    BrandSplashLoader splash;
    splash.resize(420, 842);
    const QImage image = splash.grab().toImage();
    // Pixels a few points in from two opposite corners of the 420 by 842 widget both show the
    // brand blue, so the fill covers the whole area.
    EXPECT_EQ(image.pixel(2, 2), kBrandBlue);
    EXPECT_EQ(image.pixel(417, 839), kBrandBlue);
    const QRectF mark = BrandSplashLoader::markRect(QSizeF(420, 842));
    // Centred horizontally: half of 420 is 210.
    EXPECT_NEAR(mark.center().x(), 210, 0.01);
    const QRectF spinner = BrandSplashLoader::spinnerRect(QSizeF(420, 842));
    EXPECT_NEAR(spinner.top() - mark.bottom(), 28, 0.01);
    EXPECT_EQ(spinner.size(), QSizeF(44, 44));
    // The mark and spinner, 28 apart, are centred together as one group: the midpoint of the
    // mark's top and the spinner's bottom is 421, half of 842.
    EXPECT_NEAR((mark.top() + spinner.bottom()) / 2, 421, 0.01);
    const QColor ringTop = image.pixelColor(QPoint(210, static_cast<int>(spinner.top() + 1)));
    // The pixel just inside the top of the spinner ring is lighter than the background, with more
    // blue and some red.
    EXPECT_GT(ringTop.blue(), 0xE5);
    EXPECT_GT(ringTop.red(), 0x00);
}

TEST_F(EntryGatesTest, TheLogoKeepsItsProportions)
{
    VelmoLogo logo(36, 28);
    EXPECT_DOUBLE_EQ(logo.cornerRadius(), 6.16);
    EXPECT_DOUBLE_EQ(logo.gap(), 10.08);
    EXPECT_DOUBLE_EQ(logo.nameFontSize(), 16.56);
    EXPECT_EQ(logo.sizeHint().height(), 36);
    // The logo is wider than its icon plus its gap, so the name text takes room beside the mark.
    EXPECT_GT(logo.sizeHint().width(), 36 + 10);
    VelmoIcon icon(28);
    EXPECT_EQ(icon.size(), QSize(28, 28));
}

} // namespace
} // namespace velmo::test
