/*
 * These tests run the notice centre in English and in Arabic, and share one event bus, one
 * lifecycle and one preferences store among the listener, the home page's bell and the pushed
 * screen. The fixture builds the home route, and with it the bell, before the window shows. Each
 * test changes notices either by publishing events on the bus or by writing pending keys into the
 * store and then raising a resume. The tests then check the cards' order and texts, what tapping
 * "got it" removes from the store, and the bell's dot and count.
 */
#include "core/services/settings_fixture.h"
#include "support/run_task.h"
#include "support/widget_fixture.h"
#include "ui/home/main_screen_notifications_button.h"
#include "ui/navigation/named_page_route.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/snack_host.h"
#include "ui/screens/auth/auth_form_parts.h"
#include "ui/screens/notifications/notifications_screen.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/premium_settings_scaffold.h"
#include "ui/widgets/app_notification_listener.h"

#include "core/events/app_event_bus.h"
#include "core/services/notices/app_notification_coordinator.h"
#include "l10n/app_localizations.h"
#include "platform/app_lifecycle.h"

#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using Coordinator = AppNotificationCoordinator;

// The notice centre as the application has it, in English or Arabic: the listener on a
// mounted root, the home page with the bell, and the screen pushed over it, all on a bus,
// a lifecycle and a preferences file of their own.
class NotificationsScreenTest : public WidgetFixture,
                                public ::testing::WithParamInterface<const char*> {
protected:
    // The language is applied first so that `localization` is ready for the host and for the pages
    // built below.
    NotificationsScreenTest()
    {
        useLanguage(QString::fromLatin1(GetParam()));
        overlays = new OverlayHost(&window);
        AppNotificationListener::Parts parts;
        parts.bus = &bus;
        parts.preferences = source();
        // The host is built on every call, so it always uses the current overlay host and
        // localization.
        parts.host = [this] { return ConnectSurfaceHost{overlays, nullptr, localization.get()}; };
        parts.catalogDialogPending = [] { return false; };
        listener = std::make_unique<AppNotificationListener>(nullptr, parts);
        // The bell exists only once the navigator builds the home page, which is why the tests
        // check that it is not null before using it.
        navigator->setHome(namedPageRoute(QStringLiteral("home"), [this] {
            auto* home = new QWidget;
            bell = new MainScreenNotificationsButton(
                Qt::white, {&bus, &lifecycle, localization.get(), source()});
            new QVBoxLayout(home);
            home->layout()->addWidget(bell);
            return home;
        }));
        window.show();
    }

    // The pages listen to the lifecycle, which goes first.
    ~NotificationsScreenTest() override
    {
        delete navigator;
        listener.reset();
    }

    // Each call of the returned function reads the `store` member again and hands it out as the
    // base preferences type.
    Coordinator::StoreSource source()
    {
        return [this] { return std::static_pointer_cast<PreferencesStore>(store); };
    }
    const AppLocalizations& l10n() const { return localization->l10n(); }

    // Pushed as the home screen's navigation does; waits for the first read of the list.
    NotificationsScreen* open()
    {
        navigator->push(namedPageRoute(QString::fromLatin1(NotificationsScreen::route), [this] {
            return new NotificationsScreen(*localization, {source(), &bus, &lifecycle});
        }));
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that
        // return void.
        auto* screen = dynamic_cast<NotificationsScreen*>(navigator->currentWidget());
        EXPECT_NE(screen, nullptr);
        if (screen) {
            EXPECT_TRUE(waitUntil([screen] { return !screen->loading(); }));
        }
        return screen;
    }

    // Whether the widget's centre lies on the end side of `within` in the window's direction.
    bool onEndSide(QWidget* widget, QWidget* within) const
    {
        // The centre is mapped into `within`'s coordinates. For example, in a 300-wide card a
        // centre at x 250 is in the right half, which is the end side left to right but not right
        // to left.
        const int centre = widget->mapTo(within, widget->rect().center()).x();
        const bool rightHalf = centre > within->width() / 2;
        return window.isRightToLeft() ? !rightHalf : rightHalf;
    }

    AppEventBus bus;
    AppLifecycle lifecycle;
    QTemporaryDir folder;
    // Members are built in declaration order, so `folder` already exists when the store opens its
    // file inside it.
    std::shared_ptr<FailingWritesStore> store = std::make_shared<FailingWritesStore>(
        JsonFilePreferencesStore::open(folder.filePath("preferences.json")));
    // Parented to the window, which owns it.
    OverlayHost* overlays;
    std::unique_ptr<AppNotificationListener> listener;
    MainScreenNotificationsButton* bell = nullptr;
};

TEST_P(NotificationsScreenTest, ALeakReachesTheBellAndTheCentreUntilItsGotIt)
{
    ASSERT_NE(bell, nullptr);
    EXPECT_FALSE(bell->showsDot());
    bus.publish(VpnLeakDetectedEvent({"dns"}));
    ASSERT_TRUE(waitUntil([this] { return bell->showsDot(); }));

    NotificationsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    // A second leak is the same notice.
    bus.publish(VpnLeakDetectedEvent({"ipv4", "dns"}));
    drainEvents();
    // The resume makes the pages read the store again, so the count below reflects what the second
    // leak event left there.
    lifecycle.raiseResumed();
    const auto cards = screen->cards();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0]->kind(), AppNotificationKind::leakDetected);
    EXPECT_EQ(cards[0]->title(), l10n().notificationLeakDetectedTitle());
    EXPECT_EQ(cards[0]->body(), l10n().leakTestLeaksDetectedMessage());
    EXPECT_FALSE(screen->emptyState()->isVisible());
    // Lets the card finish its layout before the button's position is measured.
    drainEvents();
    AuthTextButton* gotIt = cards[0]->gotItButton();
    EXPECT_EQ(gotIt->text(), l10n().catalogRemovedGotIt());
    EXPECT_TRUE(onEndSide(gotIt, cards[0]));

    QTest::mouseClick(gotIt, Qt::LeftButton);
    // The screen drops the card as soon as the click returns, while the bell is given time to
    // update.
    EXPECT_TRUE(screen->cards().empty());
    EXPECT_TRUE(screen->emptyState()->isVisible());
    EXPECT_FALSE(store->contains(Coordinator::leakDetectedPendingKey));
    EXPECT_TRUE(waitUntil([this] { return !bell->showsDot(); }));
}

TEST_P(NotificationsScreenTest, StoredNoticesShowInListOrderAndGoOneByOne)
{
    store->setBool(Coordinator::emailVerifiedPendingKey, true);
    store->setBool(Coordinator::leakDetectedPendingKey, true);
    // A connect failure without its body, as an older store may hold it.
    store->setBool(Coordinator::vpnConnectFailedPendingKey, true);
    lifecycle.raiseResumed();
    // Three pending keys give a count of 3.
    EXPECT_EQ(bell->pendingCount(), 3);

    NotificationsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    auto cards = screen->cards();
    // The cards come in a fixed order by kind, not in the order the keys were written: the connect
    // failure, then the leak, then the email.
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0]->title(), l10n().notificationVpnConnectionFailedTitle());
    // With no stored body, the card falls back to the generic text.
    EXPECT_EQ(cards[0]->body(), l10n().notificationVpnConnectionFailedGeneric());
    EXPECT_EQ(cards[1]->title(), l10n().notificationLeakDetectedTitle());
    EXPECT_EQ(cards[2]->title(), l10n().notificationEmailVerifiedTitle());
    EXPECT_EQ(cards[2]->body(), l10n().emailVerified());

    // The body is written after the screen has read the list, and dismissing the card still
    // removes it together with the pending key.
    store->setString(Coordinator::vpnConnectFailedBodyKey, "Network error");
    QTest::mouseClick(cards[0]->gotItButton(), Qt::LeftButton);
    EXPECT_FALSE(store->contains(Coordinator::vpnConnectFailedPendingKey));
    EXPECT_FALSE(store->contains(Coordinator::vpnConnectFailedBodyKey));
    cards = screen->cards();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0]->kind(), AppNotificationKind::leakDetected);
    EXPECT_TRUE(waitUntil([this] { return bell->pendingCount() == 2; }));

    // After the refresh the list is [leak, email], so index 1 dismisses the email notice.
    QTest::mouseClick(cards[1]->gotItButton(), Qt::LeftButton);
    ASSERT_EQ(screen->cards().size(), 1u);
    EXPECT_EQ(screen->cards()[0]->kind(), AppNotificationKind::leakDetected);
    EXPECT_TRUE(store->contains(Coordinator::leakDetectedPendingKey));
}

TEST_P(NotificationsScreenTest, AReturnToTheForegroundRecountsWithoutAnyEvent)
{
    NotificationsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->emptyState()->isVisible());
    auto* caughtUp = screen->findChild<settings_kit::KitText*>("allCaughtUp");
    ASSERT_NE(caughtUp, nullptr);
    EXPECT_EQ(caughtUp->text(), l10n().allCaughtUp());
    EXPECT_EQ(screen->findChild<settings_kit::KitText*>("noPendingNotices")->text(),
              l10n().noPendingNotices());
    EXPECT_EQ(screen->scaffold()->config().title, l10n().notifications());
    EXPECT_FALSE(bell->showsDot());

    // Written behind the application's back: only the return shows it, at once.
    store->setBool(Coordinator::emailVerifiedPendingKey, true);
    lifecycle.raiseResumed();
    // Checked without waiting, because the resume updates the bell at once.
    EXPECT_TRUE(bell->showsDot());
    ASSERT_EQ(screen->cards().size(), 1u);
    EXPECT_EQ(screen->cards()[0]->kind(), AppNotificationKind::emailVerified);
}

TEST_P(NotificationsScreenTest, TheBellAsksForTheCentreFromTheHeader)
{
    QVariantMap parameters;
    QString destination;
    // The subscription is kept in `heard` for the length of the test, and the handler fills the
    // captured locals.
    Subscription heard =
        bus.subscribeToType<NavigationRequestEvent>([&](const NavigationRequestEvent& event) {
            destination = event.destination();
            parameters = event.parameters();
        });
    QTest::mouseClick(bell, Qt::LeftButton);
    // Waits until the handler has run before checking what it received.
    ASSERT_TRUE(waitUntil([&] { return !destination.isEmpty(); }));
    EXPECT_EQ(destination, "notifications");
    EXPECT_EQ(parameters, (QVariantMap{{"source", "main_screen_header"}}));
}

// Every test runs once for "en" and once for "ar", the value that GetParam hands to useLanguage.
INSTANTIATE_TEST_SUITE_P(Languages, NotificationsScreenTest, ::testing::Values("en", "ar"));

} // namespace
} // namespace velmo::test
