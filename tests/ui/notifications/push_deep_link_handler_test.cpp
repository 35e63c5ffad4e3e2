#include "ui/notifications/promotional_push_handler.h"
#include "ui/notifications/promotional_push_link_listener.h"
#include "ui/notifications/push_deep_link_handler.h"

#include "../screens/support/support_inbox_fixture.h"
#include "ui/navigation/live_widget.h"
#include "ui/root/repaint_frames.h"
#include "ui/screens/support/support_push_navigation.h"

#include "core/services/push/promotional_push_payload.h"
#include "core/state/frame_scheduler.h"

namespace velmo::test {
namespace {

// The links of pushes and promotions over a root navigator whose "settings", "notifications"
// and "logs" routes are plain pages, with an account signed in so that tickets open.
class PushLinksTest : public SupportInboxFixture {
protected:
    PushLinksTest()
    {
        for (const char* route : {"settings", "notifications", "logs"})
            navigator->setNamedRoute(QString::fromLatin1(route), [] { return new QWidget; });
        SupportPushNavigation::useForTests(
            {&service(), &authState, &bus, localization.get(),
             [this] { return SupportTicketRequests::through(client); }});
        // Clears any tap left pending by an earlier test before this one queues its own.
        PromotionalPushHandler::resetForTests();
        signInAccount();
        runTask(service().initialize());
        // Ticket 42 is the one every support link in the tests points at.
        support.addTicket(makeTicket(QStringLiteral("42"), QStringLiteral("Drops")));
    }

    ~PushLinksTest() override
    {
        PromotionalPushHandler::resetForTests();
        SupportPushNavigation::resetForTests();
    }

    // The stack's route names above the home, and the ticket each ticket page shows.
    QStringList pagesAboveHome() const
    {
        QStringList pages;
        for (int i = 1; i < navigator->count(); ++i) {
            QWidget* page = navigator->widget(i);
            auto* ticket = dynamic_cast<SupportTicketDetailScreen*>(page);
            pages << (ticket ? QStringLiteral("ticket:") + ticket->ticketId()
                             : navigator->routeNames().at(i));
        }
        return pages;
    }

    // Builds a tap payload with a fixed body. Tests vary only the title and the link, and an empty
    // title is one of the refused payloads.
    static QString tapPayload(const char* title, const char* link)
    {
        PromotionalPushPayload payload;
        payload.title = QString::fromLatin1(title);
        payload.body = QStringLiteral("Half price");
        payload.deepLink = QString::fromLatin1(link);
        return payload.toPayloadText();
    }

    // std::get throws if a "target" parameter holds anything other than a QString.
    std::vector<QString> deepLinkTargets() const
    {
        std::vector<QString> targets;
        for (const auto& event : analytics->events)
            if (event.name == "deep_link_open")
                targets.push_back(std::get<QString>(event.parameters.at("target")));
        return targets;
    }
};

// Each row starts from home with "logs" pushed on top. A link that opens a page pushes it after
// "logs". A link that is not ours empties the stack back to home, giving {}. A blank link changes
// nothing, leaving {"logs"}. Scheme and case are ignored, and a leading slash or surrounding
// spaces are dropped.
TEST_P(PushLinksTest, OurLinksOpenTheirPageAndAnyOtherLeadsHome)
{
    const struct {
        const char* link;
        QStringList pages;
    } rows[] = {
        {"velmo://SETTINGS", {"logs", "settings"}},
        {"/settings", {"logs", "settings"}},
        {" settings ", {"logs", "settings"}},
        {"velmo://notifications", {"logs", "notifications"}},
        {"velmo://support_ticket/42", {"logs", "ticket:42"}},
        {"support_ticket/42", {"logs", "ticket:42"}},
        {"velmo://support_tickets?ticket_id=42", {"logs", "ticket:42"}},
        {"velmo://offers", {}},
        {"https://host/support_ticket/5", {}},
        {"https://host/settings", {}},
        {"mailto:settings", {}},
        {"velmo://[settings", {}},
        {"   ", {"logs"}},
    };
    for (const auto& row : rows) {
        // pop returns false once only the home page is left.
        while (navigator->pop()) {
        }
        navigator->pushNamed(QStringLiteral("logs"));

        PushDeepLinkHandler::handleFromPushData({{"deep_link", QString::fromLatin1(row.link)}});
        // Navigation may finish on a later event-loop turn, so the check waits. On failure the
        // message prints the stack that was actually reached.
        EXPECT_TRUE(waitUntil([this, &row] { return pagesAboveHome() == row.pages; }))
            << row.link << ": " << pagesAboveHome().join(',').toStdString();
        EXPECT_TRUE(settled());
    }
    // One target is recorded for each of the first eight rows. The rest are not ours, or blank,
    // and record nothing. The scheme form of a ticket link records "support_ticket", while the
    // bare "support_ticket/42" is recorded as written.
    EXPECT_EQ(
        deepLinkTargets(),
        (std::vector<QString>{"settings", "settings", "settings", "notifications", "support_ticket",
                              "support_ticket/42", "support_tickets", "offers"}));
}

TEST_P(PushLinksTest, ACampaignIsRecordedWithTheLinkItCarries)
{
    // The campaign id " 17 " is trimmed, and the link opens notifications.
    PushDeepLinkHandler::handleFromPushData(
        {{"campaign_id", " 17 "}, {"deep_link", "velmo://notifications"}});
    // A numeric campaign id is recorded as the text "18", and a correlation id is added only when
    // the push carries one. There is no link, so the stack does not change.
    PushDeepLinkHandler::handleFromPushData({{"campaign_id", 18}, {"correlation_id", "c-1"}});
    // Checked without waiting: here both pushes have already acted by the time handleFromPushData
    // returns.
    EXPECT_EQ(pagesAboveHome(), QStringList{"notifications"});

    std::vector<AnalyticsParameters> opens;
    for (const auto& event : analytics->events)
        if (event.name == "promotional_push_open")
            opens.push_back(event.parameters);
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens.at(0), (AnalyticsParameters{{"campaign_id", QStringLiteral("17")}}));
    EXPECT_EQ(opens.at(1), (AnalyticsParameters{{"campaign_id", QStringLiteral("18")},
                                                {"correlation_id", QStringLiteral("c-1")}}));
}

TEST_P(PushLinksTest, ATapBeforeTheFirstFrameOpensItsLinkAfterIt)
{
    // No root yet.
    LiveWidget<RootNavigator>::set(nullptr);
    const QString settingsTap = tapPayload("Sale", "velmo://settings");
    PromotionalPushHandler::handleNotificationTap(tapPayload("Older", "velmo://notifications"));
    // Only the latest tap is kept: the settings tap replaces the older notifications one.
    PromotionalPushHandler::handleNotificationTap(settingsTap);
    // Flushing while there is still no root leaves the tap pending.
    PromotionalPushHandler::flushPendingNavigation();
    EXPECT_EQ(PromotionalPushHandler::pendingTap(), settingsTap);

    // The root as the shell builds it: its first frame opens with it.
    auto* frames = new RepaintFrames(window, FrameScheduler::instance());
    frames->makeCurrent();
    frames->beginFrame();
    navigator->makeCurrent();
    window.layout()->addWidget(new PromotionalPushLinkListener(new QWidget));
    EXPECT_TRUE(pagesAboveHome().isEmpty()) << "not before the frame";
    // Painting the window runs the frame. The pending tap then opens settings and is cleared.
    window.update();
    ASSERT_TRUE(waitUntil([this] { return pagesAboveHome() == QStringList{"settings"}; }));
    EXPECT_EQ(PromotionalPushHandler::pendingTap(), std::nullopt);

    // Once the root is up, a tap opens at once.
    PromotionalPushHandler::handleNotificationTap(tapPayload("Sale", "velmo://notifications"));
    EXPECT_EQ(pagesAboveHome(), (QStringList{"settings", "notifications"}));
}

// A tap payload needs a non-empty title and the promotional shape. The refused payloads here are:
// an empty title, another type, a JSON array, a bare link, a null string and no payload at all.
TEST_P(PushLinksTest, ATapThatIsNotAWholePromotionOpensNothing)
{
    const QString notPromotions[] = {
        tapPayload("", "velmo://settings"),
        QStringLiteral(R"({"type":"news","title":"Sale","body":"Half","deep_link":"settings"})"),
        QStringLiteral(R"(["promotional"])"),
        QStringLiteral("velmo://settings"),
        QString(),
    };
    for (const QString& payload : notPromotions)
        PromotionalPushHandler::handleNotificationTap(payload);
    PromotionalPushHandler::handleNotificationTap(std::nullopt);
    // Drains queued events so that any navigation the taps scheduled would have happened before
    // the checks.
    drainEvents();
    EXPECT_TRUE(pagesAboveHome().isEmpty());
    EXPECT_TRUE(deepLinkTargets().empty());
}

// Runs in English only; the links do not depend on the language.
INSTANTIATE_TEST_SUITE_P(English, PushLinksTest, ::testing::Values("en"),
                         [](const auto& row) { return std::string(row.param); });

} // namespace
} // namespace velmo::test
