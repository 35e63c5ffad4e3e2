#include "support_inbox_fixture.h"

#include "support/event_loop_waits.h"
#include "support/run_task.h"
#include "support/support_service_stand_in.h"
#include "support/widget_fixture.h"
#include "ui/navigation/named_page_route.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/snack_host.h"
#include "ui/screens/support/support_review_sheet.h"
#include "ui/screens/support/support_text_area.h"
#include "ui/screens/support/support_ticket_detail_screen.h"
#include "ui/screens/support/support_ticket_message_bubble.h"
#include "ui/screens/support/support_ticket_status_badge.h"
#include "ui/settings_kit/premium_settings_scaffold.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/settings_kit/settings_notes.h"

#include "core/error_handling/user_facing_errors.h"
#include "core/services/support/support_tickets_api_service.h"
#include "l10n/app_localizations.h"

#include <QAbstractButton>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using Ticket = SupportServiceStandIn::Ticket;
using namespace std::chrono_literals;

// A fixed UTC instant at the given time, so the clock and the summary's timestamps compare
// exactly.
QDateTime at(int hour, int minute)
{
    return QDateTime(QDate(2026, 3, 14), QTime(hour, minute), Qt::UTC);
}

// The ticket screen over the support stand-in, in English or Arabic, pushed over a page as
// the inbox pushes it.
class SupportTicketDetailScreenTest : public SupportInboxFixture {
protected:
    // Arabic is the only right-to-left language these tests use.
    bool rightToLeft() const { return QString::fromLatin1(GetParam()) == QLatin1String("ar"); }

    // staffLast decides who wrote the ticket's last message. When staff wrote last, the in-thread
    // close button shows.
    Ticket& addTicket(const QString& number, bool staffLast)
    {
        return support.addTicket(
            makeTicket(number, QStringLiteral("Cannot connect in Oslo"), staffLast));
    }

    // Opens the screen as the inbox does and waits for its load to end.
    SupportTicketDetailScreen* open(const QString& number)
    {
        // Passing the fixture's clock lets a test choose the time the screen sees when it closes a
        // ticket.
        left = launch(SupportTicketDetailScreen::open(
            number, *localization, SupportTicketRequests::through(client), {&clock}));
        auto* screen = dynamic_cast<SupportTicketDetailScreen*>(navigator->currentWidget());
        EXPECT_NE(screen, nullptr);
        if (screen) {
            // If loading never ends, the expectation fails but the screen is still returned so the
            // caller's own asserts can report.
            EXPECT_TRUE(waitUntil([screen] { return !screen->loading(); }));
        }
        // The thread lays out before it is looked at.
        drainEvents();
        return screen;
    }

    // Clears the field, then types real keystrokes, so the screen's text handling enables or
    // disables send as it would for a user.
    void type(SupportTicketDetailScreen* screen, const QString& text)
    {
        screen->replyField()->input()->setFocus();
        screen->replyField()->input()->clear();
        QTest::keyClicks(screen->replyField()->input(), text);
    }

    // The bubble's left edge in the thread's frame.
    static int bubbleLeft(SupportTicketMessageBubble* bubble)
    {
        // Maps the inner bubble's origin into its row, so two bubbles can be compared by which
        // side they sit on.
        return bubble->bubble()->mapTo(bubble, QPoint(0, 0)).x();
    }

    // Completes when the screen is left: with the ticket's summary, or nullopt if it was left
    // before loading.
    Completer<std::optional<SupportTicketSummary>> left;
};

// Two bubbles load, the user's first and then staff's. A blank reply keeps send disabled, a padded
// reply goes out trimmed, and the composer is then empty again.
TEST_P(SupportTicketDetailScreenTest, RepliesGoOutTrimmedFromABusyFreeComposer)
{
    addTicket(QStringLiteral("AB-12.3"), true);
    SupportTicketDetailScreen* screen = open(QStringLiteral("AB-12.3"));
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->bubbles().size(), 2u);
    EXPECT_EQ(screen->statusBadge()->style().label, l10n().supportStatusAwaitingResponse());
    EXPECT_TRUE(screen->closeInThread()->isVisible()) << "staff wrote last";
    EXPECT_TRUE(screen->closeAction()->isVisible());

    // Staff on the start side, the user on the end side, each within 82 % of the row.
    SupportTicketMessageBubble* mine = screen->bubbles().at(0);
    SupportTicketMessageBubble* staff = screen->bubbles().at(1);
    EXPECT_EQ(staff->config().authorLabel, l10n().supportStaffReply());
    EXPECT_EQ(mine->config().authorLabel, l10n().supportYou());
    // In Arabic the staff bubble sits right of the user's; in English it sits left.
    EXPECT_EQ(rightToLeft(), bubbleLeft(staff) > bubbleLeft(mine));
    for (auto* bubble : screen->bubbles())
        EXPECT_LE(bubble->bubble()->width(), bubble->width() * 0.82 + 1);

    EXPECT_FALSE(screen->sendButton()->isEnabled());
    type(screen, QStringLiteral("   "));
    EXPECT_FALSE(screen->sendButton()->isEnabled()) << "a blank reply";
    type(screen, QStringLiteral("  Here are my logs.  "));
    ASSERT_TRUE(screen->sendButton()->isEnabled());
    click(screen->sendButton());

    ASSERT_TRUE(waitUntil([screen] { return screen->bubbles().size() == 3; }));
    // Exactly one reply is posted, and its body carries the trimmed text.
    const auto sent = standIn.requestsTo("POST", SupportServiceStandIn::path("/AB-12.3/reply"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0).json(), nlohmann::json({{"message", "Here are my logs."}}));
    EXPECT_TRUE(screen->replyField()->text().isEmpty());
    EXPECT_FALSE(screen->sendButton()->isEnabled());
    // Once the user has written last, the in-thread close button hides.
    EXPECT_FALSE(screen->closeInThread()->isVisible()) << "the user wrote last";
    EXPECT_EQ(screen->bubbles().at(2)->config().message.body, "Here are my logs.");
}

// A 502 HTML page answers the reply. The snack shows mapped text, the typed text stays for another
// try, send stays enabled, and no bubble is added.
TEST_P(SupportTicketDetailScreenTest, AFailedReplyKeepsItsTextAndIsSentOnce)
{
    addTicket(QStringLiteral("T-1"), false);
    standIn.route("POST", SupportServiceStandIn::path("/{number}/reply"),
                  SupportServiceStandIn::htmlPage(502));
    SupportTicketDetailScreen* screen = open(QStringLiteral("T-1"));
    ASSERT_NE(screen, nullptr);
    type(screen, QStringLiteral("Still broken"));
    click(screen->sendButton());

    ASSERT_TRUE(waitUntil([screen] { return !screen->sending(); }));
    // The mapped text of the refusal, never the client's own words.
    const QString mapped = UserFacingErrors::support(
        l10n(), std::nullopt, l10n().supportReplyFailed(), "Support request failed (HTTP 502)");
    EXPECT_EQ(snacks->currentMessage(), mapped);
    EXPECT_FALSE(mapped.contains("502"));
    EXPECT_EQ(screen->replyField()->text(), "Still broken");
    EXPECT_TRUE(screen->sendButton()->isEnabled());
    EXPECT_EQ(standIn.hits("POST", SupportServiceStandIn::path("/T-1/reply")), 1);
    EXPECT_EQ(screen->bubbles().size(), 1u);
}

TEST_P(SupportTicketDetailScreenTest, ClosingAfterConfirmationHandsBackAClosedSummary)
{
    addTicket(QStringLiteral("T-2"), true);
    support.shapes.closeGivesTime = false;
    support.shapes.ticketWrapped = false;
    clock.set(at(11, 45));
    SupportTicketDetailScreen* screen = open(QStringLiteral("T-2"));
    ASSERT_NE(screen, nullptr);

    // Cancelling the confirmation sends no close request.
    click(screen->closeAction());
    ASSERT_TRUE(overlays->isOpen("support_close_ticket"));
    click(overlayButton("cancel"));
    EXPECT_FALSE(overlays->isOpen("support_close_ticket"));
    EXPECT_EQ(standIn.hits("POST", SupportServiceStandIn::path("/T-2/close")), 0);

    // The close button in the thread opens the same confirmation.
    click(screen->closeInThread());
    ASSERT_NE(overlayButton("close"), nullptr);
    click(overlayButton("close"));
    ASSERT_TRUE(waitUntil([screen] { return screen->ticket() && screen->ticket()->isClosed; }));
    EXPECT_EQ(standIn.hits("POST", SupportServiceStandIn::path("/T-2/close")), 1);
    EXPECT_FALSE(screen->closeAction()->isVisible());
    EXPECT_FALSE(screen->replyField()->isVisible());
    EXPECT_EQ(screen->statusBadge()->style().label, l10n().supportStatusClosed());
    // The banner shows the close date in the localization's language, short format, taken from the
    // local date of that instant.
    const QString today = QLocale(l10n().languageCode())
                              .toString(at(11, 45).toLocalTime().date(), QLocale::ShortFormat);
    EXPECT_EQ(screen->closedBanner()->config().message, l10n().supportTicketClosedAt(today));
    EXPECT_EQ(screen->bubbles().size(), 2u);

    // Going back completes `left` with the closed summary.
    click(screen->scaffold()->backButton());
    ASSERT_TRUE(left.isCompleted());
    const auto summary = left.get();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->status, "closed");
    EXPECT_EQ(summary->closedAt, at(11, 45));
    EXPECT_EQ(summary->updatedAt, at(11, 45));
    EXPECT_NE(navigator->currentWidget(), screen);
}

// The prompt's range of 0 to 10 gives 11 stars, all filled at the default score of 10. Tapping
// star 7 sets the score to 7 and unfills the stars above it, and the comment is sent trimmed.
TEST_P(SupportTicketDetailScreenTest, TheReviewSheetComesOnceWithTheServiceRange)
{
    Ticket& ticket = addTicket(QStringLiteral("T-3"), false);
    ticket.closed = true;
    ticket.status = QStringLiteral("closed");
    ticket.closedAt = at(10, 0);
    ticket.reviewPrompt = {{"eligible", true}, {"score_min", 0}, {"score_max", 10}};
    SupportTicketDetailScreen* screen = open(QStringLiteral("T-3"));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([this] { return overlays->isOpen("support_ticket_review"); }));
    auto* sheet = dynamic_cast<SupportReviewSheet*>(overlays->topContent());
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->stars().size(), 11u);
    for (auto* star : sheet->stars()) {
        EXPECT_TRUE(star->filled());
        EXPECT_EQ(star->toolTip(), l10n().supportReviewStar(star->score(), 10));
    }
    EXPECT_EQ(sheet->score(), 10);
    click(sheet->stars().at(7));
    EXPECT_EQ(sheet->score(), 7);
    EXPECT_FALSE(sheet->stars().at(8)->filled());
    QTest::keyClicks(sheet->comment()->input(), QStringLiteral(" Quick help "));
    click(sheet->submitButton());

    ASSERT_TRUE(waitUntil([this] { return !overlays->isOpen("support_ticket_review"); }));
    EXPECT_EQ(support.ticket("T-3")->review,
              nlohmann::json({{"score", 7}, {"comment", "Quick help"}}));
    ASSERT_TRUE(waitUntil([this] { return snacks->currentMessage().has_value(); }));
    EXPECT_EQ(snacks->currentMessage(), l10n().supportReviewThanks());
    EXPECT_TRUE(screen->ticket()->reviewPrompt.submitted);
}

// promptWhenClosed only takes effect after closing, so the open ticket shows no sheet. The range
// of 1 to 20 gives 5 stars instead, and Escape dismisses the sheet without posting a review.
TEST_P(SupportTicketDetailScreenTest, ADismissedSheetStaysAwayAndAWideRangeFallsBackToFive)
{
    Ticket& ticket = addTicket(QStringLiteral("T-4"), false);
    ticket.promptWhenClosed = {{"eligible", true}, {"score_min", 1}, {"score_max", 20}};
    SupportTicketDetailScreen* screen = open(QStringLiteral("T-4"));
    ASSERT_NE(screen, nullptr);
    drainEvents();
    EXPECT_FALSE(overlays->isOpen("support_ticket_review")) << "an open ticket is not rated";

    click(screen->closeAction());
    click(overlayButton("close"));
    ASSERT_TRUE(waitUntil([this] { return overlays->isOpen("support_ticket_review"); }));
    auto* sheet = dynamic_cast<SupportReviewSheet*>(overlays->topContent());
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->stars().size(), 5u);
    EXPECT_EQ(sheet->stars().front()->toolTip(), l10n().supportReviewStar(1, 5));
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_FALSE(overlays->isOpen("support_ticket_review"));

    // Nothing on this screen brings it back.
    drainEvents();
    EXPECT_FALSE(overlays->isOpen("support_ticket_review"));
    EXPECT_EQ(standIn.hits("POST", SupportServiceStandIn::path("/T-4/review")), 0);
}

// T-5's answer is held until the gate opens, so back is pressed while the screen is still loading
// and `left` gives nullopt. T-404 then gets a 404 refusal, shown as the not-found text with the
// close action hidden.
TEST_P(SupportTicketDetailScreenTest, BackBeforeTheLoadGivesNothingAndAFailedLoadShowsItsText)
{
    addTicket(QStringLiteral("T-5"), false);
    Completer<void> gate;
    // T-5 answers once the test opens the gate; any other number is unknown.
    standIn.route(
        "GET", SupportServiceStandIn::path("/{number}"), [gate](const RecordedRequest& request) {
            if (request.pathParameters.at("number") != "T-5")
                return SupportServiceStandIn::refusal(404, "ticket_not_found", "Ticket not found.");
            // The held answer is sent only once the gate completes.
            StandInAnswer held = StandInAnswer::json(200, {});
            held.heldUntil(gate);
            return held;
        });
    // This open goes through a service built here and passes no clock.
    auto service = std::make_shared<SupportTicketsApiService>(
        RoridadAvuClient(tokens, std::make_shared<HttpClient>()));
    left = launch(SupportTicketDetailScreen::open(QStringLiteral("T-5"), *localization,
                                                  SupportTicketRequests::through(service)));
    auto* waiting = dynamic_cast<SupportTicketDetailScreen*>(navigator->currentWidget());
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(waiting->loading());
    click(waiting->scaffold()->backButton());
    ASSERT_TRUE(left.isCompleted());
    EXPECT_EQ(left.get(), std::nullopt);
    // The gate opens only after back, so the held answer reaches a screen that has already been
    // left.
    gate.complete();

    SupportTicketDetailScreen* missing = open(QStringLiteral("T-404"));
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->errorText(), l10n().errSupportTicketNotFound());
    EXPECT_TRUE(missing->errorBanner()->isVisible());
    EXPECT_FALSE(missing->closeAction()->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Languages, SupportTicketDetailScreenTest, ::testing::Values("en", "ar"),
                         [](const auto& row) { return std::string(row.param); });

} // namespace
} // namespace velmo::test
