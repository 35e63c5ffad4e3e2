/*
 * Tests how PushNotificationService handles a background push message. By the message type, and by
 * whether it is data-only, the service decides whether to show a local notification, post a
 * server-list refresh, or open the session-expiry window kept by AccountAlertDedupe. The fixture
 * points the shared PreferencesStore at a JSON file in a temporary folder. It subscribes to
 * refresh events on its own bus, and it builds the service with a fake clock and a show step that
 * only records what it was asked to show. dispatch runs the handler's task to completion, so
 * checks made right after it see every effect.
 */
#include "ui/notifications/push_notification_service.h"

#include "support/capture.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

#include "core/events/app_event_bus.h"
#include "core/events/app_events.h"
#include "core/services/auth/account_alert_dedupe.h"
#include "core/services/push/promotional_push_payload.h"
#include "platform/json_file_preferences_store.h"

#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

// The preferences key that holds the start of the expiry window, in milliseconds of the clock, so
// other processes can see it.
const QString kCascadeKey = QString::fromLatin1(AccountAlertDedupe::accessLossCascadeKey);

// A message with data and no notification part.
PushMessage dataOnly(QVariantMap data)
{
    return {std::move(data), std::nullopt};
}

// The default title and body are non-blank, so a row with a part differs from a data-only row only
// in having the part.
PushMessage withNotificationPart(QVariantMap data, QString title = QStringLiteral("Part title"),
                                 QString body = QStringLiteral("Part body"))
{
    return {std::move(data), PushMessage::Notification{std::move(title), std::move(body)}};
}

class PushDispatchTest : public ::testing::Test {
protected:
    PushDispatchTest()
    {
        // The store is shared process-wide, so it is set before the service runs and cleared in
        // the destructor.
        PreferencesStore::setShared(preferences);
        // The dedupe window lives in static state, so each test starts with it closed.
        AccountAlertDedupe::resetCascadeForTests();
        bus.subscribeToTypeCallback<ServerListRefreshRequestEvent>(
            [this](const ServerListRefreshRequestEvent& event) {
                refreshes.push_back({event.source(), event.forceRefresh(), event.metadata()});
            });
    }

    ~PushDispatchTest() override
    {
        AccountAlertDedupe::resetCascadeForTests();
        PreferencesStore::setShared(nullptr);
    }

    void dispatch(PushMessage message) { runTask(service.handleBackgroundMessage(message)); }

    // What the show step was asked, as "title|body".
    QStringList shownTexts() const
    {
        QStringList texts;
        for (const LocalNotification& notification : shown)
            texts << notification.title + QLatin1Char('|') + notification.body;
        return texts;
    }

    struct Refresh {
        QString source;
        bool forceRefresh;
        QVariantMap metadata;
    };

    // The folder is declared first because the preferences initializer takes its path; members are
    // built in declaration order.
    QTemporaryDir folder;
    std::shared_ptr<PreferencesStore> preferences =
        JsonFilePreferencesStore::open(folder.filePath(QStringLiteral("preferences.json")));
    // A fixed UTC start makes clock.nowMs, and with it the persisted window time, the same on
    // every run.
    FakeClock clock{QDateTime(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC)};
    AppEventBus bus;
    std::vector<LocalNotification> shown;
    std::vector<Refresh> refreshes;
    // Declared last, so the bus, the clock and the shown list it refers to already exist.
    PushNotificationService service{{&bus,
                                     &clock,
                                     [this](LocalNotification notification) -> QCoro::Task<void> {
                                         shown.push_back(std::move(notification));
                                         co_return;
                                     },
                                     {}}};
};

// When a message carries a notification part, the service shows nothing of its own. A data-only
// message shows its trimmed data title and body, except a support reply, which shows its trimmed
// subject (or the title when the subject is blank) over its preview. A blank body shows nothing.
// Refresh and cascade follow the type, with or without a part.
TEST_F(PushDispatchTest, ActsByTypeAndByWhetherTheMessageIsDataOnly)
{
    const QVariantMap texts{{"title", " Data title "}, {"body", "Data body"}};
    const auto typed = [&texts](const char* type, QVariantMap more = {}) {
        QVariantMap data = texts;
        data.insert(more);
        if (type)
            data.insert(QStringLiteral("type"), QString::fromLatin1(type));
        return data;
    };
    const struct {
        const char* name;
        PushMessage message;
        QStringList shown;
        bool refresh;
        bool cascade;
    } rows[] = {
        {"promotion", dataOnly(typed("promotional")), {"Data title|Data body"}, false, false},
        {"promotion with a part", withNotificationPart(typed("promotional")), {}, false, false},
        {"servers", dataOnly(typed("servers_updated")), {}, true, false},
        {"servers with a part", withNotificationPart(typed("servers_updated")), {}, true, false},
        {"expiry", dataOnly(typed("vpn_session_expired")), {"Data title|Data body"}, false, true},
        {"expiry with a part", withNotificationPart(typed("vpn_session_expired")), {}, false, true},
        {"reply",
         dataOnly(typed("support_ticket_reply", {{"subject", " Re: drops "}, {"preview", "Hi"}})),
         {"Re: drops|Hi"},
         false,
         false},
        {"reply without a subject",
         dataOnly(typed("support_ticket_reply", {{"subject", "  "}, {"preview", "Hi"}})),
         {"Data title|Hi"},
         false,
         false},
        {"reply with a part",
         withNotificationPart(typed("support_ticket_reply")),
         {},
         false,
         false},
        {"no type", dataOnly(typed(nullptr)), {"Data title|Data body"}, false, false},
        {"other type", dataOnly(typed("news")), {"Data title|Data body"}, false, false},
        {"other type with a part", withNotificationPart(typed("news")), {}, false, false},
        {"blank body", dataOnly(typed("news", {{"body", " "}})), {}, false, false},
    };
    for (const auto& row : rows) {
        shown.clear();
        refreshes.clear();
        // Clears both the in-memory and the persisted window, so each row's cascade check starts
        // closed.
        AccountAlertDedupe::resetCascadeForTests();
        preferences->remove(kCascadeKey);

        dispatch(row.message);
        EXPECT_EQ(shownTexts(), row.shown) << row.name;
        EXPECT_EQ(refreshes.size(), row.refresh ? 1u : 0u) << row.name;
        // An expiry stores the current clock time under the key; every other type leaves the key
        // absent.
        EXPECT_EQ(preferences->getInt(kCascadeKey),
                  row.cascade ? std::optional<qint64>(clock.nowMs()) : std::nullopt)
            << row.name;
    }
}

TEST_F(PushDispatchTest, APromotionCarriesItsTapPayload)
{
    // The campaign id is trimmed to "17". The empty correlation id is left out of the payload
    // altogether.
    dispatch(dataOnly({{"type", "promotional"},
                       {"title", "Sale"},
                       {"body", "Half price"},
                       {"campaign_id", " 17 "},
                       {"deep_link", "velmo://settings"},
                       {"correlation_id", ""}}));
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_TRUE(shown.front().payload);
    PromotionalPushPayload expected;
    expected.title = QStringLiteral("Sale");
    expected.body = QStringLiteral("Half price");
    expected.campaignId = QStringLiteral("17");
    expected.deepLink = QStringLiteral("velmo://settings");
    // The payload round-trips: reading it back gives exactly the fields that were set.
    EXPECT_EQ(PromotionalPushPayload::fromNotificationPayload(*shown.front().payload), expected);
    EXPECT_FALSE(shown.front().payload->contains("correlation_id"));

    // The notification part's texts win over the data's.
    const PushMessage withPart = withNotificationPart(
        {{"type", "promotional"}, {"title", "Data"}, {"body", "Data body"}}, "  ", "Part body");
    const PromotionalPushPayload read = PromotionalPushPayload::fromRemoteMessage(withPart);
    EXPECT_EQ(read.title, "Data");
    EXPECT_EQ(read.body, "Part body");
}

TEST(PromotionalPushPayloadTest, ATapPayloadOverTheBoundIsRefusedUnread)
{
    PromotionalPushPayload payload;
    payload.title = QStringLiteral("Sale");
    payload.deepLink = QStringLiteral("velmo://settings");
    // around is the text length with an empty body. Filling the body with kMaxPayloadLength -
    // around characters brings the text to exactly the bound, and the assertion below confirms it.
    const qsizetype around = payload.toPayloadText().size();
    payload.body = QString(PromotionalPushPayload::kMaxPayloadLength - around, u'x');
    ASSERT_EQ(payload.toPayloadText().size(), PromotionalPushPayload::kMaxPayloadLength);
    EXPECT_EQ(PromotionalPushPayload::fromNotificationPayload(payload.toPayloadText()), payload);

    // One character over the bound and the text is refused unread, giving a default payload.
    payload.body += u'x';
    EXPECT_EQ(PromotionalPushPayload::fromNotificationPayload(payload.toPayloadText()),
              PromotionalPushPayload{});
}

TEST_F(PushDispatchTest, APromotionReachesOnlyUsersWhoTakeThem)
{
    const PushMessage promotion =
        dataOnly({{"type", "promotional"}, {"title", "Sale"}, {"body", "Half price"}});
    const QString key = QStringLiteral("marketing_push_opt_in");

    // Captures log entries, so the test can count the suppression line in the "push" category.
    LogCapture logs;
    // An explicit false opts the user out: nothing is shown and one suppression line is logged.
    preferences->setBool(key, false);
    dispatch(promotion);
    EXPECT_TRUE(shown.empty());
    const auto suppressed = [&logs] {
        return std::count_if(logs.entries().begin(), logs.entries().end(), [](const auto& entry) {
            return entry.message == "Promo push suppressed — marketing opt-out" &&
                   entry.category == "push";
        });
    };
    EXPECT_EQ(suppressed(), 1);

    preferences->setBool(key, true);
    dispatch(promotion);
    // Unreadable as a flag: counts as taken.
    preferences->setString(key, QStringLiteral("no"));
    dispatch(promotion);
    EXPECT_EQ(shownTexts(), (QStringList{"Sale|Half price", "Sale|Half price"}));
    EXPECT_EQ(suppressed(), 1);
}

TEST_F(PushDispatchTest, ASessionExpiryBurstIsHeldBackForNinetySecondsAfterTheLatest)
{
    const PushMessage expiry = dataOnly(
        {{"type", "vpn_session_expired"}, {"title", "Session ended"}, {"body", "Sign in"}});
    // The first expiry is shown at t = 0. The second, at t = 30 s, falls inside the window and is
    // held back.
    dispatch(expiry);
    clock.advance(30s);
    dispatch(expiry);
    EXPECT_EQ(shown.size(), 1u) << "the second is held back";

    // Another process sees the window through the preferences.
    AccountAlertDedupe::resetCascadeForTests();
    // At t = 119.999 s the persisted window still holds this one back.
    clock.advance(89'999ms);
    dispatch(expiry);
    EXPECT_EQ(shown.size(), 1u);

    // 90 s later the window has closed and the expiry is shown again.
    clock.advance(90s);
    dispatch(expiry);
    EXPECT_EQ(shown.size(), 2u);

    clock.advance(90s);
    AccountAlertDedupe::resetCascadeForTests();
    // After another 90 s the persisted window is closed, and reading it also removes the stale
    // key.
    EXPECT_FALSE(AccountAlertDedupe::isPersistedCascadeActive(clock));
    EXPECT_FALSE(preferences->contains(kCascadeKey)) << "a closed window is dropped";
}

// While the window a push opened stays open, the tunnel's own expiry alerts hold back too,
// except those of the expiry timers.
TEST_F(PushDispatchTest, AnOpenWindowHoldsBackTheTunnelsExpiryAlertsButTheTimers)
{
    // Before any push, a manual expiry alert is shown.
    EXPECT_TRUE(AccountAlertDedupe::shouldShowTunnelSessionExpired("manual", clock));
    dispatch(dataOnly(
        {{"type", "vpn_session_expired"}, {"title", "Session ended"}, {"body", "Sign in"}}));
    EXPECT_FALSE(AccountAlertDedupe::shouldShowTunnelSessionExpired("manual", clock));
    // The timer sources pass even while the window is open.
    EXPECT_TRUE(AccountAlertDedupe::shouldShowTunnelSessionExpired("timer", clock));
    EXPECT_TRUE(AccountAlertDedupe::shouldShowTunnelSessionExpired("schedule_past_due", clock));
    // 91 s is past the 90-second window, so manual alerts are shown again.
    clock.advance(91s);
    EXPECT_TRUE(AccountAlertDedupe::shouldShowTunnelSessionExpired("manual", clock));
}

// The revision is passed on as text: the number 42 becomes "42", text is kept, and a missing or
// null revision leaves the metadata empty. Every refresh comes from "fcm_background" and is not
// forced.
TEST_F(PushDispatchTest, AServerListRefreshCarriesTheRevisionAsText)
{
    const struct {
        const char* name;
        QVariantMap data;
        QVariantMap metadata;
    } rows[] = {
        {"number",
         {{"type", "servers_updated"}, {"servers_revision", 42}},
         {{"servers_revision", "42"}}},
        {"text",
         {{"type", "servers_updated"}, {"servers_revision", "r-9"}},
         {{"servers_revision", "r-9"}}},
        {"none", {{"type", "servers_updated"}}, {}},
        {"null",
         {{"type", "servers_updated"}, {"servers_revision", QVariant::fromValue(nullptr)}},
         {}},
    };
    for (const auto& row : rows) {
        refreshes.clear();
        // Sent with a notification part, which still triggers the refresh.
        dispatch(withNotificationPart(row.data));
        ASSERT_EQ(refreshes.size(), 1u) << row.name;
        EXPECT_EQ(refreshes.front().source, "fcm_background");
        EXPECT_FALSE(refreshes.front().forceRefresh);
        EXPECT_EQ(refreshes.front().metadata, row.metadata) << row.name;
    }
}

} // namespace
} // namespace velmo::test
