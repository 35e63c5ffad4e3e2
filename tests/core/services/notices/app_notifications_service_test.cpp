/*
 * Tests AppNotificationsService together with AppNotificationCoordinator over a real JSON
 * preferences file in a temporary folder. The coordinator's static helpers set and clear the
 * pending flags, and the service reads them back as localized notices. StoreSource is a callback
 * that returns the store, so a source that throws can model a store that cannot be opened.
 * FailingWritesStore lets a test make its next writes fail.
 */
#include "../settings_fixture.h"

#include "core/error_handling/user_facing_errors.h"
#include "core/services/notices/app_notification_coordinator.h"
#include "core/services/notices/app_notifications_service.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_lookup.h"

#include <QTemporaryDir>

namespace velmo {
namespace {

using Coordinator = AppNotificationCoordinator;

// The notice flags in a real preferences file.
class AppNotificationsServiceTest : public ::testing::Test {
protected:
    Coordinator::StoreSource source()
    {
        // The cast shares ownership with the fixture's store, so writes made through either one
        // are seen by both.
        return [this] { return std::static_pointer_cast<PreferencesStore>(store); };
    }

    QTemporaryDir folder;
    // folder is declared before store, so its path exists when the file is opened.
    std::shared_ptr<test::FailingWritesStore> store = std::make_shared<test::FailingWritesStore>(
        JsonFilePreferencesStore::open(folder.filePath("preferences.json")));
    std::unique_ptr<AppLocalizations> l10n = lookupAppLocalizations(u"en");
};

TEST_F(AppNotificationsServiceTest, EachFlagGivesItsNoticeInListOrderUntilItIsCleared)
{
    const AppNotificationsService service(source());
    // A fresh file holds no flags, so there are no notices.
    EXPECT_TRUE(service.loadPending(*l10n).empty());

    store->setBool(Coordinator::emailVerifiedPendingKey, true);
    Coordinator::persistLeakDetected(source());
    store->setBool(Coordinator::vpnConnectFailedPendingKey, true);
    store->setString(Coordinator::vpnConnectFailedBodyKey, "Network error: host unreachable");

    // Notices come in a fixed order: connect failure, then leak, then email verified. The email
    // flag was set first, so the order does not follow when flags were set.
    const auto notices = service.loadPending(*l10n);
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(service.pendingCount(*l10n), 3);
    EXPECT_EQ(notices[0].kind, AppNotificationKind::vpnConnectionFailed);
    EXPECT_EQ(notices[0].title, "VPN connection failed");
    // The stored network text is not shown. The body is the localized connection-failed message.
    EXPECT_EQ(notices[0].body, l10n->errConnectionFailed());
    EXPECT_EQ(notices[0].color, QColor(0xE5, 0x39, 0x35));
    EXPECT_EQ(notices[1].kind, AppNotificationKind::leakDetected);
    EXPECT_EQ(notices[1].title, "Leak detected");
    EXPECT_EQ(notices[1].body, "Warning: Leaks detected. Your real IP or DNS may be exposed.");
    EXPECT_EQ(notices[2].kind, AppNotificationKind::emailVerified);
    EXPECT_EQ(notices[2].title, "Email verified");
    EXPECT_EQ(notices[2].color, QColor(0x22, 0xC5, 0x5E));

    // The connect failure goes with its body; the others stay.
    Coordinator::clearVpnConnectFailed(source());
    // Clearing removes both keys rather than writing false.
    EXPECT_FALSE(store->contains(Coordinator::vpnConnectFailedPendingKey));
    EXPECT_FALSE(store->contains(Coordinator::vpnConnectFailedBodyKey));
    Coordinator::clearEmailVerified(source());
    const auto left = service.loadPending(*l10n);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].kind, AppNotificationKind::leakDetected);
    Coordinator::clearLeakDetected(source());
    EXPECT_EQ(service.pendingCount(*l10n), 0);
}

TEST_F(AppNotificationsServiceTest, AConnectFailureWithoutABodyReadsAsTheGenericFailure)
{
    store->setBool(Coordinator::vpnConnectFailedPendingKey, true);
    const auto notices = AppNotificationsService(source()).loadPending(*l10n);
    ASSERT_EQ(notices.size(), 1u);
    // With no stored body, the text matches UserFacingErrors::vpn given no error and no code.
    EXPECT_EQ(notices[0].body, UserFacingErrors::vpn(*l10n, nullptr, std::nullopt));
    EXPECT_FALSE(notices[0].body.isEmpty());
}

TEST_F(AppNotificationsServiceTest, AStoreThatCannotBeReadOrWrittenShowsNothingAndNeverThrows)
{
    // A flag of another kind is no flag.
    store->setString(Coordinator::leakDetectedPendingKey, "yes");
    EXPECT_EQ(AppNotificationsService(source()).pendingCount(*l10n), 0);

    // A source that throws stands for a store that cannot be opened. Reads give nothing and writes
    // swallow the error.
    const Coordinator::StoreSource unreadable = []() -> std::shared_ptr<PreferencesStore> {
        throw PreferencesStoreError(QStringLiteral("locked"));
    };
    EXPECT_EQ(AppNotificationsService(unreadable).pendingCount(*l10n), 0);
    EXPECT_FALSE(Coordinator::readVpnConnectFailed(unreadable).pending);
    EXPECT_NO_THROW(Coordinator::persistLeakDetected(unreadable));
    EXPECT_NO_THROW(Coordinator::clearLeakDetected(unreadable));

    // A failed write loses the leak silently.
    store->remove(Coordinator::leakDetectedPendingKey);
    // One failing write means the persist is lost without a throw, and the flag then reads as
    // absent.
    store->failingWrites = 1;
    EXPECT_NO_THROW(Coordinator::persistLeakDetected(source()));
    EXPECT_FALSE(Coordinator::readLeakDetectedPending(source()));
}

} // namespace
} // namespace velmo
