/*
 * Drives the home screen builder inside a 420 by 842 window and checks what it shows and what it
 * asks for, once for each language parameter. The fixture hands the builder a MainScreenUiSources
 * whose lambdas read the fixture's own fields at call time. A test therefore changes a field, or
 * replaces the whole status through set(), and then calls rebuild() so the screen catches up.
 * Navigation requests travel on a local bus whose subscriber records each destination, and the
 * picker, connect and cancel callbacks only bump counters that the tests compare.
 */
#include "ui/home/main_screen_ui_builder.h"

#include "core/events/app_event_bus.h"
#include "core/services/home/home_world.h"
#include "l10n/app_localizations.h"
#include "platform/json_file_preferences_store.h"
#include "platform/motion_preference.h"
#include "support/event_loop_waits.h"
#include "support/run_task.h"
#include "ui/premium/flag_widget.h"
#include "ui/premium/premium_layout.h"
#include "ui/ui_motion.h"

#include "core/providers/localization_host.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

// City is left unset here, so the location row test can add one later and see the title switch
// from the server name to the city.
VpnServer germany()
{
    VpnServer s;
    s.id = QStringLiteral("de-1");
    s.name = QStringLiteral("Frankfurt #1");
    s.country = QStringLiteral("Germany");
    s.countryCode = QStringLiteral("DE");
    return s;
}

// The home content in a 420 by 842 window over fixtures: the status sources the test sets,
// a local event bus for the header, the real home state under the quick row.
class MainScreenUiBuilderTest : public ::testing::TestWithParam<const char*> {
protected:
    // Members initialise in declaration order: the temporary folder is declared before the
    // preferences pointer, so it exists when the preferences file is opened inside it.
    MainScreenUiBuilderTest()
        : localization(QString::fromLatin1(GetParam())),
          preferences(JsonFilePreferencesStore::open(folder.filePath(QStringLiteral("p.json"))))
    {
        // Animations go off before the builder is made and come back on only in the destructor,
        // after the builder is gone.
        UiMotion::setAnimationsEnabled(false);
        // The starting status names only a stage; set() begins every later change from the same
        // default.
        status.stage = QStringLiteral("disconnected");
        // Each request's destination is recorded for the header test. Every request must also
        // carry source main_screen_header, so a navigation from anywhere else fails whichever test
        // caused it.
        navigation =
            bus.subscribeToType<NavigationRequestEvent>([this](const NavigationRequestEvent& e) {
                destinations.append(e.destination());
                EXPECT_EQ(e.parameters().value(QStringLiteral("source")),
                          QStringLiteral("main_screen_header"));
            });
        // Takes the language's layout direction, so in the Arabic run every geometry check works
        // on a right-to-left screen.
        window.setLayoutDirection(localization.l10n().layoutDirection());
        window.resize(420, 842);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout reparents the builder into the window. rebuild() is called only after the
        // window is exposed, and every test starts from that state.
        builder = new MainScreenUIBuilder(sources());
        layout->addWidget(builder);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        builder->rebuild();
    }
    // Runs before any member is destroyed, so every source the builder points at is still alive
    // while it is deleted. Deleting it removes it from the window, so the window does not delete
    // it again. drainEvents() then lets queued deletions finish before animations are restored.
    ~MainScreenUiBuilderTest() override
    {
        delete builder;
        drainEvents();
        UiMotion::setAnimationsEnabled(true);
    }

    // Each status-like value is read through a lambda capturing this, so the builder sees the
    // fixture's current field on every rebuild rather than a copy taken here.
    MainScreenUiSources sources()
    {
        MainScreenUiSources s;
        s.localization = &localization;
        s.status = [this] { return status; };
        s.displayServer = [this] { return display; };
        s.selectedServer = [this] { return selected; };
        s.countryCode = [this] { return countryCode; };
        s.openPicker = [this] { ++pickerOpens; };
        s.connect = [this] { ++connects; };
        s.cancel = [this] { ++cancels; };
        s.header.bus = &bus;
        s.header.hasFullAccount = [this] { return fullAccount; };
        s.header.authState = &authState;
        s.bottom.provider = &world.provider;
        s.bottom.servers = &world.serverList;
        s.bottom.bus = &bus;
        s.bottom.preferences = [this] { return preferences; };
        // The joke returns at once with fixed text and the random source is pinned to 0.5, so the
        // bubble and the eye come out the same on every run.
        s.jokeFetch = []() -> QCoro::Task<QString> { co_return QStringLiteral("A joke"); };
        s.eyeRandom = [] { return 0.5; };
        s.background.motion = &stillSky;
        return s;
    }

    // Each change starts from a fresh status whose only setting is stage disconnected, so a case
    // states just the flags it needs and nothing leaks from the previous case. The status is
    // swapped and the screen rebuilt in one step.
    void set(const std::function<void(HomeStatusSources&)>& change)
    {
        HomeStatusSources fresh;
        fresh.stage = QStringLiteral("disconnected");
        change(fresh);
        status = fresh;
        builder->rebuild();
    }

    // Turns a window coordinate into the target's local and global positions, so drags are written
    // in window terms whatever widget receives them. The button that changed is NoButton for a
    // move and LeftButton otherwise; `buttons` is the held state after the event.
    void send(QWidget* target, QEvent::Type type, QPoint windowPos, Qt::MouseButtons buttons)
    {
        const QPointF global = window.mapToGlobal(QPointF(windowPos));
        const QPointF local = target->mapFromGlobal(global);
        QMouseEvent event(type, local, local, global,
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, {});
        QApplication::sendEvent(target, &event);
    }
    // A press at `from`, then moves by `step` upward `moves` times, then the release.
    void drag(QPoint from, int step, int moves, QWidget* target = nullptr)
    {
        // Without a target, the drag goes to the builder's body widget.
        if (!target)
            target = &builder->body();
        send(target, QEvent::MouseButtonPress, from, Qt::LeftButton);
        QPoint at = from;
        // With step 12 and 5 moves from y 780, the last move and the release land at y 720, which
        // is 60 pixels above the press.
        for (int i = 0; i < moves; ++i) {
            at.ry() -= step;
            send(target, QEvent::MouseMove, at, Qt::LeftButton);
        }
        send(target, QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    // Maps through global coordinates, so the result is right however deeply the eye is nested.
    QPoint eyeCentre() const
    {
        VelmoConnectButton& eye = builder->connectButton();
        return window.mapFromGlobal(eye.mapToGlobal(eye.rect().center()));
    }

    LocalizationHost localization;
    HomeWorld world;
    AppEventBus bus;
    ChangeNotifier authState;
    FixedMotionPreference stillSky{false};
    QTemporaryDir folder;
    std::shared_ptr<PreferencesStore> preferences;
    // Read by the status lambda and replaced wholesale by set().
    HomeStatusSources status;
    // When set, the location row shows this server in preference to the selected one.
    std::optional<Server> display;
    std::optional<VpnServer> selected;
    QString countryCode = QStringLiteral("XX");
    bool fullAccount = false;
    int pickerOpens = 0;
    int connects = 0;
    int cancels = 0;
    // Keeps the bus subscription alive. It is declared after the bus, so it is destroyed before
    // it.
    Subscription navigation;
    QStringList destinations;
    QWidget window;
    // Owned through the window's layout and deleted first in the destructor.
    MainScreenUIBuilder* builder = nullptr;
};

TEST_P(MainScreenUiBuilderTest, HeaderChipsAskForTheirScreens)
{
    // Without a full account there is no gift chip. notifyListeners() on the auth state makes the
    // header add or drop it without a rebuild() call.
    MainScreenHeader& header = builder->header();
    EXPECT_EQ(header.gift(), nullptr);
    fullAccount = true;
    authState.notifyListeners();
    ASSERT_NE(header.gift(), nullptr);
    // Made visible before the click, so the click has a shown widget to land on.
    header.gift()->show();

    QTest::mouseClick(header.gift(), Qt::LeftButton);
    QTest::mouseClick(header.bell(), Qt::LeftButton);
    QTest::mouseClick(header.gear(), Qt::LeftButton);
    // The press on the gear is held until a fourth destination arrives, so that destination comes
    // from the held press itself, before the release. The expected list ends with logs.
    QTest::mousePress(header.gear(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return destinations.size() == 4; }));
    QTest::mouseRelease(header.gear(), Qt::LeftButton);
    // After the release settles, the exact list comparison proves that no fifth destination was
    // sent.
    drainEvents();
    EXPECT_EQ(destinations, (QStringList{"referrals", "notifications", "settings", "logs"}));

    fullAccount = false;
    authState.notifyListeners();
    EXPECT_EQ(header.gift(), nullptr);
}

// What surrounds the eye in each state: the phase, the cancel pill and the joke.
TEST_P(MainScreenUiBuilderTest, PillAndJokeFollowThePresentation)
{
    // Each case gives the status flags and the expected phase, whether a cancel pill exists, and
    // whether the joke shows. For example, disconnecting still presents the connecting phase with
    // a pill. A server switch while connected keeps the connected phase but hides both the pill
    // and the joke.
    struct Case {
        const char* name;
        std::function<void(HomeStatusSources&)> set;
        VpnVisualPhase phase;
        bool pill;
        bool joke;
    };
    const QList<Case> cases = {
        {"idle", [](auto&) {}, VpnVisualPhase::idle, false, true},
        {"connect requested, no stage yet",
         [](auto& s) {
             s.connectUiIntent = true;
             s.connectingIntent = true;
         },
         VpnVisualPhase::connecting, true, false},
        {"connect lock alone", [](auto& s) { s.connectLock = true; }, VpnVisualPhase::connecting,
         true, false},
        {"connecting stage",
         [](auto& s) {
             s.stage = QStringLiteral("connecting");
             s.presentationTransition = true;
             s.runtimeConnecting = true;
         },
         VpnVisualPhase::connecting, true, false},
        {"connected",
         [](auto& s) {
             s.stage = QStringLiteral("connected");
             s.runtimeConnected = true;
         },
         VpnVisualPhase::connected, false, true},
        {"disconnecting",
         [](auto& s) {
             s.stage = QStringLiteral("disconnecting");
             s.presentationTransition = true;
             s.disconnectingIntent = true;
             s.connectLock = true;
             s.disconnectLock = true;
         },
         VpnVisualPhase::connecting, true, false},
        {"server switch running",
         [](auto& s) {
             s.stage = QStringLiteral("connected");
             s.switchInProgress = true;
         },
         VpnVisualPhase::connected, false, false},
    };
    for (const Case& c : cases) {
        // Names the failing case in the output; set() resets all other flags between cases.
        SCOPED_TRACE(c.name);
        set(c.set);
        EXPECT_EQ(builder->presentation().phase, c.phase);
        EXPECT_EQ(builder->cancelPill() != nullptr, c.pill);
        EXPECT_EQ(builder->jokeBubble().jokeVisible(), c.joke);
    }

    set([](auto& s) { s.connectUiIntent = true; });
    // A bare connect UI intent is enough for the pill. Its text is the localized cancel string,
    // and one click reaches the cancel callback once.
    ASSERT_NE(builder->cancelPill(), nullptr);
    EXPECT_EQ(builder->cancelPill()->text(), localization.l10n().cancelConnection());
    QTest::mouseClick(builder->cancelPill(), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
}

// The joke pill's label is a text of the table, in the language in force; the connected
// timer is written in the language's digits.
TEST_P(MainScreenUiBuilderTest, JokePillAndTimerSpeakTheLanguage)
{
    const AppLocalizations& l10n = localization.l10n();
    // The Arabic run expects the Arabic word for joke; every other language expects the English
    // label.
    const bool arabic = l10n.languageCode() == u"ar";
    EXPECT_EQ(builder->jokeBubble().chipLabel(),
              arabic ? QStringLiteral("نكتة") : QStringLiteral("Joke"));

    set([](auto& s) {
        s.stage = QStringLiteral("connected");
        s.runtimeConnected = true;
    });
    // A connected status starts the timer, which must be eight characters long with its colons
    // included.
    const QString timer = builder->statusOverlay().timerText();
    ASSERT_EQ(timer.size(), 8) << timer.toStdString();
    for (const QChar c : timer) {
        if (c == u':')
            continue;
        // Every non-colon character must be a digit whose code point is at or above 0x0660 exactly
        // when the language is Arabic. ASCII digits sit below that, so the English run must use
        // them and the Arabic run must not.
        EXPECT_EQ(c.digitValue() >= 0 && c.unicode() >= 0x0660, arabic) << timer.toStdString();
    }
}

TEST_P(MainScreenUiBuilderTest, LocationRowNamesAPlaceOrAsksForOne)
{
    const QString choose = localization.l10n().chooseAServer();
    // Looked up by object name inside the location slot on every call rather than held across
    // rebuilds.
    auto row = [&] {
        return dynamic_cast<SelectedLocationRow*>(
            builder->statusOverlay().locationSlot().findChild<QWidget*>(
                QStringLiteral("selectedLocationRow")));
    };
    ASSERT_NE(row(), nullptr);
    // A first start says "Choose a server" once, in the title; the row says how.
    EXPECT_EQ(builder->statusOverlay().config().title, choose);
    EXPECT_EQ(row()->title(), localization.l10n().tapToChooseLocation());
    EXPECT_TRUE(row()->flag()->showsGlobe());
    set([](auto& s) { s.hasEverConnected = true; });
    EXPECT_EQ(row()->title(), choose);
    EXPECT_TRUE(row()->flag()->showsGlobe());

    // A selected server with neither a country nor a name still falls back to the choose-a-server
    // title.
    VpnServer blank = germany();
    blank.country.clear();
    blank.name.clear();
    selected = blank;
    builder->rebuild();
    EXPECT_EQ(row()->title(), choose);

    // On its way to another server the row names it, with its flag, not the selected one's.
    selected = germany();
    Server france;
    france.id = QStringLiteral("fr-1");
    france.country = QStringLiteral("France");
    france.countryCode = QStringLiteral("FR");
    // France is the displayed server while Germany stays selected. The row follows the display,
    // and its flag carries the French flag emoji as fallback text.
    display = france;
    builder->rebuild();
    EXPECT_EQ(row()->title(), QStringLiteral("France"));
    ASSERT_NE(row()->flag()->flag(), nullptr);
    EXPECT_EQ(row()->flag()->flag()->config().fallbackText, QString::fromUtf8("🇫🇷"));
    display.reset();

    // The server the eye connects, not just its country.
    builder->rebuild();
    // With no city the title is the server name; once a city is set, the city wins.
    EXPECT_EQ(row()->title(), QStringLiteral("Frankfurt #1"));
    selected->city = QStringLiteral("Frankfurt");
    builder->rebuild();
    EXPECT_EQ(row()->title(), QStringLiteral("Frankfurt"));
    EXPECT_TRUE(row()->hasChevron());
    QTest::mouseClick(row(), Qt::LeftButton);
    EXPECT_EQ(pickerOpens, 1);

    set([](auto& s) { s.serverListDisabled = true; });
    EXPECT_FALSE(row()->hasChevron());
    QTest::mouseClick(row(), Qt::LeftButton);
    EXPECT_EQ(pickerOpens, 1);
}

// The joke floats under the eye, never over it, and stays inside the window, at the narrowest
// and the usual width, idle and connected.
TEST_P(MainScreenUiBuilderTest, TheJokeNeverCoversTheEyeAndStaysInTheWindow)
{
    // Each width and connection state gets a rebuild, and drainEvents() lets the layout settle
    // before any geometry is read.
    for (const int width : {340, 420}) {
        window.resize(width, 842);
        for (const bool connected : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1 px, %2").arg(width).arg(connected).toStdString());
            set([connected](auto& s) {
                s.hasEverConnected = true;
                if (connected) {
                    s.stage = QStringLiteral("connected");
                    s.runtimeConnected = true;
                }
            });
            drainEvents();
            VelmoHomeJokeBubble& joke = builder->jokeBubble();
            ASSERT_TRUE(joke.jokeVisible());
            const QWidget& eye = builder->connectButton();
            // Both rectangles are in window coordinates; any intersection would mean the bubble
            // overlaps the eye.
            const QRect eyeRect(eye.mapTo(&window, QPoint()), eye.size());
            const QRect jokeRect(joke.mapTo(&window, QPoint()), joke.size());
            ASSERT_FALSE(eyeRect.isEmpty());
            EXPECT_FALSE(eyeRect.intersects(jokeRect)) << eyeRect.bottom() << " " << jokeRect.top();
            EXPECT_GE(jokeRect.left(), 0);
            EXPECT_LE(jokeRect.right(), window.width() - 1);
        }
    }
}

TEST_P(MainScreenUiBuilderTest, UpwardDragOpensThePickerOncePerPress)
{
    // This point is near the bottom of the 842-pixel window, below the top band that the y 190
    // case tests.
    const QPoint low(16, 780);
    struct Case {
        const char* name;
        std::function<void(HomeStatusSources&)> set;
        QPoint from;
        int step;
        int opens;
    };
    // Five moves each: 12 pixels a move climbs 60 and opens once, while 8 a move climbs 40 and
    // opens nothing. A downward drag, a start in the top band, or any connecting, disconnecting or
    // locked state opens nothing.
    const QList<Case> cases = {
        {"a long upward drag", [](auto&) {}, low, 12, 1},
        {"slow moves", [](auto&) {}, low, 8, 0},
        {"downward", [](auto&) {}, low, -12, 0},
        {"in the top band", [](auto&) {}, QPoint(16, 190), 12, 0},
        {"connecting", [](auto& s) { s.runtimeConnecting = true; }, low, 12, 0},
        {"disconnecting stage", [](auto& s) { s.stage = QStringLiteral("disconnecting"); }, low, 12,
         0},
        {"disconnect lock", [](auto& s) { s.disconnectLock = true; }, low, 12, 0},
        {"picker lock", [](auto& s) { s.serverListDisabled = true; }, low, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(c.set);
        // Reset after set(), because set() rebuilds the screen before the drag.
        pickerOpens = 0;
        drag(c.from, c.step, 5);
        EXPECT_EQ(pickerOpens, c.opens);
    }

    // On the eye, or within 28 of it, no drag opens it however fast.
    set([](auto&) {});
    pickerOpens = 0;
    const QPoint eye = eyeCentre();
    const QRect eyeRect(window.mapFromGlobal(builder->connectButton().mapToGlobal(QPoint(0, 0))),
                        builder->connectButton().size());
    // A single 40-pixel move sent to the eye from its centre, then one sent to the body starting
    // 20 pixels below the eye's bottom edge.
    drag(eye, 40, 1, &builder->connectButton());
    drag(QPoint(eye.x(), eyeRect.bottom() + 20), 40, 1);
    EXPECT_EQ(pickerOpens, 0);

    // A second press opens it again.
    drag(low, 12, 3);
    // Two separate presses of three 12-pixel moves, 36 pixels each, open the picker twice. So the
    // once-per-press limit resets at release, and step size matters as well as distance, since 40
    // pixels in 8-pixel steps opened nothing.
    drag(low, 12, 3);
    EXPECT_EQ(pickerOpens, 2);
}

TEST_P(MainScreenUiBuilderTest, EyeFitsNarrowAndShortWindows)
{
    window.resize(340, 560);
    // Lets the resize land before the rebuild reads the new size.
    drainEvents();
    builder->rebuild();
    VelmoConnectButton& eye = builder->connectButton();
    const QSize wanted = eye.sizeHint();
    // The eye may shrink below its size hint but stays square; at this size the bottom panel also
    // hides traffic.
    EXPECT_LE(eye.width(), wanted.width());
    EXPECT_EQ(eye.width(), eye.height());
    EXPECT_FALSE(builder->bottomPanel().inputs().showTraffic);
    // The joke stays inside its width limits.
    EXPECT_GE(builder->jokeBubble().width(), 240);
    EXPECT_LE(builder->jokeBubble().width(), 340);
}

// Runs every test twice, passing en and ar to the localization host through GetParam().
INSTANTIATE_TEST_SUITE_P(Languages, MainScreenUiBuilderTest, ::testing::Values("en", "ar"));

} // namespace
} // namespace velmo::test
