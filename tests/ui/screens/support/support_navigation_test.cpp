/*
 * Tests for support navigation. They check how ticket numbers are read from deep links, how a
 * ticket opened from a push waits for sign-in, which buttons the contact-support dialog offers and
 * what each one does, and how the FAQ screen's panels are laid out. Every fixture builds on
 * SupportInboxFixture, which supplies the navigator, overlays, event bus, auth state and
 * localization. SupportPushNavigation holds global state, so its fixture wires it in the
 * constructor and resets it in the destructor. Navigation requests on the bus are recorded so a
 * test can see when a screen is asked for rather than pushed. Each suite runs in English and in
 * Arabic.
 */
#include "support_inbox_fixture.h"

#include "support/recording_url_launcher.h"
#include "ui/navigation/live_widget.h"
#include "ui/screens/entry/entry_screens.h"
#include "ui/screens/support/billing_contact_support.h"
#include "ui/screens/settings/faq_screen.h"
#include "ui/screens/support/support_push_navigation.h"
#include "ui/settings_kit/premium_settings_scaffold.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/settings_buttons.h"

#include "core/events/app_events.h"

namespace velmo::test {
namespace {

// Each row pairs a link with the ticket number it should yield, or nullopt when the link must be
// refused. Surrounding blanks are trimmed, and the scheme and path match in any case while the
// ticket keeps its own case. Both the path form and the ticket_id query are accepted, and segments
// after the number are ignored. Percent escapes are decoded before checking, so "A%2Db" gives
// "A-b" while a decoded "/", ".." or "?" refuses the link.
TEST(SupportDeepLinks, NameOnlyATicketTheClientWouldSendAsWritten)
{
    // A nullopt ticket marks a row whose link must give no ticket at all.
    const struct {
        const char* link;
        std::optional<QString> ticket;
    } rows[] = {
        {"velmo://support_ticket/T-42", QStringLiteral("T-42")},
        {"  support_ticket/T-42  ", QStringLiteral("T-42")},
        {"velmo://support_tickets?ticket_id=%20T-42%20", QStringLiteral("T-42")},
        {"VELMO://SUPPORT_TICKET/AbC", QStringLiteral("AbC")},
        {"support_ticket/AbC", QStringLiteral("AbC")},
        {"https://app.example/support_ticket/AbC/more", QStringLiteral("AbC")},
        {"velmo://support_tickets?ticket_id=AbC", QStringLiteral("AbC")},
        {"velmo://support_ticket/A%2Db", QStringLiteral("A-b")},
        {"support_ticket/", std::nullopt},
        {"velmo://support_ticket", std::nullopt},
        {"https://app.example/support_ticket/", std::nullopt},
        {"velmo://support_tickets", std::nullopt},
        {"velmo://support_tickets?ticket_id=%20%20", std::nullopt},
        {"velmo://support_ticket/..%2Fx", std::nullopt},
        {"velmo://support_ticket/..", std::nullopt},
        {"velmo://support_ticket/a%2F..%2F..%2Fprofile", std::nullopt},
        {"velmo://support_tickets?ticket_id=..%2F..%2Fme", std::nullopt},
        {"velmo://support_ticket/T%3F1", std::nullopt},
        {"velmo://settings", std::nullopt},
        {"   ", std::nullopt},
    };
    // The raw link is streamed into the failure message so a failing row names itself.
    for (const auto& row : rows)
        EXPECT_EQ(SupportPushNavigation::ticketNumberFromDeepLink(QString::fromLatin1(row.link)),
                  row.ticket)
            << row.link;
}

// Wires the push navigation to this fixture's service, auth state and bus, and records every
// navigation request the bus carries.
class SupportPushNavigationTest : public SupportInboxFixture {
protected:
    SupportPushNavigationTest()
    {
        // The last entry is a factory that builds ticket requests over the fixture's client.
        SupportPushNavigation::useForTests(
            {&service(), &authState, &bus, localization.get(),
             [this] { return SupportTicketRequests::through(client); }});
        // Each request is stored as "destination:ticket_id". A request without a ticket_id still
        // gets the colon, followed by nothing.
        bus.subscribeToTypeCallback<NavigationRequestEvent>([this](const auto& event) {
            requests << event.destination() + QLatin1Char(':') +
                            event.parameters().value(QStringLiteral("ticket_id")).toString();
        });
        // The sign-in entry builds a bare widget, so pushing the sign-in route needs no real
        // screen.
        EntryScreens::current().signIn = [] { return new QWidget; };
    }

    // The push navigation is global, so it is reset here to keep a pending ticket or listener from
    // reaching the next test.
    ~SupportPushNavigationTest() override { SupportPushNavigation::resetForTests(); }

    // The ticket screens on the stack, bottom first.
    QStringList openedTickets() const
    {
        QStringList opened;
        // Walking from index 0 upward gives bottom-first order; screens that are not ticket
        // screens are skipped.
        for (int i = 0; i < navigator->count(); ++i)
            if (auto* screen = dynamic_cast<SupportTicketDetailScreen*>(navigator->widget(i)))
                opened << screen->ticketId();
        return opened;
    }

    void signIn()
    {
        // The account is signed in first, then the service is initialized; the signed-in state is
        // what releases a pending ticket.
        signInAccount();
        runTask(service().initialize());
    }

    QStringList requests;
};

// Two links arrive before sign-in. With no owner session no sign-in screen is pushed, and only the
// later link stays pending. It opens after sign-in but one frame later, and a later account change
// does not open it again.
TEST_P(SupportPushNavigationTest, ALinkWaitsForSignInAndTheLatestOneOpensOnceAfterAFrame)
{
    runTask(SupportPushNavigation::openTicket(QStringLiteral("T-1")));
    runTask(SupportPushNavigation::openTicket(QStringLiteral("T-2")));
    EXPECT_EQ(navigator->routeNames(), QStringList{"home"}) << "no owner session: no sign-in";
    EXPECT_EQ(SupportPushNavigation::pendingTicketNumber(), QStringLiteral("T-2"));

    // Heard after the navigation's own listener, which was added by the first link.
    std::optional<QStringList> openedWhenSignedIn;
    // This listener is added after the one the first openTicket added. It captures the opened
    // tickets at the first signed-in notice, and the empty result proves the push happens after
    // the notice, not during it.
    const auto listener = authState.addListener([this, &openedWhenSignedIn] {
        if (authState.isAccountSignedIn() && !openedWhenSignedIn)
            openedWhenSignedIn = openedTickets();
    });
    signIn();
    // waitUntil spins the event loop until a ticket screen shows up.
    ASSERT_TRUE(waitUntil([this] { return !openedTickets().isEmpty(); }));
    authState.removeListener(listener);
    EXPECT_EQ(openedWhenSignedIn, QStringList{}) << "delivered after the next frame, not inside";
    drainEvents();
    // Committing a different account after the open proves the pending ticket was used up: T-2 is
    // not pushed a second time.
    AuthStateStore::AccountValues other;
    other.email = QStringLiteral("other@example.com");
    authState.commitAccount(true, other);
    drainEvents();
    EXPECT_EQ(openedTickets(), QStringList{"T-2"});
    EXPECT_EQ(SupportPushNavigation::pendingTicketNumber(), std::nullopt);
    // No bus request is made, because a navigator was present to push onto.
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_TRUE(settled());
}

// Billing auth from a VPN profile context counts as an owner session, so the link pushes the
// sign-in route. Once signed in, a new link opens at once on top of the earlier ticket.
TEST_P(SupportPushNavigationTest, AnOwnerSessionLeadsToSignInAndASignedInAccountOpensAtOnce)
{
    runTask(service().applyVpnProfileContext(primaryContext(QStringLiteral("owner-1"), 3600)));
    ASSERT_TRUE(service().hasBillingAuth());
    runTask(SupportPushNavigation::openTicket(QStringLiteral("T-3")));
    EXPECT_EQ(navigator->routeNames(), (QStringList{"home", "auth_login"}));

    // The sign-in screen is popped first, so the pending T-3 opens over home alone.
    navigator->pop();
    signIn();
    ASSERT_TRUE(waitUntil([this] { return openedTickets() == QStringList{"T-3"}; }));
    runTask(SupportPushNavigation::openTicket(QStringLiteral("T-4")));
    EXPECT_EQ(openedTickets(), (QStringList{"T-3", "T-4"}));
    // Flushing after an immediate open adds no screen, which shows T-4 was not also left pending.
    SupportPushNavigation::flushPendingNavigation();
    EXPECT_EQ(openedTickets().size(), 2);
    EXPECT_TRUE(settled());
}

// With the live navigator cleared, openTicket publishes a support_ticket request on the bus
// instead of pushing a screen.
TEST_P(SupportPushNavigationTest, WithoutANavigatorTheTicketBecomesANavigationRequest)
{
    signIn();
    LiveWidget<RootNavigator>::set(nullptr);
    runTask(SupportPushNavigation::openTicket(QStringLiteral("T-5")));
    // Restores the navigator cleared above.
    navigator->makeCurrent();
    EXPECT_EQ(requests, QStringList{"support_ticket:T-5"});
    EXPECT_TRUE(openedTickets().isEmpty());
}

// Runs every test once per language; the name generator uses the language code as the suffix.
INSTANTIATE_TEST_SUITE_P(Languages, SupportPushNavigationTest, ::testing::Values("en", "ar"),
                         [](const auto& row) { return std::string(row.param); });

// Records each navigation request as its destination and parameter map.
class ContactSupportDialogTest : public SupportInboxFixture {
protected:
    ContactSupportDialogTest()
    {
        bus.subscribeToTypeCallback<NavigationRequestEvent>([this](const auto& event) {
            navigation.emplace_back(event.destination(), event.parameters());
        });
    }

    // Launches the dialog with an auth check that reads the service at the moment it is called. It
    // also passes the bus, the recording launcher and the overlays, and returns a completer that
    // finishes when the dialog closes.
    Completer<void> show(const QString& message)
    {
        return launch(BillingContactSupport::show(
            *localization, message,
            {[this] { return service().isAuthenticated(); }, &bus, launcher, overlays}));
    }

    // Gives "objectName=text" for each button in the top overlay, in findChildren order, or an
    // empty list when no overlay is open.
    QStringList buttonLabels() const
    {
        QStringList labels;
        QWidget* top = overlays->topContent();
        if (!top)
            return labels;
        for (auto* button : top->findChildren<QAbstractButton*>())
            labels << button->objectName() + QLatin1Char('=') + button->text();
        return labels;
    }

    // Reads the KitText named "body" in the top overlay, or an empty string if there is none.
    QString bodyText() const
    {
        auto* body = overlays->topContent()->findChild<settings_kit::KitText*>("body");
        return body ? body->text() : QString();
    }

    // The launcher records each url and mode it is asked to open; setting failExternal makes
    // external launches fail.
    std::shared_ptr<RecordingUrlLauncher> launcher = std::make_shared<RecordingUrlLauncher>();
    std::vector<std::pair<QString, QVariantMap>> navigation;
};

// Signed out, the dialog offers only ok and the website button. The body is the message trimmed,
// and the website button opens the contact page in an external application.
TEST_P(ContactSupportDialogTest, SignedOutOffersOkAndTheWebsite)
{
    Completer<void> closed = show(QStringLiteral("  Your card expired.  "));
    ASSERT_TRUE(overlays->isOpen("contact_support"));
    EXPECT_EQ(bodyText(), "Your card expired.");
    EXPECT_EQ(buttonLabels(),
              (QStringList{"ok=" + l10n().ok(), "website=" + l10n().contactSupportAction()}));
    click(overlayButton("website"));
    ASSERT_TRUE(waitUntil([&closed] { return closed.isCompleted(); }));
    ASSERT_EQ(launcher->launches.size(), 1u);
    EXPECT_EQ(launcher->launches.at(0).url, BillingContactSupport::contactPage());
    EXPECT_EQ(launcher->launches.at(0).mode, UrlLaunchMode::externalApplication);
    EXPECT_TRUE(BillingContactSupport::contactPage().toString().endsWith("/contact"));
    EXPECT_TRUE(navigation.empty());

    // With failing launches and an empty message, the body falls back to the admin-revoked text
    // and the dialog still closes.
    launcher->failExternal = true;
    closed = show({});
    EXPECT_EQ(bodyText(), l10n().billingNoticeAdminRevokedBody());
    click(overlayButton("website"));
    ASSERT_TRUE(waitUntil([&closed] { return closed.isCompleted(); }))
        << "a page that does not open is not reported";
}

// Signed in, a support button sits between ok and website, and the website button takes the
// fallback label. Support asks for support_tickets, and ok closes without navigating or launching
// anything.
TEST_P(ContactSupportDialogTest, SignedInAddsTheInboxWhichGetsTheMessageAsGiven)
{
    signInAccount();
    runTask(service().initialize());
    Completer<void> closed = show(QStringLiteral("   "));
    EXPECT_EQ(bodyText(), l10n().billingNoticeAdminRevokedBody());
    EXPECT_EQ(buttonLabels(), (QStringList{"ok=" + l10n().ok(), "support=" + l10n().support(),
                                           "website=" + l10n().contactSupportWebsiteFallback()}));
    click(overlayButton("support"));
    ASSERT_TRUE(waitUntil([&closed] { return closed.isCompleted(); }));
    ASSERT_EQ(navigation.size(), 1u);
    EXPECT_EQ(navigation.at(0).first, "support_tickets");
    // The message travels exactly as given, blanks included, even though the body showed the
    // fallback text.
    EXPECT_EQ(navigation.at(0).second.value("message"), QStringLiteral("   "));

    closed = show({});
    click(overlayButton("support"));
    ASSERT_TRUE(waitUntil([&closed] { return closed.isCompleted(); }));
    ASSERT_EQ(navigation.size(), 2u);
    // An empty message adds no "message" key at all.
    EXPECT_TRUE(navigation.at(1).second.isEmpty());

    closed = show(QStringLiteral("x"));
    click(overlayButton("ok"));
    ASSERT_TRUE(waitUntil([&closed] { return closed.isCompleted(); }));
    EXPECT_EQ(navigation.size(), 2u);
    EXPECT_TRUE(launcher->launches.empty());
}

INSTANTIATE_TEST_SUITE_P(Languages, ContactSupportDialogTest, ::testing::Values("en", "ar"),
                         [](const auto& row) { return std::string(row.param); });

// Uses the inbox fixture unchanged.
class FaqScreenTest : public SupportInboxFixture {};

TEST_P(FaqScreenTest, PanelsListTheirQuestionsInOrderClosedWithLinesOnlyBetween)
{
    // Pushed under the name "settings_faq" so the route list checked at the end includes it. The
    // factory builds a plain page named "inbox".
    navigator->push(namedPageRoute(QStringLiteral("settings_faq"), [this] {
        return new FaqScreen(*localization, [] {
            auto* page = new QWidget;
            page->setObjectName(QStringLiteral("inbox"));
            return page;
        });
    }));
    auto* screen = dynamic_cast<FaqScreen*>(navigator->currentWidget());
    ASSERT_NE(screen, nullptr);
    // Lets the layout settle before any geometry is compared.
    drainEvents();
    EXPECT_EQ(screen->scaffold()->config().title, l10n().faqTitle());

    // The questions in their fixed order, each with its own answer.
    using L = AppLocalizations;
    using Pair = std::pair<FaqScreen::Text, FaqScreen::Text>;
    // The general panel holds Q1, Q3 and Q5 to Q8, in this exact order; the test fixes both the
    // set and the order.
    const std::vector<Pair> general = {
        {&L::faqQ1, &L::faqA1}, {&L::faqQ3, &L::faqA3}, {&L::faqQ5, &L::faqA5},
        {&L::faqQ6, &L::faqA6}, {&L::faqQ7, &L::faqA7}, {&L::faqQ8, &L::faqA8},
    };
    const std::vector<Pair> settings = {
        {&L::faqKillSwitchQ, &L::faqKillSwitchA},
        {&L::faqProtectSwitchesQ, &L::faqProtectSwitchesA},
        {&L::faqAdGuardDnsQ, &L::faqAdGuardDnsA},
        {&L::faqVpnStatusQ, &L::faqVpnStatusA},
        {&L::faqBatteryQ, &L::faqBatteryA},
        {&L::faqPrivacyDataQ, &L::faqPrivacyDataA},
        {&L::faqVpnProfilesQ, &L::faqVpnProfilesA},
        {&L::faqPerformanceQ, &L::faqPerformanceA},
    };
    // Checks one panel. There must be one tile per pair and one divider fewer, so the 6 general
    // tiles need 5 dividers and the 8 settings tiles need 7. Every tile starts closed with its
    // answer hidden, and each divider lies strictly between the tiles next to it.
    const auto check = [this](const std::vector<Pair>& items,
                              const std::vector<FaqExpansionTile*>& tiles,
                              const std::vector<QWidget*>& dividers) {
        ASSERT_EQ(tiles.size(), items.size());
        ASSERT_EQ(dividers.size(), items.size() - 1);
        for (std::size_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(i);
            // Calls the localization getter through the member pointer stored in the pair.
            EXPECT_EQ(tiles[i]->question()->text(), (l10n().*items[i].first)());
            EXPECT_EQ(tiles[i]->answer()->text(), (l10n().*items[i].second)());
            EXPECT_FALSE(tiles[i]->expanded());
            EXPECT_FALSE(tiles[i]->answer()->isVisible());
            if (i + 1 < items.size()) {
                EXPECT_LT(tiles[i]->geometry().bottom(), dividers[i]->geometry().top());
            }
            if (i > 0) {
                EXPECT_GT(tiles[i]->geometry().top(), dividers[i - 1]->geometry().bottom());
            }
        }
        // The last tile must be the column layout's last item, so no divider trails the final
        // question.
        QWidget* column = tiles.back()->parentWidget();
        EXPECT_EQ(column->layout()->itemAt(column->layout()->count() - 1)->widget(), tiles.back())
            << "nothing after the last question";
    };
    check(general, screen->generalTiles(), screen->generalDividers());
    check(settings, screen->settingsTiles(), screen->settingsDividers());
    // Literal text is checked only in English, since the Arabic strings differ.
    if (GetParam() == std::string("en")) {
        EXPECT_EQ(screen->generalTiles().front()->question()->text(),
                  "Is VelmoVPN a private VPN network?");
        EXPECT_EQ(screen->settingsTiles().back()->question()->text(),
                  "What do Performance settings do?");
    }

    FaqExpansionTile* first = screen->generalTiles().at(0);
    FaqExpansionTile* third = screen->generalTiles().at(2);
    // Opening the third tile leaves the first one open; a second click on the first tile closes
    // only that one.
    click(first->header());
    click(third->header());
    EXPECT_TRUE(first->expanded());
    EXPECT_TRUE(third->expanded()) << "opening one leaves the others";
    EXPECT_TRUE(first->answer()->isVisible());
    click(first->header());
    EXPECT_FALSE(first->expanded());
    EXPECT_TRUE(third->expanded());

    // The contact button pushes settings_support over the FAQ, and popping it returns to the same
    // screen instance.
    click(screen->contactButton());
    EXPECT_EQ(navigator->routeNames(), (QStringList{"home", "settings_faq", "settings_support"}));
    navigator->pop();
    EXPECT_EQ(navigator->currentWidget(), screen);
}

INSTANTIATE_TEST_SUITE_P(Languages, FaqScreenTest, ::testing::Values("en", "ar"),
                         [](const auto& row) { return std::string(row.param); });

} // namespace
} // namespace velmo::test
