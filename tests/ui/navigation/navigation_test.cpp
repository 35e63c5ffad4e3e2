/*
 * Tests the app's navigation pieces. `RootNavigator` keeps a stack of named pages and a
 * process-wide current instance. `RootHomeNavigator` turns a route name plus argument map into
 * pages on the current navigator. `OverlayHost` stacks overlays over a window, each with a barrier
 * and an awaited result. `SnackHost` queues notice bars and shows them one at a time. Fixtures
 * show a real 420×800 window so geometry and mouse clicks reach the widgets.
 */
#include "ui/home/root_home_navigator.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/root_navigator.h"
#include "ui/navigation/snack_host.h"

#include "support/event_loop_waits.h"
#include "support/run_task.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

QWidget* labelled(const QString& text)
{
    return new QLabel(text);
}

// With no duration set, the bar uses the host's default.
SnackBar notice(const QString& message, std::optional<std::chrono::milliseconds> duration = {})
{
    SnackBar bar;
    bar.message = message;
    bar.duration = duration;
    return bar;
}

// The builder captures the name, so each page is a label reading its route name.
PageRoute page(const QString& name)
{
    return namedPageRoute(name, [name] { return labelled(name); });
}

TEST(RootNavigator, PushesReplacesAndPopsByRouteName)
{
    RootNavigator navigator;
    navigator.setNamedRoute("home", [] { return labelled("home"); });
    navigator.setHome(page("home"));
    EXPECT_EQ(navigator.currentRouteName(), "home");
    // The home page alone cannot be popped; `pop()` reports false and keeps it.
    EXPECT_FALSE(navigator.pop()) << "the home was popped";

    navigator.push(page("settings_faq"));
    navigator.push(page("settings_support"));
    navigator.push(page("settings_support_detail"));
    EXPECT_EQ(navigator.routeNames(),
              (QStringList{"home", "settings_faq", "settings_support", "settings_support_detail"}));
    EXPECT_EQ(qobject_cast<QLabel*>(navigator.currentWidget())->text(), "settings_support_detail");

    // Replacing swaps only the top entry.
    navigator.replace(page("notifications"));
    EXPECT_EQ(navigator.routeNames(),
              (QStringList{"home", "settings_faq", "settings_support", "notifications"}));

    // An unknown name returns false and leaves the stack as it was.
    EXPECT_FALSE(navigator.popUntil("vpn_status"));
    EXPECT_EQ(navigator.routeNames().size(), 4) << "an unknown name popped pages";
    EXPECT_TRUE(navigator.popUntil("settings_faq"));
    EXPECT_EQ(navigator.routeNames(), (QStringList{"home", "settings_faq"}));

    // `pushNamed` only builds routes registered with `setNamedRoute`, and it allows pushing a name
    // already on the stack.
    EXPECT_FALSE(navigator.pushNamed("auth_login")) << "a route without a builder was pushed";
    EXPECT_TRUE(navigator.pushNamed("home"));
    EXPECT_EQ(navigator.routeNames(), (QStringList{"home", "settings_faq", "home"}));
    // With two entries named `home`, `page` returns the newest.
    EXPECT_EQ(navigator.page("home"), navigator.currentWidget());

    EXPECT_TRUE(navigator.pop());
    EXPECT_TRUE(navigator.pop());
    EXPECT_EQ(navigator.currentRouteName(), "home");

    // A new home replaces the whole stack.
    navigator.setHome(page("privacy_consent"));
    EXPECT_EQ(navigator.routeNames(), QStringList{"privacy_consent"});
}

TEST(RootNavigator, OnlyTheLiveNavigatorIsCurrent)
{
    {
        RootNavigator navigator;
        navigator.makeCurrent();
        EXPECT_EQ(RootNavigator::current(), &navigator);
    }
    // Destroying the current navigator resets `current()` to null.
    EXPECT_EQ(RootNavigator::current(), nullptr);
}

TEST(RootHomeNavigator, OpensTicketsWithTheirNumberAndNamedPagesWithTheirArguments)
{
    RootNavigator navigator;
    navigator.makeCurrent();
    navigator.setHome(page("home"));
    navigator.setNamedRoute("settings_support", [] { return labelled("inbox"); });
    QStringList built;
    // The home navigator is given no navigator of its own; `makeCurrent` above is what lets its
    // pushes land on this one.
    RootHomeNavigator home([&built](QString ticket) {
        built << ticket;
        return labelled(ticket);
    });

    int popped = 0;
    EXPECT_TRUE(
        home.pushNamed("settings_support_detail", {{"ticket_id", "AbC"}}, [&popped] { ++popped; }));
    EXPECT_EQ(built, QStringList{"AbC"}) << "the ticket's page was not built with its number";
    EXPECT_EQ(navigator.currentRouteName(), "settings_support_detail");
    EXPECT_EQ(qobject_cast<QLabel*>(navigator.currentWidget())->text(), "AbC");
    EXPECT_TRUE(navigator.pop());
    // The on-pop callback fires when the popped page is deleted later, so posted deferred deletes
    // are flushed first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(popped, 1) << "the page's end did not count as its pop";

    // A ticket route with no `ticket_id`, or an empty one, is refused without building a page.
    EXPECT_FALSE(home.pushNamed("settings_support_detail", {}, {}));
    EXPECT_FALSE(home.pushNamed("settings_support_detail", {{"ticket_id", ""}}, {}));
    EXPECT_FALSE(home.pushNamed("logs", {}, {})) << "a route without a page was pushed";
    EXPECT_EQ(built.size(), 1);
    EXPECT_EQ(navigator.routeNames(), QStringList{"home"});

    // Arguments of a named page arrive as dynamic properties on its widget.
    EXPECT_TRUE(home.pushNamed("settings_support", {{"message", "Hello"}}, {}));
    EXPECT_EQ(navigator.currentWidget()->property("message").toString(), "Hello");
}

class OverlayHostTest : public ::testing::Test {
protected:
    OverlayHostTest() : host(new OverlayHost(&window))
    {
        window.resize(420, 800);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The minimum size leaves the corner at (5, 5) on the barrier, outside the dialog.
    QWidget* dialog(const QString& text)
    {
        auto* content = new QLabel(text);
        content->setMinimumSize(200, 100);
        return content;
    }

    void clickAt(QPoint point)
    {
        // Clicking through the window handle lets the window pick whichever widget lies under the
        // point.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, point);
    }

    QWidget window;
    OverlayHost* host;
};

TEST_F(OverlayHostTest, ABarrierTapDismissesOnlyWhereAllowed)
{
    QWidget* content = dialog("Dismissible");
    auto closed = test::launch(host->open(content));
    EXPECT_TRUE(host->isVisible());
    EXPECT_EQ(host->geometry(), window.rect());

    clickAt(content->geometry().center());
    EXPECT_FALSE(closed.isCompleted()) << "a tap on the dialog dismissed it";
    clickAt(QPoint(5, 5));
    ASSERT_TRUE(closed.isCompleted());
    // A barrier dismissal resolves with an invalid value, and an empty host hides so the pages
    // take input again.
    EXPECT_FALSE(closed.get().isValid());
    EXPECT_EQ(host->count(), 0);
    EXPECT_FALSE(host->isVisible()) << "an empty host keeps blocking the pages";

    QWidget* sticky = dialog("Sticky");
    OverlayOptions sticking;
    sticking.barrierDismissible = false;
    auto stickyClosed = test::launch(host->open(sticky, sticking));
    clickAt(QPoint(5, 5));
    EXPECT_FALSE(stickyClosed.isCompleted());
    // Closing with a value hands that value to the awaiter.
    EXPECT_TRUE(host->close(sticky, 42));
    ASSERT_TRUE(stickyClosed.isCompleted());
    EXPECT_EQ(stickyClosed.get().toInt(), 42);
}

TEST_F(OverlayHostTest, NewestOverlayClosesFirstWithItsOwnResult)
{
    auto* panel = new QWidget;
    auto* inner = new QPushButton("OK", panel);
    OverlayOptions fullWindow;
    fullWindow.kind = OverlayKind::fullWindow;
    auto full = test::launch(host->open(panel, fullWindow));
    EXPECT_EQ(panel->geometry(), host->rect());

    QWidget* confirm = dialog("Confirm");
    auto dialogClosed = test::launch(host->open(confirm));
    EXPECT_EQ(host->topContent(), confirm);
    // The full-window overlay lies under the dialog's barrier.
    clickAt(QPoint(5, 5));
    ASSERT_TRUE(dialogClosed.isCompleted());
    EXPECT_FALSE(full.isCompleted());

    // Any widget inside an overlay's content identifies that overlay for `close`.
    EXPECT_TRUE(host->close(inner, QStringLiteral("done")));
    ASSERT_TRUE(full.isCompleted());
    EXPECT_EQ(full.get().toString(), "done");
    EXPECT_FALSE(host->closeTop());
    EXPECT_FALSE(host->close(inner)) << "a closed overlay closed again";
}

TEST_F(OverlayHostTest, AwaitersHearOfAHostThatIsGone)
{
    // Null content resolves at once and adds nothing to the stack.
    auto nothing = test::launch(host->open(nullptr));
    ASSERT_TRUE(nothing.isCompleted()) << "an overlay without content is waited for";
    EXPECT_EQ(host->count(), 0);

    auto closed = test::launch(host->open(dialog("Orphan")));
    // Deleting the host resolves pending awaiters with an invalid value.
    delete host;
    ASSERT_TRUE(closed.isCompleted());
    EXPECT_FALSE(closed.get().isValid());
}

class SnackHostTest : public ::testing::Test {
protected:
    // A ten-second default keeps bars without their own duration on screen for the whole test.
    SnackHostTest() : snacks(new SnackHost(&window, {.defaultDuration = 10s}))
    {
        window.resize(420, 800);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QWidget window;
    SnackHost* snacks;
};

TEST_F(SnackHostTest, NoticeBarsShowOneAtATimeInTheirOrder)
{
    snacks->showSnackBar(notice("first"));
    snacks->showSnackBar(notice("second", 100ms));
    snacks->showSnackBar(notice("third", 100ms));
    EXPECT_EQ(snacks->currentMessage(), "first");
    EXPECT_EQ(snacks->waitingCount(), 2);
    EXPECT_TRUE(snacks->isVisible());
    // The bar sits `margin` above the window's bottom; `bottom()` is y + height − 1, hence the −1.
    // Its width is 420 − 2 × `margin`.
    EXPECT_EQ(snacks->geometry().bottom(), window.height() - SnackHost::margin - 1);
    EXPECT_EQ(snacks->width(), window.width() - 2 * SnackHost::margin);

    // The first one holds its ten seconds unless it is hidden.
    test::spinFor(60ms);
    EXPECT_EQ(snacks->currentMessage(), "first");
    snacks->hideCurrentSnackBar();

    QStringList seen;
    // Polls the bar in view, noting each new message once, until the queue is empty and both
    // queued bars have been seen.
    ASSERT_TRUE(waitUntil([&] {
        const auto message = snacks->currentMessage();
        if (message && (seen.isEmpty() || seen.last() != *message))
            seen << *message;
        return !message && snacks->waitingCount() == 0 && seen.size() == 2;
    }));
    EXPECT_EQ(seen, (QStringList{"second", "third"}));
    EXPECT_FALSE(snacks->isVisible());
}

TEST_F(SnackHostTest, AnActionEndsItsBarAndClearingDropsTheWaitingOnes)
{
    int undone = 0;
    SnackBar undo = notice("Removed");
    undo.actionLabel = "Undo";
    undo.onAction = [&] { ++undone; };
    snacks->showSnackBar(undo);
    snacks->showSnackBar(notice("next"));
    ASSERT_TRUE(snacks->actionButton()->isVisible());
    // Clicking the action runs it once and ends the bar, so the next one shows without its button.
    QTest::mouseClick(snacks->actionButton(), Qt::LeftButton);
    EXPECT_EQ(undone, 1);
    ASSERT_TRUE(waitUntil([&] { return snacks->currentMessage() == "next"; }));
    EXPECT_FALSE(snacks->actionButton()->isVisible());

    snacks->showSnackBar(notice("dropped"));
    // Clearing drops the bar in view and every waiting one.
    snacks->clearSnackBars();
    test::spinFor(20ms);
    EXPECT_EQ(snacks->currentMessage(), std::nullopt);
    EXPECT_EQ(snacks->waitingCount(), 0);
}

} // namespace
} // namespace velmo
