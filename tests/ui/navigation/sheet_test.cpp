/*
 * Tests bottom sheets that an OverlayHost shows over a 420 by 800 window, once with English and
 * once with Arabic layout direction. Each test builds a 240-pixel-tall content widget and opens it
 * with showSheet<T>. test::launch runs the returned task, and the test then checks its completion
 * and value while it drives taps, keys and drags through the window handle. The fixture turns
 * UiMotion animations off so that geometry is final at once. Only the slide test turns them back
 * on, and the destructor restores them so the process-wide flag does not leak into later tests.
 */
#include "ui/navigation/overlay_host.h"
#include "ui/ui_motion.h"

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_lookup.h"
#include "support/event_loop_waits.h"
#include "support/run_task.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace velmo {
namespace {

using test::waitUntil;

// A picker-like sheet: a title at the start of a row, 240 pixels tall.
QWidget* sheetContent(const QString& title)
{
    // The widget is returned without a parent; each test passes it straight to showSheet.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("sheet"));
    // The 240-pixel minimum height sets every expected position: a sheet resting on the bottom
    // edge has y = 800 - 240 = 560.
    content->setMinimumHeight(240);
    auto* row = new QHBoxLayout(content);
    auto* label = new QLabel(title);
    label->setObjectName(QStringLiteral("title"));
    // Plain text keeps the title from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    row->addWidget(label);
    // The stretch holds the title at the start of the row, so the direction test can tell which
    // side it lands on.
    row->addStretch();
    return content;
}

// English and Arabic: the window takes the language's direction as the root gives it.
class SheetTest : public ::testing::TestWithParam<const char*> {
public:
    // window is declared before host, so it is already constructed when the initializer passes its
    // address to OverlayHost.
    SheetTest() : host(new OverlayHost(&window))
    {
        // With motion off, a sheet takes its final geometry as soon as it is shown, which the
        // exact position checks rely on.
        UiMotion::setAnimationsEnabled(false);
        // The language code from the test parameter picks the localizations, and those decide the
        // window's direction.
        window.setLayoutDirection(
            lookupAppLocalizations(QString::fromLatin1(GetParam()))->layoutDirection());
        // The fixed size fixes the numbers in the assertions: a full-width sheet is 420 wide and
        // sits at y 560.
        window.resize(420, 800);
        window.show();
        // Mouse events go through windowHandle, so the window must be exposed before any test
        // sends them.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The animation flag is set through a static call, so it outlives the fixture unless it is put
    // back here.
    ~SheetTest() override { UiMotion::setAnimationsEnabled(true); }

    void press(QPoint at) { QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, at); }
    void release(QPoint at) { QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, at); }
    // Presses at the sheet's centre and moves in two steps, first half the distance and then all
    // of it, so the sheet sees motion before the release. For example, by = 180 moves to centre +
    // 90, then to centre + 180, and releases there.
    void drag(QWidget* content, int by)
    {
        const QPoint from = content->geometry().center();
        press(from);
        QTest::mouseMove(window.windowHandle(), from + QPoint(0, by / 2));
        QTest::mouseMove(window.windowHandle(), from + QPoint(0, by));
        release(from + QPoint(0, by));
    }

    QWidget window;
    OverlayHost* host;
};

// The sheet is open only under its own route name: another route and the empty name both report
// closed.
TEST_P(SheetTest, ASheetGivesItsValueAndIsOpenUnderItsRouteMeanwhile)
{
    QWidget* content = sheetContent(QStringLiteral("Servers"));
    auto chosen =
        test::launch(host->showSheet<QString>(content, {.route = QStringLiteral("server_picker")}));
    EXPECT_TRUE(host->isOpen("server_picker"));
    EXPECT_FALSE(host->isOpen("profile_takeover"));
    EXPECT_FALSE(host->isOpen(""));
    // Full window width, flush with the bottom: QRect(0, 560, 420, 240).
    EXPECT_EQ(content->geometry(), QRect(0, 800 - 240, 420, 240)) << "not at the bottom edge";

    // A tap inside the sheet is no outside tap.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, content->geometry().center());
    EXPECT_FALSE(chosen.isCompleted());

    // close returns true for an open sheet and completes the task with the given value.
    EXPECT_TRUE(host->close(content, QStringLiteral("de-fra-1")));
    ASSERT_TRUE(chosen.isCompleted());
    EXPECT_EQ(chosen.get(), std::optional<QString>("de-fra-1"));
    EXPECT_FALSE(host->isOpen("server_picker"));

    // A result of another type is no value of this sheet.
    QWidget* other = sheetContent(QStringLiteral("Profile"));
    // The sheet expects a QPoint, so closing it with a QString completes the task with nullopt
    // instead of a value.
    auto mistyped = test::launch(host->showSheet<QPoint>(other));
    host->close(other, QStringLiteral("text"));
    ASSERT_TRUE(mistyped.isCompleted());
    EXPECT_EQ(mistyped.get(), std::nullopt);
}

TEST_P(SheetTest, EachWayOfDismissingGivesNoResultUnlessTheSheetForbidsIt)
{
    struct Way {
        const char* name;
        std::function<void(SheetTest&, QWidget*)> act;
    };
    // Each way of dismissing runs twice: once on a sheet that can be dismissed, and once on one
    // whose options forbid it.
    const std::vector<Way> ways{
        {"an outside tap",
         [](SheetTest& t, QWidget*) {
             QTest::mouseClick(t.window.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
         }},
        {"Esc", [](SheetTest&, QWidget* content) { QTest::keyClick(content, Qt::Key_Escape); }},
        {"a drag down past half its height",
         [](SheetTest& t, QWidget* content) { t.drag(content, 180); }},
    };
    for (const Way& way : ways) {
        QWidget* content = sheetContent(QStringLiteral("Servers"));
        // The route is set with a designated initializer so that isOpen can be checked afterwards.
        auto result = test::launch(host->showSheet<int>(content, {.route = "server_picker"}));
        way.act(*this, content);
        ASSERT_TRUE(result.isCompleted()) << way.name << " left the sheet open";
        EXPECT_EQ(result.get(), std::nullopt) << way.name;
        EXPECT_FALSE(host->isOpen("server_picker")) << way.name;

        // This sheet has no route. It must stay in place and stay pending whatever the way does.
        QWidget* sticky = sheetContent(QStringLiteral("Profile in use"));
        SheetOptions sticking;
        sticking.dismissible = false;
        auto kept = test::launch(host->showSheet<int>(sticky, sticking));
        way.act(*this, sticky);
        EXPECT_FALSE(kept.isCompleted()) << way.name << " closed a sheet that forbids it";
        EXPECT_EQ(sticky->y(), 800 - 240) << way.name << " moved a sheet that forbids it";
        // Closing it in code still works and gives 1. Closing here also leaves no sheet open for
        // the next way in the loop.
        host->close(sticky, 1);
        ASSERT_TRUE(kept.isCompleted());
        EXPECT_EQ(kept.get(), std::optional<int>(1));
    }
}

// 60 pixels is less than half of the 240-pixel sheet, the drag the dismiss test uses as its
// threshold, so the release brings the sheet back to rest.
TEST_P(SheetTest, AShortDragSnapsTheSheetBack)
{
    QWidget* content = sheetContent(QStringLiteral("Servers"));
    auto result = test::launch(host->showSheet<int>(content));
    const QPoint from = content->geometry().center();
    press(from);
    QTest::mouseMove(window.windowHandle(), from + QPoint(0, 60));
    // While the button is held, the sheet follows the pointer: 560 + 60 = 620.
    EXPECT_EQ(content->y(), 800 - 240 + 60) << "the sheet does not follow the drag";
    release(from + QPoint(0, 60));
    EXPECT_FALSE(result.isCompleted());
    EXPECT_EQ(content->y(), 800 - 240);
    // Closes the sheet so none is left open when the fixture is torn down.
    host->closeTop();
}

TEST_P(SheetTest, TheSheetFollowsTheLanguagesDirection)
{
    QWidget* content = sheetContent(QStringLiteral("Servers"));
    auto result = test::launch(host->showSheet<int>(content));
    auto* title = content->findChild<QLabel*>("title");
    // In Arabic the window is right to left, so the title's centre must lie past the middle of the
    // row.
    const bool rightToLeft = window.layoutDirection() == Qt::RightToLeft;
    EXPECT_EQ(content->layoutDirection(), window.layoutDirection());
    EXPECT_EQ(title->geometry().center().x() > content->width() / 2, rightToLeft)
        << "the title is not at the start of the row";
    host->closeTop();
}

// Motion is on only in this test; the fixture's destructor turns it off again.
TEST_P(SheetTest, ASheetSlidesUpFromBelowTheWindow)
{
    UiMotion::setAnimationsEnabled(true);
    QWidget* content = sheetContent(QStringLiteral("Servers"));
    auto result = test::launch(host->showSheet<int>(content));
    // Right after showing, the sheet is still at or below the bottom edge, not at its resting y of
    // 560.
    EXPECT_GE(content->y(), 800 - 1) << "the sheet starts in place";
    ASSERT_TRUE(waitUntil([&] { return content->y() == 800 - 240; }));
    // Closed, it answers at once and slides back down before it goes.
    QPointer<QWidget> leaving(content);
    // closeTop completes the task at once, while the widget is still visible and part way up as it
    // slides out.
    host->closeTop();
    ASSERT_TRUE(result.isCompleted());
    ASSERT_TRUE(leaving);
    EXPECT_TRUE(leaving->isVisible());
    EXPECT_LT(leaving->y(), 800 - 1);
    // The QPointer becomes null if the widget is deleted, so the wait ends once it is either gone
    // or hidden.
    ASSERT_TRUE(waitUntil([&] { return !leaving || !leaving->isVisible(); }));
    EXPECT_FALSE(host->isVisible());
}

// The name generator adds the language code to each test name, so failures read as .../en or
// .../ar.
INSTANTIATE_TEST_SUITE_P(Languages, SheetTest, ::testing::Values("en", "ar"),
                         [](const ::testing::TestParamInfo<const char*>& language) {
                             return std::string(language.param);
                         });

} // namespace
} // namespace velmo
