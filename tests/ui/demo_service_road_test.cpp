/*
 * Drives the app's support inbox, referrals, payout and promotion flows end to end against an
 * in-process demo service, by clicking and typing into the real widgets. The fixture's constructor
 * points the API base at the demo. It registers named routes that build each screen over a new API
 * service, and installs overlay and snack hosts so sheets, dialogs and messages can be found.
 * SetUp signs in to the demo account before each test. Helpers reopen a page from home and poll
 * the event loop until it reports loaded, so checks read what the demo returned. Each test acts on
 * a page, then opens it again to confirm the demo kept the change.
 */
#include "demo_service.h"
#include "support/event_loop_waits.h"
#include "support/recording_share_service.h"
#include "support/recording_url_launcher.h"
#include "support/run_task.h"
#include "support/widget_fixture.h"
#include "ui/navigation/named_page_route.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/snack_host.h"
#include "ui/promos/in_app_promo_campaign_dialog.h"
#include "ui/screens/auth/auth_text_field.h"
#include "ui/screens/referrals/payout_parts.h"
#include "ui/screens/referrals/payout_requests_screen.h"
#include "ui/screens/referrals/referrals_settings_screen.h"
#include "ui/screens/support/support_review_sheet.h"
#include "ui/screens/support/support_text_area.h"
#include "ui/screens/support/support_ticket_create_sheet.h"
#include "ui/screens/support/support_ticket_message_bubble.h"
#include "ui/screens/support/support_ticket_status_badge.h"
#include "ui/screens/support/support_tickets_screen.h"
#include "ui/screens/vpn_profiles/vpn_profile_form_sheets.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/premium_settings_scaffold.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/settings_kit/settings_notes.h"

#include "core/services/account/referrals_api_service.h"
#include "core/services/account/referrals_payout_api_service.h"
#include "core/services/promos/in_app_promo_api_service.h"
#include "core/services/promos/in_app_promo_ui_binder.h"
#include "core/services/support/support_tickets_api_service.h"
#include "l10n/app_localizations.h"
#include "platform/app_lifecycle.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

// The support, referral and payout pages and the promotion over the demo service as the app
// opens them, signed in to the demo account, in English. Each test has a demo of its own, so
// what one keeps is seen only by a later page of the same test.
class DemoServiceRoadTest : public WidgetFixture {
protected:
    DemoServiceRoadTest() : demo(0, nullptr)
    {
        // Set before any page is pushed, because each route factory below creates its service and
        // client only when its page is built.
        ServiceEndpoints::setApiBaseOverride(demo.apiBase());
        // The empty "home" page is the base that openFresh pops back to before pushing a page by
        // name.
        navigator->setHome(namedPageRoute(QStringLiteral("home"), [] { return new QWidget; }));
        // A new API service per push means a reopened page loads from the demo again instead of
        // reusing the previous page's data.
        navigator->setNamedRoute(QString::fromLatin1(SupportTicketsScreen::route), [this] {
            return new SupportTicketsScreen(
                *localization, std::nullopt,
                SupportInboxRequests::through(std::make_shared<SupportTicketsApiService>(
                    RoridadAvuClient(service(), HttpClient::create()))),
                {&authState});
        });
        // The screen gets the fixture's lifecycle and recording share service by pointer, so both
        // must outlive the page; the destructor below sees to that.
        navigator->setNamedRoute(QString::fromLatin1(ReferralsSettingsScreen::routeName), [this] {
            ReferralsScreenParts parts;
            parts.authState = &authState;
            parts.lifecycle = &lifecycle;
            parts.share = &share;
            return new ReferralsSettingsScreen(
                *localization,
                ReferralsRequests::through(std::make_shared<ReferralsApiService>(
                    RoridadAvuClient(service(), HttpClient::create()))),
                parts);
        });
        navigator->setNamedRoute(QString::fromLatin1(PayoutRequestsScreen::route), [this] {
            PayoutRequestsScreenParts parts;
            // A recording launcher, so any link the payout page opens is only recorded.
            parts.launcher = std::make_shared<RecordingUrlLauncher>();
            parts.lifecycle = &lifecycle;
            return new PayoutRequestsScreen(
                *localization,
                PayoutRequests::through(
                    std::make_shared<ReferralsPayoutApiService>(service(), HttpClient::create())),
                parts);
        });
        // Both hosts are made current so the sheets, confirmations, the promotion dialog and snack
        // messages appear where the tests look for them, through overlays->topContent() and
        // snacks->currentMessage().
        overlays = new OverlayHost(&window);
        overlays->makeCurrent();
        snacks = new SnackHost(&window);
        snacks->makeCurrent();
        // Shown so that the mouse clicks sent by QTest reach visible widgets.
        window.show();
    }

    // The pages go before the lifecycle and share dialog they listen to.
    ~DemoServiceRoadTest() override
    {
        delete navigator;
        // Nulled so that no dangling pointer is left for the base fixture's destructor, which runs
        // after this one.
        navigator = nullptr;
    }

    void SetUp() override
    {
        // runTask blocks until the login finishes. The ASSERT ends the test with the service's
        // message on failure, since every page here needs the signed-in account.
        const auto signedIn = runTask(service().loginDashboard(
            QString::fromLatin1(demo::kDemoEmail), QString::fromLatin1(demo::kDemoPassword)));
        ASSERT_TRUE(signedIn.success) << signedIn.message.value_or(QString()).toStdString();
    }

    const AppLocalizations& l10n() const { return localization->l10n(); }

    static void click(QWidget* widget)
    {
        // An ASSERT in a void helper returns only from the helper, so a null widget records a
        // failure and skips the click while the test goes on.
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    static void type(QWidget* input, const QString& text)
    {
        // Focus first so the key clicks reach this input; the text is appended to whatever the
        // field already holds.
        input->setFocus();
        QTest::keyClicks(input, text);
    }

    // The page on top once it is of kind W and `ready` says it has loaded.
    template <typename W>
    W* pageOnTop(const std::function<bool(W*)>& ready)
    {
        W* page = nullptr;
        // Polls until the navigator's current widget is of type W and ready accepts it. On timeout
        // the result is null, so a caller's ASSERT_NE stops the test.
        const bool shown = waitUntil([&] {
            page = dynamic_cast<W*>(navigator->currentWidget());
            return page && ready(page);
        });
        // Lets events queued by the load run before the test reads the page's widgets.
        drainEvents();
        return shown ? page : nullptr;
    }

    // Opened by name, as the settings open it, from the home page.
    template <typename W>
    W* openFresh(const char* route, const std::function<bool(W*)>& ready)
    {
        // Popping to home discards earlier pages, so the pushed page is a new instance that loads
        // again from the demo.
        navigator->popUntil(QStringLiteral("home"));
        navigator->pushNamed(QString::fromLatin1(route));
        return pageOnTop<W>(ready);
    }

    SupportTicketsScreen* openInbox()
    {
        return openFresh<SupportTicketsScreen>(SupportTicketsScreen::route,
                                               [](auto* inbox) { return !inbox->loading(); });
    }

    static SupportTicketListTile* tileOf(SupportTicketsScreen* inbox, const QString& subject)
    {
        // Matches the exact title text: the first tile wins when subjects repeat, and null is
        // returned when none matches.
        for (SupportTicketListTile* tile : inbox->tiles())
            if (tile->title()->text() == subject)
                return tile;
        return nullptr;
    }

    // Opens a ticket of the inbox by a click on its tile, and waits for its thread.
    SupportTicketDetailScreen* openTicket(SupportTicketsScreen* inbox, const QString& subject)
    {
        SupportTicketListTile* tile = tileOf(inbox, subject);
        // EXPECT rather than ASSERT, so the missing subject is reported; the null return lets the
        // caller's ASSERT stop the test.
        EXPECT_NE(tile, nullptr) << subject.toStdString();
        if (!tile)
            return nullptr;
        // A click on the tile pushes the ticket's detail page, which pageOnTop then waits for.
        click(tile);
        return pageOnTop<SupportTicketDetailScreen>(
            [](auto* thread) { return !thread->loading(); });
    }

    static QStringList threadOf(SupportTicketDetailScreen* thread)
    {
        QStringList bodies;
        // Bodies follow the thread's bubble order, so back() is the latest message, which the
        // tests check.
        for (SupportTicketMessageBubble* bubble : thread->bubbles())
            bodies << bubble->config().message.body;
        return bodies;
    }

    ReferralsSettingsScreen* openReferrals()
    {
        return openFresh<ReferralsSettingsScreen>(ReferralsSettingsScreen::routeName,
                                                  [](auto* page) { return !page->isLoading(); });
    }

    static QStringList codesOf(ReferralsSettingsScreen* referrals)
    {
        QStringList codes;
        // Gathers the text of every KitText named "code" anywhere in the page, whichever section
        // holds it.
        for (auto* code : referrals->findChildren<settings_kit::KitText*>(QStringLiteral("code")))
            codes << code->text();
        return codes;
    }

    demo::DemoService demo;
    AppLifecycle lifecycle;
    RecordingShareService share;
    OverlayHost* overlays;
    SnackHost* snacks;
};

TEST_F(DemoServiceRoadTest, TheInboxShowsTheDemoTicketsAndKeepsAReplyAndANewTicket)
{
    SupportTicketsScreen* inbox = openInbox();
    ASSERT_NE(inbox, nullptr);
    // A loaded inbox with no error text means the demo answered.
    EXPECT_EQ(inbox->errorText(), std::nullopt);
    QStringList subjects;
    QStringList statuses;
    for (SupportTicketListTile* tile : inbox->tiles()) {
        subjects << tile->title()->text();
        statuses << tile->badge()->style().label;
    }
    // The demo's five tickets in the order the inbox lists them. Statuses are compared by the same
    // index, against the localized English labels.
    EXPECT_EQ(subjects,
              (QStringList{"Kill switch setting keeps turning itself off",
                           "Connection drops every few minutes", "Cannot reach the Tokyo servers",
                           "Charged twice for my plan", "How do I change my VPN password?"}));
    EXPECT_EQ(statuses,
              (QStringList{l10n().supportStatusOpen(), l10n().supportStatusAwaitingResponse(),
                           l10n().supportStatusProcessing(), l10n().supportStatusResolved(),
                           l10n().supportStatusClosed()}));

    // The thread the staff answered last, and a reply to it.
    const QString waiting = QStringLiteral("Connection drops every few minutes");
    // This ticket holds two messages, and the staff sent the last one.
    SupportTicketDetailScreen* thread = openTicket(inbox, waiting);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(thread->bubbles().size(), 2u);
    EXPECT_TRUE(thread->bubbles().back()->config().message.fromStaff);
    EXPECT_TRUE(threadOf(thread).back().contains(QLatin1String("send us your logs")));
    const QString reply = QStringLiteral("Here are my logs from this morning.");
    type(thread->replyField()->input(), reply);
    click(thread->sendButton());
    // The page appends the sent reply without a reload, so the test waits for sending to end with
    // a third bubble.
    ASSERT_TRUE(waitUntil([&] { return !thread->sending() && thread->bubbles().size() == 3; }));

    // A new ticket opens its thread once sent.
    inbox = openInbox();
    ASSERT_NE(inbox, nullptr);
    // Opens the create sheet in the overlay host under the name "support_ticket_create".
    click(inbox->newTicketButton());
    ASSERT_TRUE(waitUntil([this] { return overlays->isOpen("support_ticket_create"); }));
    auto* sheet = dynamic_cast<SupportTicketCreateSheet*>(overlays->topContent());
    ASSERT_NE(sheet, nullptr);
    const QString subject = QStringLiteral("Split tunnelling for one app");
    type(sheet->subjectField()->input(), subject);
    type(sheet->messageField()->input(), QStringLiteral("Can I keep my browser out of the VPN?"));
    // Submitting shows the new ticket's thread, so the wait also needs ticket() to be set and not
    // only loading to end.
    click(sheet->actions()->primary());
    thread = pageOnTop<SupportTicketDetailScreen>(
        [&](auto* page) { return !page->loading() && page->ticket(); });
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->ticket()->subject, subject);

    // Both are the demo's now: a fresh inbox lists the new ticket first and the reply last in
    // its thread.
    inbox = openInbox();
    ASSERT_NE(inbox, nullptr);
    // Six tiles: the five demo tickets plus the one just created.
    ASSERT_EQ(inbox->tiles().size(), 6u);
    EXPECT_EQ(inbox->tiles().front()->title()->text(), subject);
    // After the customer's reply the badge reads Open, not Awaiting response as on the first load.
    EXPECT_EQ(tileOf(inbox, waiting)->badge()->style().label, l10n().supportStatusOpen());
    thread = openTicket(inbox, waiting);
    ASSERT_NE(thread, nullptr);
    // Three messages: the two from the demo and the reply, which comes last.
    EXPECT_EQ(threadOf(thread).size(), 3);
    EXPECT_EQ(threadOf(thread).back(), reply);
}

TEST_F(DemoServiceRoadTest, AClosedTicketStaysClosedWithItsReview)
{
    // This ticket starts out Open, so it can still be closed.
    const QString subject = QStringLiteral("Kill switch setting keeps turning itself off");
    SupportTicketsScreen* inbox = openInbox();
    ASSERT_NE(inbox, nullptr);
    SupportTicketDetailScreen* thread = openTicket(inbox, subject);
    ASSERT_NE(thread, nullptr);
    EXPECT_FALSE(thread->ticket()->isClosed);
    // The close action opens a confirmation in the overlay host, and its button named "close"
    // confirms it.
    click(thread->closeAction());
    QWidget* confirmation = overlays->topContent();
    ASSERT_NE(confirmation, nullptr);
    click(confirmation->findChild<QAbstractButton*>(QStringLiteral("close")));
    // Confirming the close brings up the review sheet.
    ASSERT_TRUE(waitUntil([this] { return overlays->isOpen("support_ticket_review"); }));
    auto* review = dynamic_cast<SupportReviewSheet*>(overlays->topContent());
    ASSERT_NE(review, nullptr);
    ASSERT_EQ(review->stars().size(), 5u);
    // Index 3 is the fourth of the five stars.
    click(review->stars().at(3));
    type(review->comment()->input(), QStringLiteral("Answered quickly."));
    click(review->submitButton());
    // The snack message is what shows the review was accepted.
    ASSERT_TRUE(waitUntil([this] { return snacks->currentMessage().has_value(); }));
    EXPECT_EQ(snacks->currentMessage(), l10n().supportReviewThanks());

    // A fresh inbox: closed, and its review is not asked for again.
    inbox = openInbox();
    ASSERT_NE(inbox, nullptr);
    ASSERT_NE(tileOf(inbox, subject), nullptr);
    EXPECT_EQ(tileOf(inbox, subject)->badge()->style().label, l10n().supportStatusClosed());
    thread = openTicket(inbox, subject);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(thread->ticket()->isClosed);
    // Because reviewPrompt.submitted is set, the sheet should not reopen; drainEvents lets any
    // queued opening run before the check.
    EXPECT_TRUE(thread->ticket()->reviewPrompt.submitted);
    drainEvents();
    EXPECT_FALSE(overlays->isOpen("support_ticket_review"));
}

TEST_F(DemoServiceRoadTest, ReferralsAndPayoutsShowTheDemoProgrammeAndKeepACodeAndAPayout)
{
    ReferralsSettingsScreen* referrals = openReferrals();
    ASSERT_NE(referrals, nullptr);
    EXPECT_EQ(referrals->loadError(), std::nullopt);
    ASSERT_TRUE(referrals->overview());
    // The demo programme: its own referral code, 7 referrals, payout eligible and 4 recent
    // activity entries.
    EXPECT_EQ(referrals->overview()->code, QString::fromLatin1(demo::DemoService::kReferralCode));
    EXPECT_EQ(referrals->overview()->stats.referredCount, 7);
    EXPECT_TRUE(referrals->overview()->payout.eligible);
    EXPECT_EQ(referrals->overview()->recentActivity.size(), 4);
    EXPECT_TRUE(codesOf(referrals).contains(QString::fromLatin1(demo::DemoService::kReferralCode)));

    type(referrals->codeInput(), QStringLiteral("ROADTRIP"));
    click(referrals->createButton());
    // The new code shows up in the list without reopening the page.
    ASSERT_TRUE(waitUntil([&] { return codesOf(referrals).contains(QLatin1String("ROADTRIP")); }));

    // On to the payouts by the programme's payout banner.
    click(referrals->findChild<QAbstractButton*>(QStringLiteral("referralsPayoutButton")));
    // The payout banner's button pushes the payout page over the referrals page.
    auto* payouts = pageOnTop<PayoutRequestsScreen>([](auto* page) { return !page->loading(); });
    ASSERT_NE(payouts, nullptr);
    EXPECT_EQ(payouts->errorText(), std::nullopt);
    EXPECT_TRUE(payouts->canRequest());
    EXPECT_EQ(payouts->balanceCard()->badge()->config().label, l10n().payoutsEligibleBadge());
    QStringList history;
    for (PayoutHistoryRow* row : payouts->historyRows())
        history << row->badge()->config().label;
    // History labels in the page's listed order: failed, paid, rejected.
    EXPECT_EQ(history, (QStringList{l10n().payoutsStatusFailed(), l10n().payoutsStatusPaid(),
                                    l10n().payoutsStatusRejected()}));
    // The amount field is prefilled with the available balance, 86.50.
    EXPECT_EQ(payouts->amountField()->text(), "86.50");

    // Cleared first because type() appends to the prefilled amount.
    payouts->amountField()->input()->clear();
    type(payouts->amountField()->input(), QStringLiteral("60"));
    type(payouts->notesField()->input(), QStringLiteral("For the holidays"));
    click(payouts->submitButton());
    // The success snack marks the request as sent.
    ASSERT_TRUE(
        waitUntil([&] { return snacks->currentMessage() == l10n().payoutsRequestSuccess(); }));

    // Fresh pages: the code and the request are the demo's, and the request took from the
    // balance both pages show.
    referrals = openReferrals();
    ASSERT_NE(referrals, nullptr);
    EXPECT_TRUE(codesOf(referrals).contains(QLatin1String("ROADTRIP")));
    ASSERT_TRUE(referrals->overview());
    // 86.50 less 60 leaves 26.50, which is 2650 in minor units; the programme also stops reporting
    // eligible.
    EXPECT_EQ(referrals->overview()->payout.availableMinor, 2650);
    EXPECT_FALSE(referrals->overview()->payout.eligible);
    payouts = openFresh<PayoutRequestsScreen>(PayoutRequestsScreen::route,
                                              [](auto* page) { return !page->loading(); });
    ASSERT_NE(payouts, nullptr);
    // Four rows: the three earlier ones, with the new pending request first.
    ASSERT_EQ(payouts->historyRows().size(), 4u);
    PayoutHistoryRow* newest = payouts->historyRows().front();
    EXPECT_EQ(newest->badge()->config().label, l10n().payoutsStatusPending());
    EXPECT_EQ(newest->notes()->text(), "For the holidays");
    // The prefill follows the reduced balance, 26.50.
    EXPECT_EQ(payouts->amountField()->text(), "26.50");
    // One request at a time.
    EXPECT_FALSE(payouts->canRequest());
}

TEST_F(DemoServiceRoadTest, ThePromotionShowsAndOnceDismissedIsNoLongerOffered)
{
    // Resets the binder's static state and points it at the fixture's service and at a surface
    // built on this fixture's overlays, snacks and localization.
    InAppPromoUiBinder::resetForTests();
    InAppPromoUiBinder::accountSource = [this]() -> AccountAuthService& { return service(); };
    InAppPromoUiBinder::surface = inAppPromoRootSurface([this] {
        return ConnectSurfaceHost{overlays, snacks, localization.get()};
    });
    // The guard resets the statics on any exit, including a failed ASSERT, so later tests do not
    // see this fixture's hosts.
    const auto cleanUp = qScopeGuard([] { InAppPromoUiBinder::resetForTests(); });

    // launch starts the present task without blocking, so the test can click inside the dialog
    // while it runs. The same placement name is used later for fetchActive.
    const auto presented = launch(InAppPromoUiBinder::present(QStringLiteral("immediate")));
    ASSERT_TRUE(waitUntil([this] {
        return dynamic_cast<InAppPromoCampaignDialog*>(overlays->topContent()) != nullptr;
    }));
    QWidget* dialog = overlays->topContent();
    auto* title = dialog->findChild<settings_kit::KitText*>(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QString::fromLatin1(demo::DemoService::kPromotionTitle));
    // "Not now" dismisses the dialog, and the present task then completes.
    click(dialog->findChild<QAbstractButton*>(QStringLiteral("notNow")));
    ASSERT_TRUE(waitUntil([&] { return presented.isCompleted(); }));
    // Waits until the dismissal has reached the demo before the campaign is fetched again.
    runTask(InAppPromoUiBinder::whenDismissalsSent());

    // The demo kept the dismissal: it offers the campaign no more.
    InAppPromoApiService promotions(&service());
    // Fetching again for the same placement returns no campaign.
    EXPECT_FALSE(runTask(promotions.fetchActive(QStringLiteral("immediate"))).has_value());
}

} // namespace
} // namespace velmo::test
