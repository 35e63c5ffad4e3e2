/*
 * Tests a desktop server panel that opens after the pointer rests on its right edge, ignores the
 * edge during start-up suppression, and closes after the pointer stays away. A
 * "main_screen_header" request opens it at once. The fixture adds the panel to a window layout
 * with a five-server fleet and the fake services of a PickerWorld. Each test chooses the open,
 * hide and suppression timings, either quick ones to let timers fire or one-hour ones to only
 * watch which timers are pending. The tests also cover country cards, plain rows, search,
 * rebuilding rows from new inputs, and the storing and dragging of favourite order.
 */
#include "ui/home/desktop_server_panel.h"

#include "core/events/app_events.h"
#include "core/services/home/main_screen_state_provider.h"
#include "l10n/app_localizations.h"
#include "support/event_loop_waits.h"
#include "ui/frame/clickable_widget.h"
#include "ui/home/picker_world.h"
#include "ui/home/server_picker_tile.h"
#include "ui/premium/mockup_premium_components.h"
#include "ui/premium/premium_server_picker.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/ui_motion.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

class DesktopPanelTest : public ::testing::TestWithParam<const char*> {
protected:
    // Berlin and Munich share Germany, so they form a card. Madrid has a blank country and shows
    // under the unknown-country title, and Rome's false argument makes it an inactive row.
    DesktopPanelTest()
    {
        UiMotion::setAnimationsEnabled(false);
        world.localization->setLanguage(QString::fromLatin1(GetParam()));
        window.setLayoutDirection(world.localization->l10n().layoutDirection());
        window.resize(900, 640);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        fleet = {pickerServer("de-1", "Germany", "Berlin"),
                 pickerServer("de-2", "Germany", "Munich"), pickerServer("fr-1", "France", "Paris"),
                 pickerServer("es-1", "", "Madrid"), pickerServer("it-1", "Italy", "Rome", false)};
    }
    // The panel is deleted before the window, and Qt removes it from its parent when it is
    // deleted, so the window does not delete it a second time.
    ~DesktopPanelTest() override
    {
        delete panel;
        UiMotion::setAnimationsEnabled(true);
    }

    // Picks collects the id of each server the panel reports as selected. The panel is shown
    // inside the window's zero-margin layout.
    DesktopServerPanel& make(DesktopServerPanelTimings timings)
    {
        DesktopServerPanel::Inputs inputs;
        inputs.servers = fleet;
        inputs.vpnState = QStringLiteral("disconnected");
        inputs.onServerSelected = [this](const VpnServer& server) { picks << server.id; };
        panel = new DesktopServerPanel(new QWidget, inputs, world.sources(), timings);
        window.layout()->addWidget(panel);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // A point no test moves to: the first move of each test is a real one.
        QTest::mouseMove(panel, QPoint(5, panel->height() - 5));
        drainEvents();
        return *panel;
    }

    // Quick timers, suppression off unless asked.
    static DesktopServerPanelTimings quick(std::chrono::milliseconds suppression = 1ms)
    {
        // A 1 ms open and hide delay fires within a few event-loop turns. A 1 ms suppression is
        // effectively off, while tests pass one hour to keep the edge ignored for their whole run.
        DesktopServerPanelTimings timings;
        timings.openDelay = 1ms;
        timings.hideDelay = 1ms;
        timings.startupSuppression = suppression;
        return timings;
    }

    // onEdge is the panel's last pixel column and onPanel is 100 pixels in from that side;
    // onContent is 100 pixels in from the left.
    QPoint onEdge() const { return {panel->width() - 1, 100}; }
    QPoint onPanel() const { return {panel->width() - 100, 100}; }
    QPoint onContent() const { return {100, 100}; }

    const AppLocalizations& l10n() const { return world.localization->l10n(); }

    PickerWorld world;
    QWidget window;
    QList<VpnServer> fleet;
    // The destructor deletes this panel, so a test that deletes it early must set it to null.
    DesktopServerPanel* panel = nullptr;
    QStringList picks;
};

TEST_P(DesktopPanelTest, StartupSuppressionKeepsTheEdgeQuietThenItOpens)
{
    // With one-hour suppression, the pointer can sit on the edge for 30 ms without opening the
    // panel.
    auto& p = make(quick(1h));
    QTest::mouseMove(&p, onEdge());
    spinFor(30ms);
    EXPECT_FALSE(p.isOpen());
    QTest::mouseMove(&p, onContent());
    // Nulling the pointer stops the destructor from deleting the first panel again once make
    // stores the second.
    delete panel;
    panel = nullptr;

    auto& q = make(quick());
    ASSERT_TRUE(waitUntil([&] { return !q.startupSuppressed(); }));
    // A pointer a few pixels in from the edge is on it: a zone a mouse can hit.
    QTest::mouseMove(&q, {q.width() - 8, 100});
    ASSERT_TRUE(waitUntil([&] { return q.isOpen(); }));
}

TEST_P(DesktopPanelTest, HoverTimersOpenHoldAndClose)
{
    // Slow timers: the test only watches which are pending, never races them, however long a
    // loaded machine takes between two pointer moves.
    DesktopServerPanelTimings slow;
    // One-hour delays never fire during the test, so openPending and hidePending can be read
    // without racing the timers.
    slow.openDelay = 1h;
    slow.hideDelay = 1h;
    slow.startupSuppression = 1ms;
    auto& p = make(slow);
    ASSERT_TRUE(waitUntil([&] { return !p.startupSuppressed(); }));

    // Leaving the edge before the open delay keeps it closed.
    QTest::mouseMove(&p, onEdge());
    EXPECT_TRUE(p.openPending());
    QTest::mouseMove(&p, onContent());
    EXPECT_FALSE(p.openPending());
    EXPECT_FALSE(p.isOpen());

    // Open; leaving the edge for the panel keeps it open; leaving the panel schedules the
    // close and coming back cancels it.
    p.showPanel();
    QTest::mouseMove(&p, onEdge());
    QTest::mouseMove(&p, onPanel());
    EXPECT_FALSE(p.hidePending());
    QTest::mouseMove(&p, onContent());
    EXPECT_TRUE(p.hidePending());
    QTest::mouseMove(&p, onPanel());
    EXPECT_FALSE(p.hidePending());
    EXPECT_TRUE(p.isOpen());
}

TEST_P(DesktopPanelTest, StayingAwayClosesIt)
{
    auto& p = make(quick());
    p.showPanel();
    QTest::mouseMove(&p, onPanel());
    QTest::mouseMove(&p, onContent());
    ASSERT_TRUE(waitUntil([&] { return !p.isOpen(); }));
}

TEST_P(DesktopPanelTest, PickerLockKeepsItClosedEvenOnTheHeaderRequest)
{
    auto& p = make(quick());
    // Locked before the start-up quiet ends, so the pointer cannot open it in between.
    world.home.held.hold(QStringLiteral("connect_vpn"));
    ASSERT_TRUE(waitUntil([&] { return world.home.provider.serverListDisabled(); }));
    ASSERT_TRUE(waitUntil([&] { return !p.startupSuppressed(); }));
    QTest::mouseMove(&p, onEdge());
    // The hover's wait runs out and finds the lock.
    ASSERT_TRUE(waitUntil([&] { return !p.openPending(); }));
    EXPECT_FALSE(p.isOpen());
    // Even the header request, which otherwise opens the panel at once, leaves it closed under the
    // lock.
    world.home.bus.publish(ServerSelectionRequestEvent(QStringLiteral("main_screen_header"), {}));
    drainEvents();
    ASSERT_TRUE(waitUntil([&] { return !p.openPending(); }));
    EXPECT_FALSE(p.isOpen());
}

TEST_P(DesktopPanelTest, HeaderRequestOpensAtOnceThroughSuppression)
{
    auto& p = make(quick(1h));
    // Only a request whose source is "main_screen_header" opens the panel, and it also ends the
    // one-hour suppression.
    world.home.bus.publish(ServerSelectionRequestEvent(QStringLiteral("elsewhere"), {}));
    spinFor(20ms);
    EXPECT_FALSE(p.isOpen());
    world.home.bus.publish(ServerSelectionRequestEvent(QStringLiteral("main_screen_header"), {}));
    ASSERT_TRUE(waitUntil([&] { return p.isOpen(); }));
    EXPECT_FALSE(p.startupSuppressed());
    EXPECT_FALSE(p.frost().isNull());
}

TEST_P(DesktopPanelTest, RowsCardsAndTitles)
{
    auto& p = make(quick());
    p.showPanel();
    // Germany is a card; France, Spain and Italy are plain rows.
    ASSERT_EQ(p.sections().size(), 1);
    EXPECT_FALSE(p.sections().first()->expanded());
    QStringList titles;
    for (ServerPickerListRow* row : p.rows())
        titles << row->titleLabel()->text();
    EXPECT_EQ(titles.size(), 3);
    EXPECT_TRUE(titles.join('|').contains(l10n().unknownCountry()))
        << titles.join('|').toStdString();

    // The inactive row ignores clicks.
    for (ServerPickerListRow* row : p.rows()) {
        QTest::mouseClick(row->titleLabel(), Qt::LeftButton);
        EXPECT_EQ(row->config().isDisabled, !row->clickable()->clickEnabled());
    }
    EXPECT_EQ(picks.size(), 2);
    EXPECT_FALSE(picks.contains(QStringLiteral("it-1")));

    // A search leaving one country of several opens it.
    p.toggleSearch();
    p.searchField()->editor()->setText(QStringLiteral("Germany"));
    ASSERT_EQ(p.sections().size(), 1);
    EXPECT_TRUE(p.sections().first()->expanded());
    p.searchField()->editor()->setText(QStringLiteral("nowhere"));
    EXPECT_EQ(p.emptyText(), l10n().noServersMatchSearch());
    ASSERT_NE(p.clearSearchButton(), nullptr);
    // Hiding the bar keeps the filter.
    p.toggleSearch();
    EXPECT_EQ(p.query(), QStringLiteral("nowhere"));
    QTest::mouseClick(p.clearSearchButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_TRUE(p.query().isEmpty());
    EXPECT_TRUE(p.emptyText().isEmpty());
}

TEST_P(DesktopPanelTest, SwitchTargetRowShowsSwitching)
{
    // A switch locks the picker, so it begins while the panel is open.
    auto& p = make(quick());
    p.showPanel();
    // Beginning a switch to fr-1 gives that row the switching status and a spinner, and the open
    // panel stays open.
    world.home.switchStore.beginUiSwitch(QStringLiteral("fr-1"));
    ASSERT_TRUE(p.isOpen());
    bool seen = false;
    for (ServerPickerListRow* row : p.rows())
        if (row->config().status.kind == ServerPickerListStatusKind::switching) {
            seen = true;
            EXPECT_NE(row->spinner(), nullptr);
        }
    EXPECT_TRUE(seen);
}

TEST_P(DesktopPanelTest, ReorderStoresTheWholeNewOrder)
{
    // The stored favourites include "gone", which has no server, so only three rows appear. Moving
    // row 0 to 2 turns de-1, fr-1, es-1 into fr-1, de-1, es-1, and the stored list becomes gone,
    // fr-1, de-1, es-1.
    world.favorites.stored = {"de-1", "gone", "fr-1", "es-1"};
    auto& p = make(quick());
    p.showPanel();
    ASSERT_TRUE(waitUntil([&] { return p.favorites().loaded; }));
    drainEvents();
    ASSERT_NE(p.favoriteList(), nullptr);
    ASSERT_EQ(p.favoriteList()->rowCount(), 3);
    EXPECT_EQ(p.favoriteList()->rowAt(0)->objectName(), QStringLiteral("fav_de-1"));

    p.onFavoriteReorder(0, 2);
    drainEvents();
    ASSERT_EQ(world.favorites.orders.size(), 1);
    EXPECT_EQ(world.favorites.orders.first(), (QStringList{"gone", "fr-1", "de-1", "es-1"}));
    EXPECT_EQ(p.favoriteList()->rowAt(0)->objectName(), QStringLiteral("fav_fr-1"));

    // A failed store keeps the order on screen.
    world.favorites.failing = true;
    p.onFavoriteReorder(2, 0);
    drainEvents();
    EXPECT_EQ(p.favorites().ordered, (QStringList{"gone", "es-1", "fr-1", "de-1"}));
    p.onFavoriteReorder(7, 0);
    EXPECT_EQ(world.favorites.orders.size(), 2);
}

// Row object names take the form "row:" followed by the server id. The helper returns null when no
// row has the name.
ServerPickerListRow* rowNamed(const DesktopServerPanel& p, const QString& name)
{
    for (ServerPickerListRow* row : p.rows())
        if (row->objectName() == name)
            return row;
    return nullptr;
}

TEST_P(DesktopPanelTest, AClosedPanelHoldsNoRowsAndOpeningBuildsThemFromTheLatestInputs)
{
    // Suppressed, so that a pointer left on the edge cannot open it first.
    auto& p = make(quick(1h));
    ASSERT_FALSE(p.isOpen());
    DesktopServerPanel::Inputs inputs;
    inputs.servers = fleet;
    // This removes fr-1, so Paris must be absent when the panel opens.
    inputs.servers.removeAt(2);
    inputs.vpnState = QStringLiteral("disconnected");
    p.setInputs(inputs);
    // A closed panel builds no sections, no rows and no widget whose name starts with "row:", even
    // after new inputs arrive.
    EXPECT_TRUE(p.sections().isEmpty());
    EXPECT_TRUE(p.rows().isEmpty());
    EXPECT_TRUE(p.findChildren<QWidget*>(QRegularExpression(QStringLiteral("^row:"))).isEmpty());

    // Opening builds from the latest inputs: the Germany card plus the Madrid and Rome rows, which
    // makes two rows.
    p.showPanel();
    ASSERT_EQ(p.sections().size(), 1);
    EXPECT_EQ(p.rows().size(), 2);
    EXPECT_EQ(rowNamed(p, QStringLiteral("row:fr-1")), nullptr);
    EXPECT_NE(rowNamed(p, QStringLiteral("row:es-1")), nullptr);
}

TEST_P(DesktopPanelTest, NewInputsUpdateRowsInPlaceAndTheCardsMarkAnimates)
{
    auto& p = make(quick());
    p.showPanel();
    ASSERT_EQ(p.sections().size(), 1);
    PickerCountrySection* germany = p.sections().first();
    EXPECT_FALSE(germany->marked());
    ServerPickerListRow* paris = rowNamed(p, QStringLiteral("row:fr-1"));
    ASSERT_NE(paris, nullptr);
    EXPECT_EQ(paris->spinner(), nullptr);
    QPointer<ServerPickerListRow> madrid = rowNamed(p, QStringLiteral("row:es-1"));
    ASSERT_FALSE(madrid.isNull());

    // Animations are switched on so that markProgress can be seen between 0 and 1.
    UiMotion::setAnimationsEnabled(true);
    world.home.switchStore.beginUiSwitch(QStringLiteral("fr-1"));
    DesktopServerPanel::Inputs inputs;
    inputs.servers = fleet;
    // Removing es-1 deletes the Madrid row, and selecting Munich marks the Germany card. The
    // Germany card and the Paris row widgets are kept and updated in place.
    inputs.servers.removeAt(3);
    inputs.selectedServer = fleet[1];
    inputs.vpnState = QStringLiteral("connected");
    inputs.isConnected = true;
    p.setInputs(inputs);
    // Deferred deletions are flushed so that the QPointer to the removed Madrid row becomes null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ASSERT_EQ(p.sections().size(), 1);
    EXPECT_EQ(p.sections().first(), germany);
    EXPECT_TRUE(germany->marked());
    EXPECT_LT(germany->markProgress(), 1.0);
    EXPECT_EQ(rowNamed(p, QStringLiteral("row:fr-1")), paris);
    EXPECT_EQ(paris->config().status.kind, ServerPickerListStatusKind::switching);
    EXPECT_NE(paris->spinner(), nullptr);
    EXPECT_TRUE(madrid.isNull());
    EXPECT_TRUE(waitUntil([&] { return germany->markProgress() == 1.0; }));

    // Unmarking animates back.
    inputs.selectedServer = fleet[2];
    p.setInputs(inputs);
    EXPECT_FALSE(germany->marked());
    EXPECT_GT(germany->markProgress(), 0.0);
    EXPECT_TRUE(waitUntil([&] { return germany->markProgress() == 0.0; }));
    UiMotion::setAnimationsEnabled(false);
}

TEST_P(DesktopPanelTest, DraggedFavouriteFollowsThePointerAndTheOthersMakeRoom)
{
    world.favorites.stored = {"de-1", "fr-1", "es-1"};
    auto& p = make(quick());
    p.showPanel();
    ASSERT_TRUE(waitUntil([&] { return p.favorites().loaded; }));
    drainEvents();
    FavoriteReorderList* list = p.favoriteList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rowCount(), 3);
    QWidget* first = list->rowAt(0);
    QWidget* second = list->rowAt(1);
    QWidget* third = list->rowAt(2);
    const QRect firstPlace = first->geometry();
    const QRect secondPlace = second->geometry();
    const QRect thirdPlace = third->geometry();

    // The pressed row keeps the mouse while the button is down, as Qt's implicit grab does.
    const auto send = [&](QWidget* target, QEvent::Type type, int y) {
        // The y coordinate is given in list coordinates and mapped into the target row's own. A
        // move carries no triggering button but reports the left button as held, and a release
        // carries the left button with none held.
        const QPoint inList(list->width() / 2, y);
        const QPointF local = target->mapFrom(list, inList);
        QMouseEvent event(type, local, list->mapToGlobal(QPointF(inList)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    };
    const int pressY = firstPlace.center().y();
    send(first, QEvent::MouseButtonPress, pressY);
    // Dragging does not begin on the press event itself, so the test waits until a dragging index
    // appears.
    ASSERT_TRUE(waitUntil([&] { return list->draggingIndex().has_value(); }));

    // Past the second row's middle: the first row rides with the pointer, the second moves up.
    const int overSecond = secondPlace.center().y() + 4;
    send(first, QEvent::MouseMove, overSecond);
    EXPECT_EQ(list->dropIndex(), 2);
    EXPECT_EQ(first->geometry().top(), firstPlace.top() + overSecond - pressY);
    EXPECT_EQ(second->geometry().top(), firstPlace.top());
    EXPECT_EQ(third->geometry(), thirdPlace);
    // Nothing is stored while dragging.
    EXPECT_TRUE(world.favorites.orders.isEmpty());

    // Releasing stores fr-1, de-1, es-1 once, and the same widgets are reordered rather than
    // rebuilt.
    send(first, QEvent::MouseButtonRelease, overSecond);
    drainEvents();
    EXPECT_FALSE(list->draggingIndex().has_value());
    ASSERT_EQ(world.favorites.orders.size(), 1);
    EXPECT_EQ(world.favorites.orders.first(), (QStringList{"fr-1", "de-1", "es-1"}));
    // The same row widgets, in their new order and places.
    EXPECT_EQ(p.favoriteList(), list);
    EXPECT_EQ(list->rowAt(0), second);
    EXPECT_EQ(list->rowAt(1), first);
    EXPECT_EQ(list->rowAt(2), third);
    // The rows animate to their new places: the second row ends at the first row's old top, and
    // the first row ends one second-row height below it.
    EXPECT_TRUE(waitUntil([&] { return second->geometry().top() == firstPlace.top(); }));
    EXPECT_EQ(first->geometry().top(), firstPlace.top() + secondPlace.height());
}

INSTANTIATE_TEST_SUITE_P(Languages, DesktopPanelTest, ::testing::Values("en", "ar"));

} // namespace
} // namespace velmo::test
