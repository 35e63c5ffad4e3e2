/*
 * Tests for the shared sign-in kit: the valley clipper's crest arithmetic and reclip rule, the
 * back-navigation rules on a real navigator and entry gate, and the buttons, text field, split
 * scaffold, divider and footer in English and Arabic. Widget tests add each widget to one vertical
 * column on a home page, show the window and drain events before reading its look, so geometry and
 * focus are real. Back-rule tests call authScreenGoBack or authLaunchGoBack and then check the
 * route names and current widget that result.
 */
#include "support/event_loop_waits.h"
#include "support/widget_fixture.h"
#include "ui/screens/auth/auth_back_navigation.h"
#include "ui/screens/auth/auth_buttons.h"
#include "ui/screens/auth/auth_layout.h"
#include "ui/screens/auth/auth_text_field.h"
#include "ui/screens/auth/velmo_story_colors.h"
#include "ui/screens/auth/velmo_story_valley_clipper.h"

#include "core/services/account/user_mode_store.h"

#include <QTest>

#include <cmath>
#include <limits>

namespace velmo::test {
namespace {

void click(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// One row: a requested depth, a panel height and the crest expected from them.
struct CrestCase {
    double depth;
    double height;
    double crest;
};

TEST(VelmoStoryValleyClipperTest, TheCrestIsTheDepthHeldToItsRange)
{
    // Read together, the rows raise the depth to at least 20 and then cap it at 0.28 of the
    // height: 36 on 100 gives 28, 10 on 300 gives 20, and 36 on 60 gives 16.8, which is below that
    // floor because the cap wins.
    for (const CrestCase& row :
         {CrestCase{36, 100, 28}, CrestCase{22, 300, 22}, CrestCase{36, 60, 16.8},
          CrestCase{10, 300, 20}, CrestCase{36, 300, 36}}) {
        SCOPED_TRACE(testing::Message() << row.depth << " on " << row.height);
        const VelmoStoryValleyClipper clipper(row.depth);
        EXPECT_NEAR(clipper.crest(row.height), row.crest, 1e-9);
        // The middle of the bottom edge rises to the crest and no further.
        const QPainterPath path = clipper.clip(QSizeF(200, row.height));
        // Probes half a pixel on each side of the crest at the middle x; for 36 on 100 the point
        // at y 71.5 is inside and the one at 72.5 is outside.
        EXPECT_TRUE(path.contains(QPointF(100, row.height - row.crest - 0.5)));
        EXPECT_FALSE(path.contains(QPointF(100, row.height - row.crest + 0.5)));
        // The corners of the bottom edge stay on the panel's bottom.
        EXPECT_TRUE(path.contains(QPointF(1, row.height - 1)));
        EXPECT_TRUE(path.contains(QPointF(199, row.height - 1)));
    }
}

TEST(VelmoStoryValleyClipperTest, ClipsAgainOnlyWhenTheDepthChangesOrIsNotANumber)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(VelmoStoryValleyClipper(36).shouldReclip(VelmoStoryValleyClipper(36)));
    EXPECT_TRUE(VelmoStoryValleyClipper(22).shouldReclip(VelmoStoryValleyClipper(36)));
    // NaN never equals itself, so a NaN depth on either side always asks for a reclip, even
    // against another NaN.
    EXPECT_TRUE(VelmoStoryValleyClipper(nan).shouldReclip(VelmoStoryValleyClipper(nan)));
    EXPECT_TRUE(VelmoStoryValleyClipper(36).shouldReclip(VelmoStoryValleyClipper(nan)));
    // A depth that is not a number still gives a drawable outline.
    EXPECT_DOUBLE_EQ(VelmoStoryValleyClipper(nan).crest(300), 20);
}

// The back rules run on the real navigator and start gate.
class AuthBackRulesTest : public WidgetFixture {
protected:
    // Arranges a nameless user whose story and notice are done, makes a new gate the home page and
    // waits until it has picked a destination; the callers expect that destination to be the
    // sign-in screen.
    AppEntryGate* showGate()
    {
        arrange({.name = "", .storyDone = true, .noticeShown = true});
        navigator->setHome(namedPageRoute("home", [] { return new AppEntryGate; }));
        window.show();
        auto* gate = static_cast<AppEntryGate*>(navigator->currentWidget());
        EXPECT_TRUE(waitUntil([&] { return gate->destination() != nullptr; }));
        return gate;
    }

    QWidget* pushPage(const char* route)
    {
        navigator->push(namedPageRoute(route, [] { return new QWidget; }));
        return navigator->currentWidget();
    }
};

// Forgot password is pushed over sign-in, so going back pops one page and leaves home and
// auth_login.
TEST_F(AuthBackRulesTest, BackFromRecoveryOrSignUpPopsWhenItCan)
{
    navigator->setHome(namedPageRoute("home", [] { return new QWidget; }));
    pushPage("auth_login");
    authScreenGoBack(pushPage("auth_forgot_password"));
    EXPECT_EQ(navigator->routeNames(), (QStringList{"home", "auth_login"}));
}

// The gate is the only route, so going back swaps the gate's destination for sign-in instead of
// popping, and the route stack stays at home.
TEST_F(AuthBackRulesTest, BackFromTheOnlyPageUnderTheGateShowsSignInThroughTheGate)
{
    AppEntryGate* gate = showGate();
    runTask(UserModeStore::setMode(UserMode::shared));
    auto* signUp = new QWidget;
    gate->setDestination(signUp);
    authScreenGoBack(signUp);
    EXPECT_EQ(gate->destination()->objectName(), "unifiedLoginScreen");
    EXPECT_EQ(navigator->routeNames(), QStringList{"home"});
    // The shared mode lived only in memory, so it is gone now.
    EXPECT_EQ(runTask(UserModeStore::getMode()), std::nullopt);
}

// With no gate and nothing to pop, the single auth_signup route is replaced by auth_login.
TEST_F(AuthBackRulesTest, BackWithoutGateReplacesThePageWithSignIn)
{
    navigator->setHome(namedPageRoute("auth_signup", [] { return new QWidget; }));
    authScreenGoBack(navigator->currentWidget());
    EXPECT_EQ(navigator->routeNames(), QStringList{"auth_login"});
    EXPECT_EQ(navigator->currentWidget()->objectName(), "unifiedLoginScreen");
}

TEST_F(AuthBackRulesTest, BackFromSignInPopsOrOpensTheHome)
{
    // Pushed over a page: a pop.
    navigator->setHome(namedPageRoute("home", [] { return new QWidget; }));
    // Sign-in pushed over home: going back pops it.
    authLaunchGoBack(pushPage("auth_login"));
    EXPECT_EQ(navigator->routeNames(), QStringList{"home"});

    // Under the gate: the gate opens the home.
    AppEntryGate* gate = showGate();
    ASSERT_EQ(gate->destination()->objectName(), "unifiedLoginScreen");
    authLaunchGoBack(gate->destination());
    // Opening the home through the gate finishes later, so the test waits for the destination to
    // change.
    EXPECT_TRUE(waitUntil([&] { return gate->destination()->objectName() == "mainScreen"; }));
    EXPECT_EQ(navigator->routeNames(), QStringList{"home"});
}

// While sign-in is the only route, going back replaces the stack with privacy_consent until
// consent is accepted and with the main screen afterwards.
TEST_F(AuthBackRulesTest, BackFromTheOnlySignInPageReplacesTheStackWithHomeOrPrivacy)
{
    navigator->setHome(namedPageRoute("auth_login", [] { return new QWidget; }));
    authLaunchGoBack(navigator->currentWidget());
    EXPECT_TRUE(
        waitUntil([&] { return navigator->routeNames() == QStringList{"privacy_consent"}; }));

    // Accepting every consent is what changes the second back from privacy to home.
    runTask(consent.acceptAll());
    navigator->setHome(namedPageRoute("auth_login", [] { return new QWidget; }));
    authLaunchGoBack(navigator->currentWidget());
    EXPECT_TRUE(waitUntil([&] { return navigator->routeNames() == QStringList{"home"}; }));
    EXPECT_EQ(navigator->currentWidget()->objectName(), "mainScreen");
}

// Puts an empty home page on the navigator with a vertical layout, into which each widget test
// places its widgets, in the language of the parameter.
class AuthKitWidgetTest : public WidgetFixture, public ::testing::WithParamInterface<const char*> {
protected:
    AuthKitWidgetTest()
    {
        useLanguage(QString::fromLatin1(GetParam()));
        navigator->setHome(namedPageRoute("home", [] { return new QWidget; }));
        page = navigator->currentWidget();
        column = new QVBoxLayout(page);
    }

    // Showing the window and draining events settles layout, sizes and visibility before the test
    // reads them.
    template <typename Widget>
    Widget* place(Widget* widget)
    {
        column->addWidget(widget);
        window.show();
        drainEvents();
        return widget;
    }

    bool rtl() const { return QString::fromLatin1(GetParam()) == "ar"; }

    QWidget* page;
    QVBoxLayout* column;
};

TEST_P(AuthKitWidgetTest, ALoadingPrimaryButtonShowsItsSpinnerAndIgnoresClicks)
{
    int presses = 0;
    // The trailing true puts the button in its loading state, which shows a spinner and disables
    // it, so the click below is ignored.
    auto* button = place(new AuthPrimaryCtaButton({"Send", {}, [&] { ++presses; }, true}));
    EXPECT_TRUE(button->showsSpinner());
    EXPECT_FALSE(button->isEnabled());
    click(button);
    EXPECT_EQ(presses, 0);

    // With loading off and a callback present, one click lands and the fill turns to ink.
    button->apply({"Send", {}, [&] { ++presses; }, false});
    click(button);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(button->currentLook().fill, VelmoStoryColors::ink);

    // Without a callback it is disabled and grey, not faded.
    button->apply({"Send", {}, {}, false});
    click(button);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(button->currentLook().fill, AuthPrimaryCtaButton::disabledFill);
    // The text stays white at alpha 72 on the disabled fill.
    EXPECT_EQ(button->currentLook().foreground, whiteAt(72));
}

TEST_P(AuthKitWidgetTest, TheGoogleButtonFollowsItsStyleAndState)
{
    int presses = 0;
    auto* social = place(new AuthSocialSignInButton(
        {SocialAuthProvider::google, "Continue with Google", [&] { ++presses; }, false, false}));
    GoogleBrandedSignInButton* button = social->button();
    EXPECT_EQ(button->currentLook().fill, QColor(Qt::white));
    EXPECT_TRUE(button->currentLook().border.has_value());
    EXPECT_FALSE(button->currentLook().shadows.empty());
    click(button);
    EXPECT_EQ(presses, 1);

    // With both trailing flags set, the button shows a spinner, switches to a dark fill without a
    // border, and ignores the click.
    social->apply(
        {SocialAuthProvider::google, "Continue with Google", [&] { ++presses; }, true, true});
    EXPECT_TRUE(button->showsSpinner());
    EXPECT_EQ(button->currentLook().fill, QColor(0xFF2A2A2Au));
    EXPECT_FALSE(button->currentLook().border.has_value());
    click(button);
    EXPECT_EQ(presses, 1);
}

TEST_P(AuthKitWidgetTest, AnErrorBorderWithoutErrorTextMarksTheFieldRed)
{
    // Only the error border is set, with no error text, so the label, icon and border turn red
    // while the error line stays hidden.
    auto* field = place(new AuthTextField(
        {.icon = UiIcon::infoOutline(), .label = "Email", .showErrorBorder = true}));
    const AuthFieldLook look = field->look();
    EXPECT_EQ(look.border, (BorderSide{VelmoStoryColors::errorRed, 1.75}));
    EXPECT_EQ(look.focusedBorder, (BorderSide{VelmoStoryColors::errorRed, 2.0}));
    EXPECT_EQ(look.labelColour, VelmoStoryColors::errorRed);
    EXPECT_EQ(look.labelWeight, 600);
    EXPECT_EQ(look.iconColour, VelmoStoryColors::errorRed);
    EXPECT_FALSE(field->errorTextShown());
    EXPECT_FALSE(field->findChild<QWidget*>("authFieldError")->isVisible());

    // Focusing the input moves the current border to the thicker 2.0 focused variant.
    field->input()->setFocus();
    EXPECT_TRUE(waitUntil([&] { return field->input()->hasFocus(); }));
    EXPECT_EQ(field->currentBorder(), (BorderSide{VelmoStoryColors::errorRed, 2.0}));
}

TEST_P(AuthKitWidgetTest, AnErrorTextShowsUnderTheFieldAndAnUpdateKeepsTheInput)
{
    auto* field = place(new AuthTextField({.icon = UiIcon::infoOutline(), .label = "Email"}));
    EXPECT_EQ(field->look().border, (BorderSide{whiteAt(6), 1.0}));
    EXPECT_EQ(field->look().focusedBorder, (BorderSide{colourAt(PremiumUiTokens::amber, 70), 1.0}));
    field->input()->setFocus();
    QTest::keyClicks(field->input(), "someone@");
    // Text, cursor position and focus are recorded here so the test can check that apply keeps the
    // same QLineEdit and its state.
    field->input()->setCursorPosition(3);

    AuthTextField::Config config = field->config();
    config.errorText = QStringLiteral("Enter a valid email");
    QLineEdit* input = field->input();
    field->apply(config);
    // apply must update the existing input rather than rebuild it; a new QLineEdit would lose the
    // typed text, the cursor and the focus.
    EXPECT_EQ(field->input(), input);
    EXPECT_EQ(input->text(), "someone@");
    EXPECT_EQ(input->cursorPosition(), 3);
    EXPECT_TRUE(input->hasFocus());
    EXPECT_TRUE(field->findChild<QWidget*>("authFieldError")->isVisible());
    EXPECT_EQ(field->currentBorder(), (BorderSide{VelmoStoryColors::errorRed, 2.0}));
    // The label and icon keep their colours: only the border and the text mark the error.
    EXPECT_EQ(field->look().labelWeight, 400);
}

// decoration is computed from the config for the given parent, with no widget placed or shown.
TEST_P(AuthKitWidgetTest, OnYellowTheFieldAndPanelUseTheInkColours)
{
    const AuthFieldLook look =
        AuthTextField::decoration(page, {.label = "Email", .onYellow = true});
    EXPECT_EQ(look.fill, whiteAt(55));
    EXPECT_EQ(look.border.colour, colourAt(VelmoStoryColors::ink, 16));
    EXPECT_EQ(look.focusedBorder.colour, colourAt(VelmoStoryColors::ink, 55));
    EXPECT_EQ(look.labelColour, VelmoStoryColors::ink80);
}

TEST_P(AuthKitWidgetTest, TheFieldIconAndTheBackChevronSitOnTheStartSide)
{
    auto* field = place(new AuthTextField({.icon = UiIcon::infoOutline(), .label = "Email"}));
    const QRect icon = field->iconRect();
    // The start side flips with direction, so in Arabic the icon sits right of the middle and in
    // English left of it.
    if (rtl())
        EXPECT_GT(icon.left(), field->width() / 2);
    else
        EXPECT_LT(icon.right(), field->width() / 2);

    auto* back = new AuthStoryBackButton({[] {}});
    auto* body = new AuthStoryYellowBody({{new QWidget}});
    auto* split = place(new AuthStorySplitScaffold({body, back}));
    split->setMinimumHeight(600);
    drainEvents();
    // The back button's centre is mapped into the split's coordinates to compare it with the
    // split's midpoint.
    const int centre = back->mapTo(split, back->rect().center()).x();
    if (rtl())
        EXPECT_GT(centre, split->width() / 2);
    else
        EXPECT_LT(centre, split->width() / 2);
    // The blue panel takes its flex share: 3 of 8.
    EXPECT_NEAR(split->bluePanel()->height(), split->height() * 3.0 / 8.0, 2);
}

TEST_P(AuthKitWidgetTest, TheDividerSaysOrInTheLanguageAndTheFooterGoesBack)
{
    auto* divider = place(new AuthOrDivider({.onYellow = true}, *localization));
    // The divider shows the localised "or" label in upper case.
    EXPECT_EQ(divider->text(), localization->l10n().welcomeOrLabel().toUpper());
    EXPECT_EQ(divider->lineColour(), colourAt(VelmoStoryColors::ink, 22));

    // A page is pushed over home so the footer's back has something to pop, leaving only home.
    navigator->push(namedPageRoute("auth_forgot_password", [] { return new QWidget; }));
    auto* footer = authScreenBackFooter(localization->l10n().signIn());
    footer->setParent(navigator->currentWidget());
    footer->show();
    click(footer);
    EXPECT_EQ(navigator->routeNames(), QStringList{"home"});
}

// Runs every AuthKitWidgetTest once in English and once in Arabic, naming each instance by its
// language code.
INSTANTIATE_TEST_SUITE_P(Languages, AuthKitWidgetTest, ::testing::Values("en", "ar"),
                         [](const auto& row) { return std::string(row.param); });

} // namespace
} // namespace velmo::test
