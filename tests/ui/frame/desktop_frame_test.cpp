/*
 * Tests the desktop window frame and its parts: the caption bar's buttons and drag region, the
 * caption buttons' hover colours, the ClickableWidget wrapper's tap, long-press and disabled
 * behaviour, and the haptic helpers. Mouse input goes through the window handle, so it reaches
 * whichever widget lies on top at that point. Hover is simulated by sending enter and leave events
 * directly. The fixture turns animations off so colours and scales settle at once, and the easing
 * test turns them back on. HapticsRecorder swaps in a platform handler that records the kinds
 * requested.
 */
#include "ui/frame/clickable_widget.h"
#include "ui/frame/desktop_layout.h"
#include "ui/frame/desktop_window_button.h"
#include "ui/frame/ui_haptics.h"
#include "ui/ui_motion.h"

#include "support/event_loop_waits.h"
#include "support/run_task.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace velmo {
namespace {

using test::waitUntil;

void hover(QWidget& widget)
{
    // Sent directly to the widget at local point (1,1), without moving the real cursor.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&widget, &enter);
}

void unhover(QWidget& widget)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&widget, &leave);
}

// Records what the platform is asked for.
class HapticsRecorder {
public:
    HapticsRecorder()
    {
        // The handler captures this, so the recorder must outlive any haptic request; the
        // destructor puts back an empty handler.
        PlatformHaptics::setHandler([this](HapticKind kind) { requests.push_back(kind); });
    }
    ~HapticsRecorder() { PlatformHaptics::setHandler({}); }

    std::vector<HapticKind> requests;
};

struct CaptionCalls {
    int minimise = 0;
    int close = 0;
    int move = 0;

    CaptionActions actions()
    {
        // Each callback counts into its own field, so a test can tell which window action a press
        // reached.
        return {[this] { ++minimise; }, [this] { ++close; }, [this] { ++move; }};
    }
};

class DesktopFrameTest : public ::testing::Test {
protected:
    // The animation switch is global, so the destructor turns it back on for other tests.
    DesktopFrameTest() { UiMotion::setAnimationsEnabled(false); }
    ~DesktopFrameTest() override { UiMotion::setAnimationsEnabled(true); }
};

TEST_F(DesktopFrameTest, CaptionButtonsAndDragRegionCallTheirWindowActions)
{
    CaptionCalls calls;
    auto* content = new QLabel(QStringLiteral("content"));
    DesktopLayout frame(content, calls.actions());
    frame.resize(420, 842);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));

    // The caption is 32 pixels tall: the content starts at y 32 and fills the remaining 842 - 32 =
    // 810.
    EXPECT_EQ(content->geometry(), QRect(0, 32, 420, 810));
    // The buttons are 18 pixels square and 8 from the top. Close is 8 from the right edge, at x
    // 394, and minimise sits 4 to its left, at x 372.
    EXPECT_EQ(frame.closeButton()->geometry(), QRect(420 - 8 - 18, 8, 18, 18));
    EXPECT_EQ(frame.minimiseButton()->geometry(), QRect(420 - 8 - 18 - 4 - 18, 8, 18, 18));
    EXPECT_EQ(frame.closeButton()->accessibleName(), "Close");
    EXPECT_EQ(frame.minimiseButton()->accessibleName(), "Minimize");

    // Through the window, so each press lands on whatever lies on top at that point.
    QTest::mouseClick(frame.windowHandle(), Qt::LeftButton, {}, QPoint(420 - 8 - 9, 8 + 9));
    EXPECT_EQ(calls.close, 1);
    EXPECT_EQ(calls.move, 0) << "a press on a button dragged the window";
    // Centre of the minimise button: x 420 - 8 - 18 - 4 - 9 = 381, y 17.
    QTest::mouseClick(frame.windowHandle(), Qt::LeftButton, {}, QPoint(420 - 8 - 18 - 4 - 9, 17));
    EXPECT_EQ(calls.minimise, 1);
    EXPECT_EQ(calls.move, 0);

    // A press and release on the caption away from the buttons counts as one move. The later click
    // at y 200 lands in the content and must not count.
    QTest::mousePress(frame.windowHandle(), Qt::LeftButton, {}, QPoint(100, 16));
    QTest::mouseRelease(frame.windowHandle(), Qt::LeftButton, {}, QPoint(100, 16));
    EXPECT_EQ(calls.move, 1);
    QTest::mouseClick(frame.windowHandle(), Qt::LeftButton, {}, QPoint(100, 200));
    EXPECT_EQ(calls.move, 1) << "a press on the application dragged the window";
}

TEST_F(DesktopFrameTest, CaptionStaysLeftToRightAroundRightToLeftContent)
{
    CaptionCalls calls;
    auto* content = new QLabel(QStringLiteral("محتوى"));
    // Only the content is right-to-left; the frame and its caption keep their own direction.
    content->setLayoutDirection(Qt::RightToLeft);
    DesktopLayout frame(content, calls.actions());
    frame.resize(420, 842);
    frame.show();

    EXPECT_EQ(frame.caption()->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(content->layoutDirection(), Qt::RightToLeft);
    EXPECT_GT(frame.closeButton()->x(), frame.minimiseButton()->x());
    // QRect::right() is x + width - 1, so a close button 8 pixels from the edge ends at 420 - 8 -
    // 1 = 411.
    EXPECT_EQ(frame.closeButton()->geometry().right(), 420 - 8 - 1);
}

TEST_F(DesktopFrameTest, HoveredButtonsTakeTheirWarningColoursAndLeavingRestoresThem)
{
    struct Case {
        DesktopWindowButton::Icon icon;
        QColor hovered;
    };
    // Each icon's own hovered colour, which fill and border both take.
    for (const Case& c : {Case{DesktopWindowButton::Icon::close, QColor(0xE8, 0x11, 0x23)},
                          Case{DesktopWindowButton::Icon::minimise, QColor(0xE1, 0x92, 0x13)}}) {
        DesktopWindowButton button(c.icon, QStringLiteral("label"), true);
        const QColor restingFill = button.fillColor();
        const QColor restingIcon = button.iconColor();
        // At rest the fill is nearly transparent, about 0.07 alpha, and the icon about 0.88.
        EXPECT_NEAR(restingFill.alphaF(), 0.07, 0.01);
        EXPECT_NEAR(restingIcon.alphaF(), 0.88, 0.01);

        hover(button);
        EXPECT_TRUE(button.isHovered());
        EXPECT_EQ(button.fillColor().rgba(), c.hovered.rgba());
        EXPECT_EQ(button.borderColor().rgba(), c.hovered.rgba());
        // While hovered, the icon turns plain white whatever the fill colour.
        EXPECT_EQ(button.iconColor(), QColor(Qt::white));

        unhover(button);
        // Leaving returns the fill and icon to the resting values read before the hover.
        EXPECT_EQ(button.fillColor().rgba(), restingFill.rgba());
        EXPECT_EQ(button.iconColor(), restingIcon);
    }
}

TEST_F(DesktopFrameTest, HoverColoursEaseInWhileTheIconChangesAtOnce)
{
    // Re-enabled for this test only; the fixture's destructor leaves it on afterwards as well.
    UiMotion::setAnimationsEnabled(true);
    DesktopWindowButton button(DesktopWindowButton::Icon::close, QStringLiteral("Close"), true);
    hover(button);
    EXPECT_EQ(button.iconColor(), QColor(Qt::white));
    // Just after the hover the icon is already white, but the fill has not reached its target yet.
    EXPECT_NE(button.fillColor().rgba(), QColor(0xE8, 0x11, 0x23).rgba())
        << "the fill jumped instead of easing";
    EXPECT_TRUE(
        waitUntil([&] { return button.fillColor().rgba() == QColor(0xE8, 0x11, 0x23).rgba(); }));
    unhover(button);
    // After the leave, the fill fades back under 0.1 alpha, toward its resting 0.07.
    EXPECT_TRUE(waitUntil([&] { return button.fillColor().alphaF() < 0.1f; }));
}

TEST_F(DesktopFrameTest, ClickableWidgetTapsOnceOnAQuickPressAndSettlesBack)
{
    HapticsRecorder haptics;
    int taps = 0;
    QWidget window;
    window.resize(400, 100);
    // Owned by the window, and clicks are enabled by the true argument; the disabled test passes
    // false.
    auto& clickable = *new ClickableWidget(
        new QLabel(QStringLiteral("row")), [&] { ++taps; }, true, &window);
    clickable.setGeometry(0, 0, 200, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(clickable.cursor().shape(), Qt::PointingHandCursor);
    // Cleared so that only the hover's request is counted: a single selectionClick.
    haptics.requests.clear();
    hover(clickable);
    EXPECT_EQ(haptics.requests, std::vector<HapticKind>{HapticKind::selectionClick});

    // Pressing on the label: it does not take the press, the wrapper does.
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, QPoint(100, 20));
    // While pressed, the content shrinks to pressedScale; a release inside counts one tap and
    // restores the scale to 1.0.
    EXPECT_DOUBLE_EQ(clickable.contentScale(), ClickableWidget::pressedScale);
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(taps, 1);
    EXPECT_DOUBLE_EQ(clickable.contentScale(), 1.0);

    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, QPoint(100, 20));
    // The release at x 300 is outside the 200-wide widget, so there is no tap, but the scale still
    // resets.
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, QPoint(300, 20));
    EXPECT_EQ(taps, 1) << "a release outside counted as a tap";
    EXPECT_DOUBLE_EQ(clickable.contentScale(), 1.0);
}

TEST_F(DesktopFrameTest, ClickableWidgetLongPressPlaysItsHapticAndIsNoTap)
{
    HapticsRecorder haptics;
    int taps = 0;
    ClickableWidget clickable(
        new QLabel(QStringLiteral("row")), [&] { ++taps; }, true, nullptr,
        ClickableTimings{std::chrono::milliseconds(150), std::chrono::milliseconds(20)});
    clickable.resize(200, 40);
    clickable.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&clickable));

    // lightImpact is the kind counted as the long-press haptic.
    const auto longPressHaptics = [&] {
        return std::count(haptics.requests.begin(), haptics.requests.end(),
                          HapticKind::lightImpact);
    };
    QTest::mousePress(clickable.windowHandle(), Qt::LeftButton, {}, QPoint(100, 20));
    ASSERT_TRUE(waitUntil([&] { return longPressHaptics() > 0; }));
    EXPECT_EQ(longPressHaptics(), 1);
    // After the long press fires, the scale is back at 1.0 while the button is still held, and the
    // release then gives no tap.
    EXPECT_DOUBLE_EQ(clickable.contentScale(), 1.0) << "the press was not cancelled";
    QTest::mouseRelease(clickable.windowHandle(), Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(taps, 0);
}

TEST_F(DesktopFrameTest, DisabledClickableWidgetIsDimmedInertAndSilent)
{
    HapticsRecorder haptics;
    int taps = 0;
    ClickableWidget clickable(
        new QLabel(QStringLiteral("row")), [&] { ++taps; }, false);
    clickable.resize(200, 40);
    clickable.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&clickable));

    // While disabled the widget is dimmed, shows the arrow cursor, does not scale, and gives no
    // tap and no haptic, even on hover.
    EXPECT_DOUBLE_EQ(clickable.contentOpacity(), ClickableWidget::disabledOpacity);
    EXPECT_EQ(clickable.cursor().shape(), Qt::ArrowCursor);
    hover(clickable);
    QTest::mousePress(clickable.windowHandle(), Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_DOUBLE_EQ(clickable.contentScale(), 1.0);
    QTest::mouseRelease(clickable.windowHandle(), Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(taps, 0);
    EXPECT_TRUE(haptics.requests.empty());

    // Enabling clicks restores full opacity, and a plain click then taps.
    clickable.setClickEnabled(true);
    EXPECT_DOUBLE_EQ(clickable.contentOpacity(), 1.0);
    QTest::mouseClick(clickable.windowHandle(), Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(taps, 1);
}

TEST_F(DesktopFrameTest, HapticsCompleteAndSwallowAFailingPlatform)
{
    // Every platform call throws here, yet each helper task must complete without passing the
    // exception on; with the handler cleared, longPress still completes.
    PlatformHaptics::setHandler([](HapticKind) { throw std::runtime_error("no motor"); });
    EXPECT_NO_THROW(test::runTask(UiHaptics::toggle()));
    EXPECT_NO_THROW(test::runTask(UiHaptics::selection()));
    EXPECT_NO_THROW(test::runTask(UiHaptics::longPress()));
    PlatformHaptics::setHandler({});
    EXPECT_NO_THROW(test::runTask(UiHaptics::longPress()));
}

} // namespace
} // namespace velmo
