/*
 * Tests the home screen's visual parts one at a time, mostly through pure functions and single
 * widgets rather than a whole screen. The connect control's phase, enabled state and size come
 * from HomeStatusSources. The eye covers blink and glance maths and phase changes, and the status
 * presentation is checked per stage in English and Arabic. Also covered: the overlay's timer and
 * paint regions, the connect pulse, meteors, frame pacing and gates of the night sky, the joke
 * bubble, and the motion preference parser. Night-sky time comes from a FakeClock with tick()
 * called by hand, and widgets are shown and drained before pixels are grabbed.
 */
#include "core/utils/async_utils.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_lookup.h"
#include "platform/app_lifecycle.h"
#include "platform/motion_preference.h"
#include "support/event_loop_waits.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "ui/home/animation_manager.h"
#include "ui/home/velmo_eye_connect.h"
#include "ui/home/velmo_joke_bubble.h"
#include "ui/home/velmo_night_atmosphere.h"
#include "ui/home/vpn_status_overlay.h"
#include "ui/home/vpn_status_presentation.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/root_navigator.h"
#include "ui/ui_motion.h"

#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

namespace velmo::test {
namespace {

using std::chrono::milliseconds;

// Fixture that runs a test with UiMotion animations off, so animated values land on their end
// state at once and can be compared exactly.
class AnimationsOff : public ::testing::Test {
protected:
    // The switch is a static, process-wide setting, so the destructor turns it back on; otherwise
    // later tests in the same binary would also run without animations.
    AnimationsOff() { UiMotion::setAnimationsEnabled(false); }
    ~AnimationsOff() override { UiMotion::setAnimationsEnabled(true); }
};

// ---- the connect control's inputs

struct EyeCase {
    // Becomes the instance's test name through the naming lambda of the suite below.
    const char* name;
    // Applied after the test sets stage "disconnected", so each case only states what differs from
    // that baseline.
    std::function<void(HomeStatusSources&)> set;
    VelmoEyePhase phase;
    // Whether the control should accept taps; it also decides the cursor and whether click()
    // reaches the callback.
    bool enabled;
};

class ConnectControlTest : public AnimationsOff, public ::testing::WithParamInterface<EyeCase> {};

TEST_P(ConnectControlTest, PhaseEnabledAndCursorFollowTheHomeState)
{
    HomeStatusSources sources;
    sources.stage = QStringLiteral("disconnected");
    GetParam().set(sources);
    // Width 700 lies between 601 and 800, which the size table below maps to 192, so every case
    // expects that size.
    const ConnectControlState state = connectControlState(sources, 700);
    int taps = 0;
    // The tap callback only counts calls, and the random source is fixed at 0.5 so the eye's draws
    // repeat on every run.
    VelmoConnectButton button(VelmoConnectButtonConfig::from(state, [&] { ++taps; }), nullptr,
                              nullptr, [] { return 0.5; });

    EXPECT_EQ(state.size, 192);
    EXPECT_EQ(button.eye().phase(), GetParam().phase);
    EXPECT_EQ(state.enabled, GetParam().enabled);
    // The cursor mirrors the enabled flag: a pointing hand only when a tap would do something.
    EXPECT_EQ(button.cursor().shape(),
              GetParam().enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The accessible name is the label of the eye phase's look, so it changes with the phase and
    // not with the enabled flag.
    EXPECT_EQ(button.accessibleName(), eyePhaseLook(GetParam().phase).label);
    button.click();
    // A disabled control must swallow the click without calling the callback.
    EXPECT_EQ(taps, GetParam().enabled ? 1 : 0);
}

// The cases show which input wins. runtimeConnecting turns an "error" stage into connecting. A
// lock or a disabled server list keeps the phase but disables the control. A connect intent alone
// both shows connecting and disables.
INSTANTIATE_TEST_SUITE_P(
    Table, ConnectControlTest,
    ::testing::Values(
        EyeCase{"Disconnected", [](auto&) {}, VelmoEyePhase::idle, true},
        EyeCase{"Paused", [](auto& s) { s.stage = "paused"; }, VelmoEyePhase::idle, true},
        EyeCase{"Denied", [](auto& s) { s.stage = "denied"; }, VelmoEyePhase::error, true},
        EyeCase{"Error", [](auto& s) { s.stage = "error"; }, VelmoEyePhase::error, true},
        EyeCase{"ConnectIntent", [](auto& s) { s.connectingIntent = true; },
                VelmoEyePhase::connecting, false},
        EyeCase{"RuntimeConnectingOverError",
                [](auto& s) {
                    // Both set together, to show that the runtime flag takes priority over the
                    // stage.
                    s.stage = "error";
                    s.runtimeConnecting = true;
                },
                VelmoEyePhase::connecting, false},
        EyeCase{"Connected", [](auto& s) { s.stage = "connected"; }, VelmoEyePhase::connected,
                true},
        EyeCase{"ConnectedWhileDisconnecting",
                [](auto& s) {
                    s.stage = "connected";
                    // The disconnect lock changes only the enabled flag: the eye keeps showing
                    // connected until the stage itself changes.
                    s.disconnectLock = true;
                },
                VelmoEyePhase::connected, false},
        EyeCase{"ConnectedWhileRuntimeDisconnects",
                [](auto& s) {
                    s.stage = "connected";
                    s.runtimeDisconnecting = true;
                },
                VelmoEyePhase::connected, false},
        EyeCase{"SwitchLock", [](auto& s) { s.switchServerLock = true; }, VelmoEyePhase::idle,
                false},
        EyeCase{"LoadingServers",
                [](auto& s) {
                    s.stage = "connected";
                    // Loading servers disables the control while the eye still shows the connected
                    // stage.
                    s.loadServersLock = true;
                },
                VelmoEyePhase::connected, false},
        EyeCase{"PickerLocked",
                [](auto& s) {
                    s.stage = "error";
                    // A locked picker disables the control but leaves the error phase visible.
                    s.serverListDisabled = true;
                },
                VelmoEyePhase::error, false}),
    [](const auto& named) { return std::string(named.param.name); });

TEST(ConnectButtonSizeTest, FollowsTheWindowWidth)
{
    // Sources are left at their defaults, since only the width decides the size.
    HomeStatusSources sources;
    // Pairs on both sides of each step show the exact thresholds: 600 gives 168 while 601 gives
    // 192, and 1200 gives 220 while 1201 gives 248.
    for (const auto& [width, size] : std::vector<std::pair<double, int>>{
             {600, 168}, {601, 192}, {800, 192}, {1200, 220}, {1201, 248}})
        EXPECT_EQ(connectControlState(sources, width).size, size) << width;
}

// ---- blink and glances

TEST(EyeMotionTest, BlinkClosesAndOpensInTheFirstPartOfEachLoop)
{
    // The blink closes from 0 to 1 over loop positions 0 to 0.09 along easeIn, then reopens by
    // 0.18 along easeOut. The samples at 0.045 and 0.135 are the halfway points of each leg, so
    // they must equal each curve's value at progress 0.5.
    const double easeInHalf = UiMotion::easeIn().valueForProgress(0.5);
    const double easeOutHalf = UiMotion::easeOut().valueForProgress(0.5);
    const std::vector<std::pair<double, double>> table{{0.0, 0.0},  {0.045, easeInHalf},
                                                       {0.09, 1.0}, {0.135, easeOutHalf},
                                                       {0.18, 0.0}, {0.5, 0.0}};
    for (const auto& [x, amount] : table)
        EXPECT_NEAR(eyeBlinkAmount(x), amount, 1e-9) << x;
}

TEST(EyeMotionTest, AcceptedGlanceTargetsLieInsideTheEyeEllipse)
{
    // A fixed seed makes the 10000 draws the same on every run, so a failing draw index can be
    // reproduced.
    std::mt19937_64 engine(20261214);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    // The eye's random source is a callable giving values from the uniform [0, 1) distribution.
    const EyeRandom random = [&] { return uniform(engine); };
    QPointF gaze;
    int fallbacks = 0;
    for (int draw = 0; draw < 10000; ++draw) {
        const QPointF target = randomLookTarget(gaze, random);
        // Ellipse test with horizontal radius 1 and vertical radius 0.68: for example (0, 0.68)
        // gives exactly 1, the rim.
        const double inside = target.x() * target.x() + (target.y() / 0.68) * (target.y() / 0.68);
        // The fallback target predicted from the current gaze: x mirrored and clamped to [-1, 1],
        // and y scaled by 0.4. A target equal to it is counted as a fallback instead of being
        // checked as an accepted try.
        const QPointF fallback(-std::clamp(gaze.x(), -1.0, 1.0), 0.4 * gaze.y());
        if (target == fallback) {
            ++fallbacks;
        } else {
            ASSERT_LE(inside, 1.0 + 1e-12) << draw;
            const QPointF delta = target - gaze;
            // An accepted target must be more than sqrt(0.18), about 0.42, away from the current
            // gaze, so a glance always travels visibly.
            ASSERT_GT(QPointF::dotProduct(delta, delta), 0.18) << draw;
        }
        // Each target becomes the next gaze, chaining glances as the eye does.
        gaze = target;
    }
    // Fewer than 1% of the draws may end in the fallback.
    EXPECT_LT(fallbacks, 100);
}

TEST(EyeMotionTest, WithoutAnAcceptedTryTheTargetMirrorsXAndPullsYIn)
{
    // Every draw 0: each try lands on the centre, too close to these gazes.
    const EyeRandom zero = [] { return 0.0; };
    // Gaze (0.2, 0.3) gives (-0.2, 0.12): x mirrored, y pulled to 40% of its value.
    EXPECT_EQ(randomLookTarget(QPointF(0.2, 0.3), zero), QPointF(-0.2, 0.4 * 0.3));
    EXPECT_EQ(randomLookTarget(QPointF(0.0, -0.25), zero), QPointF(-0.0, 0.4 * -0.25));
}

TEST(EyeMotionTest, LeavingConnectingMidBlinkOpensAndRecentresAtOnce)
{
    QWidget window;
    VelmoEyeTimings quick;
    // Fixations and glances come every millisecond with no random spread, so the eye starts moving
    // almost as soon as it is shown.
    quick.fixationBase = milliseconds(1);
    quick.fixationSpreadMs = 0;
    quick.glanceBase = milliseconds(1);
    quick.glanceSpreadMs = 0;
    auto* eye = new VelmoEyeConnect(
        160, VelmoEyePhase::connecting, &window, [] { return 0.9; }, quick);
    window.show();
    eye->setPhase(VelmoEyePhase::idle);
    eye->setPhase(VelmoEyePhase::connecting);
    // Waits for a first glance to take the gaze off the centre, so the reset checked below has
    // something to undo.
    ASSERT_TRUE(waitUntil([&] { return !eye->paintInputs().gaze.isNull(); }));
    eye->blinkAnimation().pause();
    // Paused and moved to 140 ms into the blink, where the lid is almost closed, so it stays there
    // while the phase changes.
    eye->blinkAnimation().setCurrentTime(140);
    ASSERT_GT(eye->paintInputs().blink, 0.9);

    // Leaving connecting must stop all motion synchronously, without any event processing in
    // between.
    eye->setPhase(VelmoEyePhase::connected);

    EXPECT_EQ(eye->paintInputs().blink, 0.0);
    EXPECT_TRUE(eye->paintInputs().gaze.isNull());
    EXPECT_EQ(eye->paintInputs().travel, 0.0);
    EXPECT_FALSE(eye->motionActive());
    EXPECT_FALSE(eye->fixationPending());
    EXPECT_NE(eye->blinkAnimation().state(), QAbstractAnimation::Running);
    EXPECT_NE(eye->saccadeAnimation().state(), QAbstractAnimation::Running);
}

TEST_F(AnimationsOff, ASteadyEyeDoesNotRepaint)
{
    // Animations are off through the fixture, so each repaint request comes from a state change
    // rather than an animation tick.
    VelmoEyeConnect eye(160, VelmoEyePhase::connected, nullptr, [] { return 0.5; });
    const int paints = eye.paintCount();
    // Setting the phase it already has, and a scale of 1.0, must not request a paint.
    eye.setPhase(VelmoEyePhase::connected);
    eye.setEyeScale(1.0);
    EXPECT_EQ(eye.paintCount(), paints);
    // A real phase change paints once, and repeating the same phase afterwards adds nothing.
    eye.setPhase(VelmoEyePhase::error);
    const int changed = eye.paintCount();
    EXPECT_GT(changed, paints);
    eye.setPhase(VelmoEyePhase::error);
    EXPECT_EQ(eye.paintCount(), changed);
    EXPECT_EQ(eye.paintInputs().colour, eyePhaseLook(VelmoEyePhase::error).colour);
    // With animations off, the glow is already at the error phase's end value of 0.4.
    EXPECT_DOUBLE_EQ(eye.paintInputs().glow, 0.4);
}

// ---- the status block

struct StatusCase {
    const char* name;
    // Applied on top of the shared status text, so a case only sets its stage and flags.
    std::function<void(HomeStatusSources&)> set;
    StatusPresentationKind kind;
    // Title and subtitle are computed from the localization under test, so one expectation holds
    // for every language in the combination.
    std::function<QString(const AppLocalizations&)> title;
    std::function<std::optional<QString>(const AppLocalizations&)> subtitle;
};

// Only the country matters to the subtitles: the connecting case expects reconnectingTo with
// "Germany".
VpnServer germany()
{
    VpnServer server;
    server.id = QStringLiteral("de-1");
    server.name = QStringLiteral("Frankfurt #1");
    server.country = QStringLiteral("Germany");
    return server;
}

// A marker status text: cases that expect kLine show that the title comes from the sources'
// statusText and not from a translation.
const QString kStatusLine = QStringLiteral("status line of the home state");

class StatusPresentationTest
    : public ::testing::TestWithParam<std::tuple<StatusCase, const char*>> {};

TEST_P(StatusPresentationTest, ChoosesPresentationTitleAndSubtitle)
{
    const auto& [entry, language] = GetParam();
    // Each language code must resolve to a localization, otherwise the rest of the test would
    // dereference nothing.
    const auto l10n = lookupAppLocalizations(QString::fromLatin1(language));
    ASSERT_TRUE(l10n);
    HomeStatusSources sources;
    sources.statusText = kStatusLine;
    entry.set(sources);

    const StatusPresentation shown = chooseStatusPresentation(sources, *l10n);

    EXPECT_EQ(shown.kind, entry.kind);
    EXPECT_EQ(shown.title, entry.title(*l10n));
    EXPECT_EQ(shown.subtitle, entry.subtitle(*l10n));
    // Every case, in both languages, must end with some title.
    EXPECT_FALSE(shown.title.isEmpty());
}

// kNone expects no subtitle line at all, which differs from an empty string.
const auto kNone = [](const AppLocalizations&) -> std::optional<QString> { return std::nullopt; };
const auto kLine = [](const AppLocalizations&) { return kStatusLine; };

// Every case runs once per language and is named case_language, for example Paused_ar.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusPresentationTest,
    ::testing::Combine(
        ::testing::Values(
            StatusCase{"DeniedQuietEver",
                       [](auto& s) {
                           // Denied after an earlier connection is shown as quiet idle asking to
                           // tap to connect, not as an error.
                           s.stage = "denied";
                           s.hasEverConnected = true;
                       },
                       StatusPresentationKind::idle,
                       [](const AppLocalizations& l) { return l.tapToConnect(); }, kNone},
            StatusCase{"DisconnectedQuietNever", [](auto& s) { s.stage = "disconnected"; },
                       StatusPresentationKind::idle,
                       [](const AppLocalizations& l) { return l.chooseAServer(); }, kNone},
            StatusCase{"Paused", [](auto& s) { s.stage = "paused"; },
                       StatusPresentationKind::inProgress, kLine, kNone},
            StatusCase{"DisconnectLockHeld",
                       [](auto& s) {
                           // With the disconnect lock held, the block stays in progress even
                           // though the stage already reads disconnected.
                           s.stage = "disconnected";
                           s.disconnectLock = true;
                           s.hasEverConnected = true;
                       },
                       StatusPresentationKind::inProgress, kLine,
                       [](const AppLocalizations& l) -> std::optional<QString> {
                           return l.tapToConnectDragServers();
                       }},
            StatusCase{"NeverConnectedBusy",
                       [](auto& s) {
                           // Busy before any first connection: the subtitle points the user at
                           // choosing a location.
                           s.stage = "disconnected";
                           s.runtimeDisconnecting = true;
                       },
                       StatusPresentationKind::inProgress, kLine,
                       [](const AppLocalizations& l) -> std::optional<QString> {
                           return l.tapToChooseLocation();
                       }},
            StatusCase{"ConnectAskedWhileDisconnected",
                       [](auto& s) {
                           // A connect request with a chosen server while the stage is still
                           // disconnected shows the tunnel being prepared.
                           s.stage = "disconnected";
                           s.connectingIntent = true;
                           s.displayServer = germany();
                       },
                       StatusPresentationKind::inProgress, kLine,
                       [](const AppLocalizations& l) -> std::optional<QString> {
                           return l.preparingSecureTunnel();
                       }},
            StatusCase{"ConnectingToServer",
                       [](auto& s) {
                           s.stage = "connecting";
                           s.connectingIntent = true;
                           s.displayServer = germany();
                       },
                       StatusPresentationKind::inProgress, kLine,
                       [](const AppLocalizations& l) -> std::optional<QString> {
                           return l.reconnectingTo(QStringLiteral("Germany"));
                       }},
            StatusCase{
                "ConnectingWithoutServer",
                [](auto& s) {
                    // Connecting with no display server falls back to the generic hangTight
                    // subtitle.
                    s.stage = "authenticating";
                    s.connectingIntent = true;
                },
                StatusPresentationKind::inProgress, kLine,
                [](const AppLocalizations& l) -> std::optional<QString> { return l.hangTight(); }},
            StatusCase{"SwitchingWhileConnected",
                       [](auto& s) {
                           // The switch UI overrides the connected stage, giving an in-progress
                           // block with switchingServers.
                           s.stage = "connected";
                           s.runtimeConnected = true;
                           s.connectingIntent = true;
                           s.switchUiActive = true;
                           s.displayServer = germany();
                       },
                       StatusPresentationKind::inProgress, kLine,
                       [](const AppLocalizations& l) -> std::optional<QString> {
                           return l.switchingServers();
                       }},
            StatusCase{"Connected", [](auto& s) { s.stage = "connected"; },
                       StatusPresentationKind::connected,
                       [](const AppLocalizations& l) { return l.secureConnection(); }, kNone},
            StatusCase{"WaitingForNetwork", [](auto& s) { s.stage = "wait_connection"; },
                       StatusPresentationKind::inProgress, kLine,
                       [](const AppLocalizations& l) -> std::optional<QString> {
                           return l.ensureInternetWorking();
                       }}),
        ::testing::Values("en", "ar")),
    [](const auto& named) {
        return std::string(std::get<0>(named.param).name) + "_" + std::get<1>(named.param);
    });

TEST_F(AnimationsOff, StatusBlockShowsZeroTimerAndKeepsAnEmptySubtitleLine)
{
    VpnStatusOverlayConfig config;
    // Only a title is set, so the timer, location and subtitle all take their empty defaults.
    config.title = QStringLiteral("Paused");
    VpnStatusOverlay overlay(config);
    EXPECT_EQ(overlay.timerText(), QStringLiteral("00:00:00"));
    EXPECT_TRUE(overlay.locationSlot().isHidden());
    auto* subtitle = overlay.findChild<QWidget*>(QStringLiteral("statusSubtitle"));
    ASSERT_TRUE(subtitle);
    // The subtitle line keeps 16 px of height even with no subtitle text.
    EXPECT_EQ(subtitle->height(), 16);

    // A country code alone does not show the location slot; only a location title does, here
    // padded with spaces.
    config.countryCode = QStringLiteral("XX");
    overlay.apply(config);
    EXPECT_TRUE(overlay.locationSlot().isHidden());
    config.locationTitle = QStringLiteral(" Germany ");
    overlay.apply(config);
    EXPECT_FALSE(overlay.locationSlot().isHidden());
}

// The status lines read in their own direction: in an Arabic window a sentence's full stop
// stands at its end, on the left, so adding it moves the words to the right.
TEST_F(AnimationsOff, AnArabicStatusLineEndsWithItsFullStopOnTheLeft)
{
    // Shows an overlay with the given subtitle in a right-to-left window and returns, for each
    // column of the subtitle widget, the summed RGB distance from the background.
    const auto inkColumns = [](const QString& subtitle) {
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        window.resize(420, 200);
        auto* layout = new QVBoxLayout(&window);
        VpnStatusOverlayConfig config;
        config.subtitle = subtitle;
        auto* overlay = new VpnStatusOverlay(config);
        layout->addWidget(overlay);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        drainEvents();
        auto* line = overlay->findChild<QWidget*>(QStringLiteral("statusSubtitle"));
        const QImage image = line->grab().toImage();
        // How much each column differs from the background.
        std::vector<int> ink(static_cast<std::size_t>(image.width()), 0);
        // The top-left pixel is taken as the background colour.
        const QColor background = image.pixelColor(0, 0);
        for (int x = 0; x < image.width(); ++x) {
            for (int y = 0; y < image.height(); ++y) {
                const QColor c = image.pixelColor(x, y);
                ink[static_cast<std::size_t>(x)] += std::abs(c.red() - background.red()) +
                                                    std::abs(c.green() - background.green()) +
                                                    std::abs(c.blue() - background.blue());
            }
        }
        return ink;
    };
    const std::vector<int> words = inkColumns(QStringLiteral("حاول مرة أخرى"));
    const std::vector<int> sentence = inkColumns(QStringLiteral("حاول مرة أخرى."));
    // Both lines come from widgets of the same width, so the columns can be compared one to one.
    ASSERT_EQ(words.size(), sentence.size());
    // The shift that lays the words over the sentence best.
    int best = 0;
    long long bestDifference = -1;
    // Looks for the shift that best aligns words[x] with sentence[x + shift]. The 20 columns
    // skipped at each end keep x + shift inside the vector for shifts up to 10.
    for (int shift = -10; shift <= 10; ++shift) {
        long long difference = 0;
        for (std::size_t x = 20; x + 20 < words.size(); ++x)
            difference += std::abs(words[x] -
                                   sentence[static_cast<std::size_t>(static_cast<int>(x) + shift)]);
        // The first shift always sets the baseline; on a tie, the earlier and smaller shift is
        // kept.
        if (bestDifference < 0 || difference < bestDifference) {
            bestDifference = difference;
            best = shift;
        }
    }
    // A positive best shift means the sentence's glyphs sit to the right of the bare words, as the
    // full stop on the left pushes them.
    EXPECT_GT(best, 0);
}

TEST_F(AnimationsOff, TimerUnderAFourHertzSourceRebuildsOncePerSecond)
{
    BroadcastStream<milliseconds> ticks;
    // The duration getter gives 61000 ms (00:01:01) at build time, and later durations arrive only
    // through the tick stream.
    VpnConnectedStatusOverlay overlay({}, {[] { return milliseconds(61000); }, &ticks});
    EXPECT_EQ(overlay.overlay().timerText(), QStringLiteral("00:01:01"));
    const int before = overlay.timer().rebuilds();

    // Eight quarter-second ticks run from 61250 to 63000 ms. The whole second changes only at
    // 62000 and at 63000, so two rebuilds are expected and the text ends at 00:01:03.
    for (int quarter = 1; quarter <= 8; ++quarter)
        ticks.add(milliseconds(61000 + 250 * quarter));
    drainEvents();

    EXPECT_EQ(overlay.timer().rebuilds(), before + 2);
    EXPECT_EQ(overlay.overlay().timerText(), QStringLiteral("00:01:03"));
}

// Records the regions a widget is asked to paint.
class PaintRegions : public QObject {
public:
    // The filter returns false, so the widget still receives and handles every paint; the region
    // is only copied.
    explicit PaintRegions(QWidget* widget) { widget->installEventFilter(this); }
    std::vector<QRegion> regions;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

// A new second repaints the digits that changed with their shadows' room, and the timer then
// looks as one made at that second.
TEST_F(AnimationsOff, ANewSecondRepaintsOnlyTheDigitsThatChanged)
{
    // Builds and shows a window with an overlay at the given duration. The window is returned so
    // it outlives the lambda, while the overlay is found again through findChild.
    const auto shown = [](milliseconds duration) {
        auto window = std::make_unique<QWidget>();
        window->resize(420, 200);
        auto* layout = new QVBoxLayout(window.get());
        auto* overlay = new VpnStatusOverlay(VpnStatusOverlayConfig{});
        overlay->setDuration(duration);
        layout->addWidget(overlay);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        drainEvents();
        return window;
    };
    const auto window = shown(milliseconds(61000));
    auto* overlay = window->findChild<VpnStatusOverlay*>();
    auto* timer = window->findChild<QWidget*>(QStringLiteral("statusTimer"));
    ASSERT_TRUE(overlay && timer);
    // Installed after the first paint has been drained, so only repaints caused by the next change
    // are recorded.
    PaintRegions painted(timer);

    // 61 s to 62 s changes only the last digit of 00:01:01. The first repaint must therefore be
    // under half the timer's width and reach past its middle on the right.
    overlay->setDuration(milliseconds(62000));
    ASSERT_TRUE(waitUntil([&] { return !painted.regions.empty(); }));
    const QRect repainted = painted.regions.front().boundingRect();
    EXPECT_LT(repainted.width(), timer->width() / 2);
    EXPECT_GT(repainted.right(), timer->width() / 2);

    const auto fresh = shown(milliseconds(62000));
    // A timer built at 62 s must match pixel for pixel, so the partial repaint leaves no stale
    // digit or shadow behind.
    EXPECT_EQ(timer->grab().toImage(),
              fresh->findChild<QWidget*>(QStringLiteral("statusTimer"))->grab().toImage());
}

TEST_F(AnimationsOff, KillSwitchBannerTakesNoRoom)
{
    KillSwitchActiveBanner banner;
    EXPECT_EQ(banner.size(), QSize(0, 0));
    EXPECT_EQ(banner.sizeHint(), QSize(0, 0));
}

// ---- the connect pulse

TEST(AnimationManagerTest, ConnectingThenConnectedInOneFrameLeavesThePulseStopped)
{
    AnimationManager pulse;
    pulse.initializeAnimations();
    // Both stages arrive before any events run. Starting the pulse waits for the event loop, so
    // the connected stage cancels it before it begins.
    pulse.handleAnimationStateChange(QStringLiteral("connecting"));
    pulse.handleAnimationStateChange(QStringLiteral("connected"));
    drainEvents();
    EXPECT_FALSE(pulse.isPulsing());
    // A stopped pulse rests at a scale of 1.0.
    EXPECT_DOUBLE_EQ(pulse.pulseValue(), 1.0);
}

TEST(AnimationManagerTest, AConnectingStagePulsesAfterTheFrameAndAnotherStageSettlesIt)
{
    AnimationManager pulse;
    pulse.initializeAnimations();
    // wait_connection counts as a connecting stage, but the pulse only starts once events are
    // processed, hence not pulsing right after the call.
    pulse.handleAnimationStateChange(QStringLiteral("wait_connection"));
    EXPECT_FALSE(pulse.isPulsing());
    ASSERT_TRUE(waitUntil([&] { return pulse.isPulsing() && pulse.pulseValue() > 1.0; }));
    // While pulsing, the value stays within (1.0, 1.08].
    EXPECT_LE(pulse.pulseValue(), 1.08);

    pulse.handleAnimationStateChange(QStringLiteral("connected"));
    ASSERT_TRUE(waitUntil([&] { return !pulse.isPulsing(); }));
    // Settling is checked in two waits: pulsing stops first, then the value returns to exactly
    // 1.0.
    ASSERT_TRUE(waitUntil([&] { return pulse.pulseValue() == 1.0; }));
}

// ---- the night sky

TEST(MeteorTest, ShowersComeInTheFirstSecondsOfEachCycleAndRepeatExactly)
{
    // Arguments are time in seconds, width and height. There is no meteor at 2.0 s into a cycle or
    // on a zero-width sky, but there is one at 7.6 s, 0.1 s into the second 7.5 s cycle.
    EXPECT_TRUE(meteorsAt(2.0, 400, 800).empty());
    EXPECT_TRUE(meteorsAt(0.5, 0, 800).empty());
    EXPECT_FALSE(meteorsAt(7.6, 400, 800).empty());

    const auto first = meteorsAt(7.9, 400, 800);
    // The same inputs give identical meteors, so the sky holds no hidden random state.
    const auto again = meteorsAt(7.9, 400, 800);
    ASSERT_EQ(first.size(), again.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].head, again[i].head);
        EXPECT_EQ(first[i].tail, again[i].tail);
        EXPECT_EQ(first[i].opacity, again[i].opacity);
    }

    // Across 300 cycles, showers hold exactly 1, 2 or 3 meteors, each count seen at least once,
    // with heads between 24 and 432 px on an 800 px sky.
    std::set<std::size_t> counts;
    for (int cycle = 0; cycle < 300; ++cycle) {
        // 0.5 s in, every meteor of the shower has started and none has landed.
        const auto meteors = meteorsAt(cycle * 7.5 + 0.5, 400, 800);
        counts.insert(meteors.size());
        for (const Meteor& meteor : meteors) {
            EXPECT_GE(meteor.head.y(), 0.03 * 800);
            EXPECT_LE(meteor.head.y(), 0.54 * 800);
            EXPECT_GT(meteor.opacity, 0);
            EXPECT_LE(meteor.opacity, 1);
        }
    }
    EXPECT_EQ(counts, (std::set<std::size_t>{1, 2, 3}));
}

TEST(SplitMix64Test, SameSeedSameNumbers)
{
    SplitMix64 a(42);
    SplitMix64 b(42);
    // Two generators with the same seed must give the same ten numbers.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(a.next(), b.next());
    // The reference sequence of seed 0.
    EXPECT_EQ(SplitMix64(0).next(), 0xE220A8397B1DCDAFull);
}

class NightSkyTest : public AnimationsOff {
protected:
    // host and sky are read right after setHome, so the home route's factory must have built the
    // page by then; otherwise host would still be null.
    NightSkyTest()
    {
        window.resize(420, 842);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(navigator);
        // A 40 ms idle timeout keeps the idle-gate test short on the fake clock.
        timings.idleAfter = milliseconds(40);
        navigator->setHome(namedPageRoute(QStringLiteral("home"), [this] {
            host =
                mainScreenBackground(new QWidget, nullptr, {&clock, &lifecycle, &motion, timings});
            return host;
        }));
        sky = host->atmosphere();
        // Made current so that overlays opened through it count as covering the home page.
        overlays->makeCurrent();
        window.show();
    }

    // Sky frames and the idle gate read time from this clock, so tests advance it instead of
    // waiting.
    FakeClock clock;
    AppLifecycle lifecycle;
    // true means animations are allowed, so the sky may run until a test turns it off.
    FixedMotionPreference motion{true};
    NightAtmosphereTimings timings;
    QWidget window;
    // The navigator and overlay host become children of window, which deletes them.
    RootNavigator* navigator = new RootNavigator;
    OverlayHost* overlays = new OverlayHost(&window);
    VelmoNightAtmosphereHost* host = nullptr;
    VelmoNightAtmosphere* sky = nullptr;
};

// The largest difference of one colour channel between two pictures of one size.
int largestChannelDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)),
                                std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

// The backdrop draws its picture on every paint: the small pieces the meteors repaint must
// match the whole picture, at the first size and after a resize. Gradients may round one step
// apart where a piece starts.
TEST_F(NightSkyTest, BackdropPaintedInPiecesMatchesTheWholePicture)
{
    auto* backdrop = host->findChild<QWidget*>(QStringLiteral("nightBackdrop"));
    ASSERT_NE(backdrop, nullptr);
    const QSize sizes[] = {QSize(420, 842), QSize(760, 480)};
    for (const QSize windowSize : sizes) {
        window.resize(windowSize);
        ASSERT_TRUE(waitUntil([&] { return backdrop->size() == windowSize; }));
        // The whole picture is grabbed at the current size and serves as the reference for each
        // piece.
        const QImage whole = backdrop->grab().toImage();
        const int w = backdrop->width();
        const int h = backdrop->height();
        // Pieces cover a corner, an inner block, the right edge and a full-width bottom strip.
        const QRect pieces[] = {QRect(0, 0, 7, 9), QRect(w / 3, 20, 41, 23),
                                QRect(w - 30, h / 2, 30, 17), QRect(5, h - 40, w - 10, 40)};
        for (const QRect& piece : pieces) {
            QImage painted(piece.size(), whole.format());
            // Magenta fill makes any pixel the partial render leaves unpainted show up as a large
            // difference.
            painted.fill(Qt::magenta);
            backdrop->render(&painted, QPoint(), QRegion(piece));
            EXPECT_LE(largestChannelDifference(painted, whole.copy(piece)), 1)
                << "at " << piece.x() << "," << piece.y() << " of " << w << "x" << h;
        }
        // The picture covers the whole area: the sky darkens from bottom to top.
        EXPECT_LT(qBlue(whole.pixel(w / 2, 1)), qBlue(whole.pixel(w / 2, h - 2)));
    }
}

TEST_F(NightSkyTest, RepaintsEveryNinetyMillisecondsOfTheRun)
{
    ASSERT_TRUE(waitUntil([&] { return sky->running(); }));
    // 89 ms is one short of a frame and gives none; the 90th millisecond gives the first.
    clock.advance(milliseconds(89));
    sky->tick();
    EXPECT_EQ(sky->frameCounter(), 0);
    clock.advance(milliseconds(1));
    sky->tick();
    EXPECT_EQ(sky->frameCounter(), 1);
    clock.advance(milliseconds(500 - 90));
    sky->tick();
    EXPECT_EQ(sky->elapsed(), milliseconds(500));
    // After 500 ms the sky shows exactly the meteors the pure function gives for 0.5 s at its
    // size.
    EXPECT_EQ(sky->shownMeteors().size(), meteorsAt(0.5, sky->width(), sky->height()).size());
}

// Nothing moves between showers, so the layer sleeps until the next one begins.
TEST_F(NightSkyTest, FramesPauseBetweenShowers)
{
    ASSERT_TRUE(waitUntil([&] { return sky->running(); }));
    EXPECT_EQ(sky->nextFrameIn(), milliseconds(90));
    clock.advance(milliseconds(2000));
    sky->tick();
    EXPECT_TRUE(sky->shownMeteors().empty());
    // At 2000 ms the shower is over, so the next frame is the rest of the 7500 ms cycle: 7500 -
    // 2000 = 5500 ms.
    EXPECT_EQ(sky->nextFrameIn(), milliseconds(5500));

    clock.advance(milliseconds(5500));
    sky->tick();
    // At the start of the next shower frames are back to every 90 ms.
    EXPECT_EQ(sky->nextFrameIn(), milliseconds(90));
    EXPECT_TRUE(sky->running());
}

TEST_F(NightSkyTest, StopsUnderAnotherPageWhenInactiveAndUnderReducedMotion)
{
    ASSERT_TRUE(waitUntil([&] { return sky->running(); }));

    // A pushed page covers the home screen and stops the sky; popping it restarts the sky.
    navigator->push(namedPageRoute(QStringLiteral("settings"), [] { return new QWidget; }));
    ASSERT_TRUE(waitUntil([&] { return !sky->running(); }));
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return sky->running(); }));

    // The open call's task finishes only after closeTop, which the completion check confirms.
    auto closed = launch(overlays->open(new QWidget));
    ASSERT_TRUE(waitUntil([&] { return !sky->running(); }));
    overlays->closeTop();
    ASSERT_TRUE(closed.isCompleted());
    ASSERT_TRUE(waitUntil([&] { return sky->running(); }));

    // Lifecycle and motion changes stop or start the sky synchronously, without waiting.
    lifecycle.setResumed(false);
    EXPECT_FALSE(sky->running());
    lifecycle.setResumed(true);
    EXPECT_TRUE(sky->running());

    motion.setAnimationsEnabled(false);
    EXPECT_FALSE(sky->running());
    // Turning motion off also clears the meteors already shown.
    EXPECT_TRUE(sky->shownMeteors().empty());
}

TEST_F(NightSkyTest, IdleGateStopsTheSkyHoverKeepsItStoppedAndClicksAndWheelsWakeIt)
{
    ASSERT_TRUE(waitUntil([&] { return sky->running(); }));
    VelmoNightAtmosphereGate& gate = host->gate();

    // A poke before the time is up moves the deadline.
    clock.advance(milliseconds(30));
    QTest::mousePress(host, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseRelease(host, Qt::LeftButton, {}, QPoint(50, 50));
    clock.advance(milliseconds(30));
    spinFor(milliseconds(80));
    EXPECT_TRUE(gate.active());

    // 70 ms after the press the deadline has passed, so the gate closes and the sky stops.
    clock.advance(milliseconds(40));
    ASSERT_TRUE(waitUntil([&] { return !gate.active(); }));
    EXPECT_FALSE(sky->running());

    // Neither a test mouse move nor a plain hover event may wake the gate.
    QTest::mouseMove(host, QPoint(80, 80));
    QMouseEvent hover(QEvent::MouseMove, QPointF(90, 90), host->mapToGlobal(QPointF(90, 90)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(host, &hover);
    EXPECT_FALSE(gate.active());

    // A wheel event wakes the gate and restarts the sky from an elapsed time of 0.
    QWheelEvent wheel(QPointF(60, 60), host->mapToGlobal(QPointF(60, 60)), {}, {0, -120},
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(host, &wheel);
    EXPECT_TRUE(gate.active());
    EXPECT_TRUE(sky->running());
    EXPECT_EQ(sky->elapsed(), milliseconds(0));
}

// ---- the joke bubble

TEST_F(AnimationsOff, AHiddenBubbleLetsClicksThrough)
{
    QWidget window;
    window.resize(400, 300);
    auto* below = new QPushButton(&window);
    below->setGeometry(window.rect());
    int clicks = 0;
    QObject::connect(below, &QPushButton::clicked, [&] { ++clicks; });
    // The bubble starts hidden, lying over a button that fills the window.
    auto* bubble = new VelmoHomeJokeBubble(false, &window,
                                           [] { return readyTask(QStringLiteral("A joke.")); });
    bubble->setGeometry(50, 50, 300, 140);
    bubble->raise();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint centre = bubble->geometry().center();

    EXPECT_EQ(bubble->shownOpacity(), 0.0);
    // The click goes to the window handle, so Qt's own hit testing decides which widget receives
    // it.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(clicks, 1);

    bubble->setJokeVisible(true);
    EXPECT_EQ(bubble->shownOpacity(), 1.0);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, centre);
    // Once the joke is visible the bubble takes the click, and the button's count stays at 1.
    EXPECT_EQ(clicks, 1);
}

TEST_F(AnimationsOff, ChipTapsAreIgnoredWhileAJokeLoads)
{
    int fetches = 0;
    Completer<QString> answer;
    VelmoHomeJokeBubble bubble(true, nullptr, [&]() -> QCoro::Task<QString> {
        ++fetches;
        // The fetch takes the completer current when it starts, so later assigning a new one to
        // answer only affects later fetches.
        Completer<QString> pending = answer;
        QString joke = co_await pending.wait();
        co_return joke;
    });
    bubble.resize(300, 140);
    bubble.show();
    // Loading starts when the bubble is shown, and the joke text is not empty even while loading.
    EXPECT_TRUE(bubble.loading());
    EXPECT_FALSE(bubble.joke().isEmpty());

    // Taps during the load start no second fetch.
    QTest::mouseClick(&bubble.chip(), Qt::LeftButton);
    QTest::mouseClick(&bubble.chip(), Qt::LeftButton);
    EXPECT_EQ(fetches, 1);

    answer.complete(QStringLiteral("<b>Markup</b> stays plain text."));
    EXPECT_FALSE(bubble.loading());
    // The fetched text is shown as plain text, with its markup kept literally.
    EXPECT_EQ(bubble.bubble().text(), QStringLiteral("<b>Markup</b> stays plain text."));

    // A fresh completer lets the next tap start a second fetch that waits for its own answer.
    answer = Completer<QString>();
    QTest::mouseClick(&bubble.chip(), Qt::LeftButton);
    EXPECT_EQ(fetches, 2);
    answer.complete(QStringLiteral("The last one."));
    EXPECT_EQ(bubble.joke(), QStringLiteral("The last one."));
}

TEST_F(AnimationsOff, SpeechBubbleCutsLongJokesToFourLinesAndTracksOnePress)
{
    // 200 words cannot fit in 320x100, so the text is cut to four lines, the last ending with an
    // ellipsis character.
    VelmoSpeechBubble bubble(QString(QStringLiteral("word ")).repeated(200));
    bubble.resize(320, 100);
    const QStringList lines = bubble.shownLines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));

    QTest::mousePress(&bubble, Qt::LeftButton);
    EXPECT_TRUE(bubble.pressed());
    EXPECT_EQ(bubble.pressValue(), 1.0);
    // A right-button press and release leave the left-button press in place; only the left release
    // ends it.
    QTest::mousePress(&bubble, Qt::RightButton);
    QTest::mouseRelease(&bubble, Qt::RightButton);
    EXPECT_TRUE(bubble.pressed());
    QTest::mouseRelease(&bubble, Qt::LeftButton);
    EXPECT_FALSE(bubble.pressed());

    // Text of spaces only yields no lines.
    bubble.setText(QStringLiteral("   "));
    EXPECT_TRUE(bubble.shownLines().isEmpty());
}

TEST(MotionPreferenceTest, OnlyAnExplicitFalseTurnsAnimationsOff)
{
    // Only the text "false" turns animations off; empty or unknown output keeps them on.
    EXPECT_FALSE(GnomeMotionPreference::parse("false\n"));
    EXPECT_TRUE(GnomeMotionPreference::parse("true\n"));
    EXPECT_TRUE(GnomeMotionPreference::parse(""));
    EXPECT_TRUE(GnomeMotionPreference::parse("No such key"));
}

} // namespace
} // namespace velmo::test
