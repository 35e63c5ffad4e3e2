/*
 * Tests AppNotificationListener, which takes events from an AppEventBus and turns them into stored
 * flags, a connection-failed dialog, or nothing. The fixture gives the listener a window with
 * overlay and snack hosts, a preferences file in a temporary folder wrapped by FailingWritesStore,
 * and hooks that read fixture fields. Each case can therefore change whether the root is mounted
 * and whether a catalog dialog is pending. The table test publishes each event, drains the queue,
 * and checks the leak flag, the failure dialog and the session-expiry keys. A second test checks
 * that deleting the listener ends its subscription.
 */
#include "core/services/settings_fixture.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "ui/home/connect_surfaces.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/snack_host.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/ui_motion.h"
#include "ui/widgets/app_notification_listener.h"

#include "core/error_handling/user_facing_errors.h"
#include "core/events/app_event_bus.h"
#include "core/providers/localization_host.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using test::drainEvents;
using Coordinator = AppNotificationCoordinator;

// The four session-expiry keys. Each case sets all of them to true first; a case marked
// expiryCleared expects all four removed, and every other case expects all four kept.
const QStringList kExpiryKeys = {
    "tunnel_session_expiry_notice_pending", "tunnel_session_expiry_notice_shared",
    "tunnel_session_expiry_reauth_ok", "tunnel_session_expiry_notice_was_connected"};

// The listener around a page of a window with the root's overlays, on a bus and a preferences
// file of its own, in English or Arabic; whether the root is mounted is the test's choice.
class AppNotificationListenerTest : public ::testing::TestWithParam<const char*> {
protected:
    // Members are built in declaration order, so folder exists before store opens its file inside
    // it. overlays and snacks are children of window.
    AppNotificationListenerTest()
        : localization(QString::fromLatin1(GetParam())), overlays(new OverlayHost(&window)),
          snacks(new SnackHost(&window))
    {
        // Animations are off so dialogs open and close at once, without waits.
        UiMotion::setAnimationsEnabled(false);
        // Clears the dialog's static state and points it at the fake clock, so no earlier test
        // leaks in.
        VpnConnectionFailedDialog::resetForTests();
        VpnConnectionFailedDialog::setClock(&clock);
        window.setLayoutDirection(localization.l10n().layoutDirection());
        window.resize(420, 842);
        AppNotificationListener::Parts parts;
        parts.bus = &bus;
        parts.preferences = [this] { return std::static_pointer_cast<PreferencesStore>(store); };
        parts.host = [this] {
            // While unmounted, the listener gets an empty host; the unmounted cases therefore
            // expect no dialog.
            return mounted ? ConnectSurfaceHost{overlays, snacks, &localization}
                           : ConnectSurfaceHost{};
        };
        parts.catalogDialogPending = [this] { return catalogPending; };
        listener = new AppNotificationListener(new QWidget, parts, &window);
        window.show();
    }
    ~AppNotificationListenerTest() override
    {
        // Closes every overlay before teardown, then drains the queue so deferred work runs while
        // the fixture still exists.
        while (overlays->closeTop()) {
        }
        drainEvents();
        VpnConnectionFailedDialog::resetForTests();
        UiMotion::setAnimationsEnabled(true);
    }

    QString shownText(const char* name) const
    {
        // Returns an empty string when no overlay is open or the top one has no text with that
        // name.
        QWidget* top = overlays->topContent();
        auto* text = top ? top->findChild<settings_kit::KitText*>(name) : nullptr;
        return text ? text->text() : QString();
    }

    LocalizationHost localization;
    QWidget window;
    OverlayHost* overlays;
    SnackHost* snacks;
    test::FakeClock clock;
    AppEventBus bus;
    QTemporaryDir folder;
    std::shared_ptr<test::FailingWritesStore> store = std::make_shared<test::FailingWritesStore>(
        JsonFilePreferencesStore::open(folder.filePath("preferences.json")));
    bool mounted = true;
    bool catalogPending = false;
    AppNotificationListener* listener;
};

TEST_P(AppNotificationListenerTest, EachEventLeavesItsNoticeOrDialog)
{
    using Event = std::shared_ptr<const AppEvent>;
    // Builds a failed connection to a fixed server, with the given raw error or none.
    const auto failed = [](std::optional<QString> error) -> Event {
        return std::make_shared<VpnConnectionCompletedEvent>(false, std::move(error), "de-fra-04",
                                                             std::nullopt);
    };
    const auto expired = [](const char* source, bool wasConnected) -> Event {
        return std::make_shared<VpnTunnelSessionExpiredEvent>(wasConnected, false, false, source);
    };
    // The defaults describe an event with no effect: root mounted, no leak flag, no dialog, and
    // expiry keys kept.
    struct Case {
        const char* name;
        Event event;
        bool mounted = true;
        bool catalogPending = false;
        bool leakStored = false;
        // The raw error the dialog explains, when one shows.
        std::optional<std::optional<QString>> dialogFor = std::nullopt;
        bool expiryCleared = false;
    };
    const QString network = QStringLiteral("Network error: host unreachable");
    // Fields after the event are positional: mounted, catalogPending, leakStored, dialogFor,
    // expiryCleared. Only the pending-catalog case sets catalogPending, and it expects no dialog
    // for a plain network error.
    const std::vector<Case> cases = {
        {"leak with a mounted root", std::make_shared<VpnLeakDetectedEvent>(QStringList{"dns"}),
         true, false, true},
        {"leak before the root is mounted",
         std::make_shared<VpnLeakDetectedEvent>(QStringList{"dns"}), false},
        {"refused tunnel sign-in", failed(QStringLiteral("auth_denied"))},
        {"removed-server notice pending", failed(network), true, true},
        {"session lease full",
         failed(QStringLiteral("SessionLeaseConnectException: active session elsewhere"))},
        {"suppressed text", failed(QStringLiteral("VPN is already connected"))},
        {"plain failure", failed(network), true, false, false, std::optional<QString>(network)},
        {"failure without an error", failed(std::nullopt), true, false, false,
         std::optional<QString>()},
        {"failure before the root is mounted", failed(network), false},
        {"success",
         std::make_shared<VpnConnectionCompletedEvent>(true, std::nullopt, "de-fra-04",
                                                       std::nullopt),
         true, false, false, std::nullopt, true},
        {"success before the root is mounted",
         std::make_shared<VpnConnectionCompletedEvent>(true, std::nullopt, "de-fra-04",
                                                       std::nullopt),
         false},
        {"proactive expiry", expired("proactive_refresh", false), true, false, false, std::nullopt,
         true},
        {"expiry of a connected tunnel", expired("timer", true), true, false, false, std::nullopt,
         true},
        {"expiry by the timer", expired("timer", false)},
        {"another event", std::make_shared<AppNotificationsChangedEvent>()},
    };
    const AppLocalizations& l10n = localization.l10n();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the leak flag, the expiry keys and the dialog's static state, so each case starts
        // from the same state.
        store->remove(Coordinator::leakDetectedPendingKey);
        for (const QString& key : kExpiryKeys)
            store->setBool(key, true);
        VpnConnectionFailedDialog::resetForTests();
        VpnConnectionFailedDialog::setClock(&clock);
        mounted = c.mounted;
        catalogPending = c.catalogPending;

        bus.publish(c.event);
        drainEvents();

        EXPECT_EQ(Coordinator::readLeakDetectedPending([this] { return store; }), c.leakStored);
        EXPECT_EQ(overlays->isOpen(QStringLiteral("vpn_connection_failed")),
                  c.dialogFor.has_value());
        if (c.dialogFor) {
            EXPECT_EQ(shownText("title"), l10n.notificationVpnConnectionFailedTitle());
            // The expected message comes from the same UserFacingErrors call with the case's raw
            // error, so it holds in both languages.
            EXPECT_EQ(shownText("message"), UserFacingErrors::vpn(l10n, nullptr, *c.dialogFor));
        }
        for (const QString& key : kExpiryKeys)
            EXPECT_EQ(store->contains(key), !c.expiryCleared) << key.toStdString();
        // Closes everything this case opened before the next one starts.
        while (overlays->closeTop()) {
        }
        drainEvents();
    }
}

TEST_P(AppNotificationListenerTest, ItsSubscriptionEndsWithIt)
{
    delete listener;
    // The listener is gone, so if its subscription had outlived it, this leak event would still
    // set the stored flag.
    bus.publish(VpnLeakDetectedEvent({"ipv4"}));
    drainEvents();
    EXPECT_FALSE(Coordinator::readLeakDetectedPending([this] { return store; }));
}

// With no name generator, the instances are named by index: 0 for en and 1 for ar.
INSTANTIATE_TEST_SUITE_P(Languages, AppNotificationListenerTest, ::testing::Values("en", "ar"));

} // namespace
} // namespace velmo
