#include "support_inbox_fixture.h"

#include "l10n/localized_format.h"
#include "ui/premium/premium_layout.h"
#include "ui/root/repaint_frames.h"
#include "ui/screens/auth/auth_form_parts.h"
#include "ui/screens/auth/auth_text_field.h"
#include "ui/screens/support/support_text_area.h"
#include "ui/screens/support/support_ticket_create_sheet.h"
#include "ui/screens/support/support_ticket_status_badge.h"
#include "ui/screens/support/support_tickets_screen.h"
#include "ui/screens/vpn_profiles/vpn_profile_form_sheets.h"
#include "ui/settings_kit/premium_settings_scaffold.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/settings_kit/settings_notes.h"

#include <QLineEdit>
#include <QScopeGuard>

namespace velmo::test {
namespace {

using Ticket = SupportServiceStandIn::Ticket;

// The client's creation, counting the requests that have ended, so that a test can wait for
// one the sheet no longer waits for.
QCoro::Task<SupportTicketDetail> counted(std::shared_ptr<SupportTicketsApiService> client,
                                         std::shared_ptr<int> ended, QString subject,
                                         QString message)
{
    // The guard runs when the coroutine frame ends, whether createTicket returns or throws, so
    // `ended` also counts requests the sheet stopped awaiting.
    const auto count = qScopeGuard([ended] { ++*ended; });
    co_return co_await client->createTicket(std::move(subject), std::move(message));
}

// Opens the creation sheet as an overlay and records the outcome of its task.
class SupportTicketSheetTest : public SupportInboxFixture {
protected:
    // Opens the sheet as the inbox does; its outcome lands in `created`.
    SupportTicketCreateSheet* openSheet(const QString& prefill = {})
    {
        // Every creation goes through `counted` and shares the same `ended` counter, so a test can
        // wait for attempts that are still in flight.
        SupportTicketCreate create = [this](QString subject, QString message) {
            return counted(client, ended, std::move(subject), std::move(message));
        };
        // `created` completes with the opened ticket, or with nullopt when the sheet is dismissed;
        // it stays pending after a failed attempt.
        created = launch(showSupportTicketCreateSheet(VpnProfileSheetContext::over(*localization),
                                                      std::move(create), prefill));
        // The sheet is expected on top as soon as launch returns, before any request has run.
        auto* sheet = dynamic_cast<SupportTicketCreateSheet*>(overlays->topContent());
        EXPECT_NE(sheet, nullptr);
        return sheet;
    }

    static void fill(SupportTicketCreateSheet* sheet, const QString& subject,
                     const QString& message)
    {
        sheet->subjectField()->input()->setText(subject);
        sheet->messageField()->setText(message);
    }

    int creations() const { return standIn.hits("POST", SupportServiceStandIn::path()); }

    Completer<std::optional<SupportTicketDetail>> created;
    // Shared so `counted` frames that outlive a call can still write to it.
    std::shared_ptr<int> ended = std::make_shared<int>(0);
};

TEST_P(SupportTicketSheetTest, ChecksOnSubmitOnlyAndSendsBothTextsTrimmed)
{
    SupportTicketCreateSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->shell()->config().title, l10n().newSupportTicket());
    // Errors show only after a submit, never while typing.
    EXPECT_FALSE(sheet->subjectField()->errorTextShown()) << "nothing checked before submit";

    struct Case {
        const char* subject;
        const char* message;
        std::optional<QString> subjectError;
        bool messageRefused;
    };
    // Each row must be refused. "ab   " trims to two characters, too short, while "abc" passes;
    // spaces alone make the subject required; a whitespace-only message is refused while the
    // subject passes.
    const Case refused[] = {
        {"ab   ", "It drops.", l10n().supportSubjectTooShort(), false},
        {"   ", "It drops.", l10n().requiredField(), false},
        {"abc", "  \n  ", std::nullopt, true},
    };
    for (const Case& row : refused) {
        fill(sheet, QString::fromUtf8(row.subject), QString::fromUtf8(row.message));
        click(sheet->actions()->primary());
        EXPECT_EQ(sheet->subjectField()->config().errorText, row.subjectError) << row.subject;
        EXPECT_EQ(sheet->messageError()->isVisible(), row.messageRefused) << row.subject;
        if (row.messageRefused) {
            EXPECT_EQ(sheet->messageError()->text(), l10n().requiredField());
        }
    }
    EXPECT_EQ(creations(), 0);

    // Both texts are padded here so the sent body shows the trimming.
    fill(sheet, QStringLiteral("  abc  "), QStringLiteral("  It drops every minute.\n"));
    click(sheet->actions()->primary());
    // While the request runs, the fields and the cancel button are disabled.
    EXPECT_TRUE(sheet->submitting());
    EXPECT_FALSE(sheet->subjectField()->isEnabled());
    EXPECT_FALSE(sheet->actions()->cancel()->isEnabled());
    ASSERT_TRUE(waitUntil([this] { return created.isCompleted(); }));
    const auto ticket = created.get();
    ASSERT_TRUE(ticket);
    EXPECT_EQ(ticket->subject, "abc");
    const auto sent = standIn.requestsTo("POST", SupportServiceStandIn::path());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0).json()["subject"], "abc");
    EXPECT_EQ(sent.at(0).json()["message"], "It drops every minute.");
    // A successful creation closes the sheet.
    EXPECT_FALSE(overlays->isOpen("support_ticket_create"));
}

TEST_P(SupportTicketSheetTest, FieldsStopAtTheirLimitsAndAPrefillFillsOnlyTheMessage)
{
    SupportTicketCreateSheet* sheet = openSheet(QStringLiteral("  Please help  "));
    ASSERT_NE(sheet, nullptr);
    // The prefill goes into the message untrimmed, and the subject stays empty.
    EXPECT_EQ(sheet->messageField()->text(), "  Please help  ");
    EXPECT_TRUE(sheet->subjectField()->text().isEmpty());

    sheet->subjectField()->input()->setFocus();
    // Typing 260 characters stops at 255.
    QTest::keyClicks(sheet->subjectField()->input(), QString(260, QLatin1Char('s')));
    EXPECT_EQ(sheet->subjectField()->text().size(), 255);
    sheet->messageField()->input()->setFocus();
    // Selecting all first makes the insert replace the prefill, so 5010 characters are cut to
    // 5000.
    sheet->messageField()->input()->selectAll();
    sheet->messageField()->input()->insertPlainText(QString(5010, QLatin1Char('m')));
    EXPECT_EQ(sheet->messageField()->text().size(), 5000);

    click(sheet->actions()->primary());
    ASSERT_TRUE(waitUntil([this] { return created.isCompleted(); }));
    const auto sent = standIn.requestsTo("POST", SupportServiceStandIn::path());
    ASSERT_EQ(sent.size(), 1);
    // The limits hold through sending, so the body carries exactly 255 and 5000 characters.
    EXPECT_EQ(sent.at(0).json()["subject"].get<std::string>().size(), 255u);
    EXPECT_EQ(sent.at(0).json()["message"].get<std::string>().size(), 5000u);
}

TEST_P(SupportTicketSheetTest, AFailureKeepsTheTypedTextsAndADismissedSheetHandsBackNothing)
{
    // Only the first POST is refused; later ones fall through to whatever is routed.
    standIn.script("POST", SupportServiceStandIn::path(),
                   {SupportServiceStandIn::refusal(500, QStringLiteral("server_error"),
                                                   QStringLiteral("Boom"))});
    SupportTicketCreateSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    fill(sheet, QStringLiteral("VPN drops"), QStringLiteral("Every minute."));
    click(sheet->actions()->primary());
    // Waits for the failed attempt to finish before checking the sheet's state.
    ASSERT_TRUE(waitUntil([sheet] { return !sheet->submitting(); }));
    ASSERT_TRUE(sheet->errorText());
    EXPECT_TRUE(sheet->errorBanner()->isVisible());
    EXPECT_EQ(sheet->subjectField()->text(), "VPN drops");
    EXPECT_EQ(sheet->messageField()->text(), "Every minute.");
    EXPECT_TRUE(sheet->subjectField()->isEnabled());
    // A failure leaves the sheet open with its texts and does not complete `created`.
    EXPECT_FALSE(created.isCompleted());

    // Dismissed while a second attempt runs: the ticket it opens is not handed back.
    Completer<void> gate;
    // The second attempt succeeds, but its answer is held until `gate` completes, so the sheet can
    // be dismissed mid-request.
    standIn.route(
        "POST", SupportServiceStandIn::path(),
        StandInAnswer::json(
            201, {{"success", true},
                  {"data", {{"ticket", {{"ticket_number", "T-9"}, {"subject", "VPN drops"}}}}}})
            .heldUntil(gate));
    click(sheet->actions()->primary());
    ASSERT_TRUE(sheet->submitting());
    // Closing the top overlay dismisses the sheet while its request is still held.
    ASSERT_TRUE(overlays->closeTop());
    ASSERT_TRUE(waitUntil([this] { return created.isCompleted(); }));
    // Dismissal alone completes `created` with nullopt, before the request has ended.
    EXPECT_EQ(created.get(), std::nullopt);
    gate.complete();
    // Releasing the gate lets the held request end; `ended` reaching 2 means both attempts are
    // over, so nothing outlives the test.
    ASSERT_TRUE(waitUntil([this] { return *ended == 2; }));
    EXPECT_EQ(creations(), 2);
    drainEvents();
    // The late success opens no new overlay.
    EXPECT_EQ(overlays->count(), 0);
}

// Names each test after its language, so results read as "en" or "ar".
INSTANTIATE_TEST_SUITE_P(Languages, SupportTicketSheetTest, ::testing::Values("en", "ar"),
                         [](const auto& row) { return std::string(row.param); });

class SupportTicketsScreenTest : public SupportInboxFixture {
protected:
    // Every list test starts signed in, unless a test changes the account state.
    SupportTicketsScreenTest() { authState.commitAccount(true); }

    SupportTicketsScreen* open(std::optional<QString> message = std::nullopt)
    {
        // The factory captures the prefill message and builds the screen with requests that go
        // through the fixture's client.
        navigator->push(namedPageRoute(QStringLiteral("settings_support"), [this, message] {
            return new SupportTicketsScreen(*localization, message,
                                            SupportInboxRequests::through(client), {&authState});
        }));
        auto* screen = dynamic_cast<SupportTicketsScreen*>(navigator->currentWidget());
        EXPECT_NE(screen, nullptr);
        return screen;
    }

    SupportTicketsScreen* openLoaded(std::optional<QString> message = std::nullopt)
    {
        SupportTicketsScreen* screen = open(std::move(message));
        if (screen) {
            // Uses EXPECT so the helper can still return the screen, and lets the caller's ASSERT
            // on null stop the test.
            EXPECT_TRUE(waitUntil([screen] { return !screen->loading(); }));
            drainEvents();
        }
        return screen;
    }

    // Each GET on the tickets path is one list load, from any source.
    int listLoads() const { return standIn.hits("GET", SupportServiceStandIn::path()); }

    // Badge labels in tile order, for comparing whole lists at once.
    QStringList labels(SupportTicketsScreen* screen) const
    {
        QStringList shown;
        for (SupportTicketListTile* tile : screen->tiles())
            shown << tile->badge()->style().label;
        return shown;
    }
};

TEST_P(SupportTicketsScreenTest, ShowsLoadingThenTheTicketsUnderTheirCount)
{
    support.addTicket(makeTicket(QStringLiteral("T-1"), QStringLiteral("  Oslo drops  "), true));
    Completer<void> gate;
    standIn.route("GET", SupportServiceStandIn::path(),
                  StandInAnswer::json(
                      200, {{"success", true},
                            {"data", {{"tickets", {support.ticketJson(support.tickets().at(0))}}}}})
                      .heldUntil(gate));
    SupportTicketsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->loading());
    EXPECT_TRUE(screen->spinner()->isVisible());
    EXPECT_TRUE(screen->newTicketButton()->isVisible()) << "the new-ticket panel stays usable";
    EXPECT_FALSE(screen->emptyState()->isVisible());
    gate.complete();
    ASSERT_TRUE(waitUntil([screen] { return !screen->loading(); }));

    EXPECT_FALSE(screen->spinner()->isVisible());
    ASSERT_NE(screen->sectionLabel(), nullptr);
    // The header joins the section title and the localized count with a bullet; one ticket gives
    // the count for 1.
    EXPECT_EQ(screen->sectionLabel()->text(),
              l10n().supportTicketsSection() + " • " + LocalizedFormat::count(l10n(), 1));
    ASSERT_EQ(screen->tiles().size(), 1u);
    SupportTicketListTile* tile = screen->tiles().at(0);
    // The subject "  Oslo drops  " is shown trimmed.
    EXPECT_EQ(tile->title()->text(), "Oslo drops");
    EXPECT_EQ(tile->number()->text(), "T-1");
    // The preview is the last message, here the staff reply.
    EXPECT_EQ(tile->preview()->text(), "Please send your logs.");
    EXPECT_EQ(tile->badge()->style().label, l10n().supportStatusAwaitingResponse())
        << "staff wrote last";
}

TEST_P(SupportTicketsScreenTest, AFailedLoadOffersRetryAndAnEmptyListItsOwnState)
{
    // A refusal the client does not repeat, then the service's own list.
    standIn.script("GET", SupportServiceStandIn::path(),
                   {SupportServiceStandIn::refusal(403, QStringLiteral("forbidden"),
                                                   QStringLiteral("Not now")),
                    StandInAnswer::json(200, {{"success", true}, {"data", {{"tickets", {}}}}})});
    // The first load meets the 403, so the screen opens on the error.
    SupportTicketsScreen* screen = openLoaded();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->errorText());
    EXPECT_TRUE(screen->errorBanner()->isVisible());
    EXPECT_TRUE(screen->retryButton()->isVisible());
    EXPECT_FALSE(screen->emptyState()->isVisible());

    click(screen->retryButton());
    ASSERT_TRUE(waitUntil([screen] { return !screen->loading(); }));
    // The retry is the second GET and gets the scripted empty list.
    EXPECT_EQ(listLoads(), 2);
    EXPECT_FALSE(screen->errorBanner()->isVisible());
    // An empty list has its own state, with a separate new-ticket button.
    EXPECT_TRUE(screen->emptyState()->isVisible());
    EXPECT_TRUE(screen->emptyNewTicketButton()->isVisible());
    EXPECT_TRUE(screen->tiles().empty());
}

TEST_P(SupportTicketsScreenTest, ASignedOutAccountSeesOnlyTheSignInBannerEvenAfterAFailure)
{
    // Signed out before the screen opens.
    authState.commitAccount(false);
    standIn.script("GET", SupportServiceStandIn::path(),
                   {SupportServiceStandIn::refusal(403, QStringLiteral("forbidden"),
                                                   QStringLiteral("Not now"))});
    SupportTicketsScreen* screen = openLoaded();
    ASSERT_NE(screen, nullptr);
    // The load still ran and failed, yet its error stays hidden.
    EXPECT_TRUE(screen->errorText()) << "the load ran";
    // For a signed-out account, the sign-in banner replaces both the error banner and the
    // new-ticket button.
    EXPECT_TRUE(screen->signInBanner()->isVisible());
    EXPECT_EQ(screen->signInBanner()->config().message, l10n().supportSanctumRequired());
    EXPECT_FALSE(screen->errorBanner()->isVisible());
    EXPECT_FALSE(screen->newTicketButton()->isVisible());

    // The screen follows the auth state: once signed in again, the error banner returns and the
    // sign-in banner goes.
    authState.commitAccount(true);
    ASSERT_TRUE(waitUntil([screen] { return screen->errorBanner()->isVisible(); }));
    EXPECT_FALSE(screen->signInBanner()->isVisible());
}

TEST_P(SupportTicketsScreenTest, APrefillOpensTheSheetOnceAndABlankOneNever)
{
    // A whitespace-only prefill counts as none.
    SupportTicketsScreen* blank = openLoaded(QStringLiteral("   "));
    ASSERT_NE(blank, nullptr);
    // The prefill step runs after the first frame, so after the next one it has run.
    ASSERT_TRUE(runTask(nextFrame(blank)));
    drainEvents();
    EXPECT_EQ(overlays->count(), 0);
    // Pops the blank screen so the next one is pushed over home.
    navigator->pop();

    SupportTicketsScreen* screen = openLoaded(QStringLiteral(" Access revoked "));
    ASSERT_NE(screen, nullptr);
    // A real prefill opens the sheet by itself and passes the text on untrimmed.
    ASSERT_TRUE(waitUntil([this] { return overlays->isOpen("support_ticket_create"); }));
    auto* sheet = dynamic_cast<SupportTicketCreateSheet*>(overlays->topContent());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->messageField()->text(), " Access revoked ");
    drainEvents();
    // Still one overlay after events drain, so the prefill opened the sheet only once.
    EXPECT_EQ(overlays->count(), 1);

    // The home screen's navigation hands the message over as a property of the page.
    overlays->closeTop();
    navigator->pop();
    navigator->push(namedPageRoute(QStringLiteral("settings_support"), [this] {
        return new SupportTicketsScreen(*localization, std::nullopt,
                                        SupportInboxRequests::through(client), {&authState});
    }));
    // The property is set after the push, and the screen still opens the sheet from it.
    navigator->currentWidget()->setProperty("message", QStringLiteral("From home"));
    ASSERT_TRUE(waitUntil([this] { return overlays->isOpen("support_ticket_create"); }));
    sheet = dynamic_cast<SupportTicketCreateSheet*>(overlays->topContent());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->messageField()->text(), "From home");
    auto* fromHome = static_cast<SupportTicketsScreen*>(navigator->currentWidget());
    // Waits for this screen's list load so no request outlives the test.
    EXPECT_TRUE(waitUntil([fromHome] { return !fromHome->loading(); }));
}

TEST_P(SupportTicketsScreenTest, ACreatedTicketReloadsTheListBeforeItsScreenOpens)
{
    SupportTicketsScreen* screen = openLoaded();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->emptyState()->isVisible());
    // Starts from the empty list, so the created ticket is the only one.
    click(screen->newTicketButton());
    ASSERT_TRUE(waitUntil([this] { return overlays->isOpen("support_ticket_create"); }));
    auto* sheet = dynamic_cast<SupportTicketCreateSheet*>(overlays->topContent());
    ASSERT_NE(sheet, nullptr);
    sheet->subjectField()->input()->setText(QStringLiteral("Cannot pay"));
    sheet->messageField()->setText(QStringLiteral("The card is refused."));
    click(sheet->actions()->primary());

    // After a successful creation, a detail screen for the new ticket is pushed.
    ASSERT_TRUE(waitUntil(
        [this] { return dynamic_cast<SupportTicketDetailScreen*>(navigator->currentWidget()); }));
    auto* detail = static_cast<SupportTicketDetailScreen*>(navigator->currentWidget());
    ASSERT_EQ(support.tickets().size(), 1);
    EXPECT_EQ(detail->ticketId(), support.tickets().at(0).number);
    QStringList order;
    for (const RecordedRequest& request : standIn.requests())
        order << QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path;
    const QString list = "GET " + SupportServiceStandIn::path();
    const QString create = "POST " + SupportServiceStandIn::path();
    // The first three requests are the first load, the creation, then a list reload, so the reload
    // comes before any request from the detail screen.
    EXPECT_EQ(order.mid(0, 3), (QStringList{list, create, list}));
    EXPECT_EQ(screen->tiles().size(), 1u);
    // Waits for the detail screen's own load to end.
    EXPECT_TRUE(settled());
}

TEST_P(SupportTicketsScreenTest, ATicketClosedInItsScreenShowsClosedOnReturnWithoutAReload)
{
    // T-1 has the customer's message last and shows Open; T-2 has staff last and shows Awaiting
    // response.
    support.addTicket(makeTicket(QStringLiteral("T-1"), QStringLiteral("First")));
    support.addTicket(makeTicket(QStringLiteral("T-2"), QStringLiteral("Second"), true));
    SupportTicketsScreen* screen = openLoaded();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->tiles().size(), 2u);
    EXPECT_EQ(labels(screen),
              (QStringList{l10n().supportStatusOpen(), l10n().supportStatusAwaitingResponse()}));

    // Tile 1 is T-2, following the order the tickets were added.
    click(screen->tiles().at(1));
    ASSERT_TRUE(waitUntil([this] {
        auto* detail = dynamic_cast<SupportTicketDetailScreen*>(navigator->currentWidget());
        return detail && !detail->loading();
    }));
    auto* detail = static_cast<SupportTicketDetailScreen*>(navigator->currentWidget());
    EXPECT_EQ(detail->ticketId(), "T-2");
    // Opens a confirmation overlay, whose button named "close" confirms the closing.
    detail->confirmClose();
    ASSERT_NE(overlayButton("close"), nullptr);
    click(overlayButton("close"));
    ASSERT_TRUE(waitUntil([detail] { return detail->ticket() && detail->ticket()->isClosed; }));
    click(detail->scaffold()->backButton());

    ASSERT_TRUE(waitUntil([this, screen] { return navigator->currentWidget() == screen; }));
    drainEvents();
    // T-2 now reads Closed while the load count stays at 1, so the change came back from the
    // detail screen with no reload.
    EXPECT_EQ(labels(screen),
              (QStringList{l10n().supportStatusOpen(), l10n().supportStatusClosed()}));
    EXPECT_EQ(listLoads(), 1);
}

// A staff reply written while the inbox is open shows after the page bar's refresh or F5; a
// refresh while a load runs starts no second one.
TEST_P(SupportTicketsScreenTest, TheRefreshButtonAndF5ReloadTheList)
{
    SupportServiceStandIn::Ticket& ticket =
        support.addTicket(makeTicket(QStringLiteral("T-1"), QStringLiteral("Oslo drops")));
    SupportTicketsScreen* screen = openLoaded();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->refreshButton()->isVisible());
    EXPECT_EQ(screen->refreshButton()->config().tooltip, l10n().refresh());
    EXPECT_EQ(labels(screen), QStringList{l10n().supportStatusOpen()});

    const QStringList replies{QStringLiteral("Please send your logs."),
                              QStringLiteral("Fixed on our side.")};
    for (int i = 0; i < replies.size(); ++i) {
        // The first round presses the page bar's button, the second sends F5 to the window.
        const bool byKey = i == 1;
        SCOPED_TRACE(byKey ? "F5" : "button");
        // Each round adds a staff reply with a fresh id, 10 and then 11, so it becomes the
        // ticket's last message.
        ticket.messages.append(
            {10 + i, replies[i], true, QDateTime(QDate(2026, 3, 14), QTime(10, i), Qt::UTC)});
        const int before = listLoads();
        if (byKey)
            QTest::keyClick(window.windowHandle(), Qt::Key_F5);
        else
            click(screen->refreshButton());
        EXPECT_TRUE(screen->loading());
        // Pressed again while the list loads: nothing more is asked.
        click(screen->refreshButton());
        ASSERT_TRUE(waitUntil([screen] { return !screen->loading(); }));
        drainEvents();
        // Both presses together led to exactly one more GET.
        EXPECT_EQ(listLoads(), before + 1);
        ASSERT_EQ(screen->tiles().size(), 1u);
        EXPECT_EQ(screen->tiles().at(0)->preview()->text(), replies[i]);
        // With staff writing last, the badge reads Awaiting response.
        EXPECT_EQ(labels(screen), QStringList{l10n().supportStatusAwaitingResponse()});
    }

    // Once signed out, the refresh button hides and F5 starts no load.
    authState.commitAccount(false);
    EXPECT_FALSE(screen->refreshButton()->isVisible());
    const int signedOut = listLoads();
    QTest::keyClick(window.windowHandle(), Qt::Key_F5);
    drainEvents();
    EXPECT_FALSE(screen->loading());
    EXPECT_EQ(listLoads(), signedOut);
}

INSTANTIATE_TEST_SUITE_P(Languages, SupportTicketsScreenTest, ::testing::Values("en", "ar"),
                         [](const auto& row) { return std::string(row.param); });

// The badge and the tile's lines, from the texts alone.
class SupportTicketTextsTest : public ::testing::Test {
protected:
    // English only, and no window or navigator is needed to derive texts.
    LocalizationHost host{QStringLiteral("en")};
    const AppLocalizations& l10n() const { return host.l10n(); }
};

TEST_F(SupportTicketTextsTest, StatusStylesFollowTheNormalizedStatus)
{
    const AppLocalizations& texts = l10n();
    // Status matching ignores case and treats "-", "_" and spaces alike; known statuses map to
    // localized labels. Unknown ones are title-cased word by word with extra spaces dropped, so "
    // eSCALATED  tier " becomes "Escalated Tier", in the same colour as Open. An empty status
    // reads Open.
    const struct {
        const char* status;
        QString label;
        QColor colour;
    } rows[] = {
        {"AWAITING-USER", texts.supportStatusAwaitingResponse(), QColor(0xFF4D8FFFu)},
        {"Waiting_On_Customer", texts.supportStatusAwaitingResponse(), QColor(0xFF4D8FFFu)},
        {"in_progress", texts.supportStatusProcessing(), QColor(0xFFE19213u)},
        {"closed", texts.supportStatusClosed(), QColor(0xFF64748Bu)},
        {"done", texts.supportStatusResolved(), QColor(0xFF22C55Eu)},
        {"new", texts.supportStatusOpen(), QColor(0xFF4D8FFFu)},
        {"on hold", QStringLiteral("On Hold"), QColor(0xFF4D8FFFu)},
        {"  eSCALATED  tier ", QStringLiteral("Escalated Tier"), QColor(0xFF4D8FFFu)},
        {"", texts.supportStatusOpen(), QColor(0xFF4D8FFFu)},
    };
    for (const auto& row : rows) {
        const SupportTicketStatusStyle style =
            SupportTicketStatusStyle::forStatus(QString::fromLatin1(row.status), texts);
        EXPECT_EQ(style.label, row.label) << row.status;
        EXPECT_EQ(style.colour, row.colour) << row.status;
    }
    // titleCase alone does not split at underscores: "billing_issue" gives "Billing_issue", and
    // empty input stays empty.
    EXPECT_EQ(SupportTicketStatusStyle::titleCase(QStringLiteral("billing_issue")),
              "Billing_issue");
    EXPECT_EQ(SupportTicketStatusStyle::titleCase({}), "");
}

TEST_F(SupportTicketTextsTest, MetaLinesSayWhenATicketChangedOrClosed)
{
    const AppLocalizations& texts = l10n();
    const QDateTime updated(QDate(2026, 3, 14), QTime(9, 5), Qt::UTC);
    const QDateTime closed(QDate(2026, 3, 15), QTime(18, 40), Qt::UTC);
    // The expected time text is built the same way as the tile's: local time, "d MMM, HH:mm", then
    // lowercased.
    const QString updatedText =
        QLocale(QStringLiteral("en")).toString(updated.toLocalTime(), "d MMM, HH:mm").toLower();
    const QString closedText =
        QLocale(QStringLiteral("en")).toString(closed.toLocalTime(), "d MMM, HH:mm").toLower();
    const struct {
        const char* name;
        bool isClosed;
        std::optional<QDateTime> updatedAt;
        std::optional<QDateTime> closedAt;
        std::optional<QString> meta;
    } rows[] = {
        {"open with a time", false, updated, std::nullopt, updatedText},
        {"open without a time", false, std::nullopt, std::nullopt, std::nullopt},
        {"closed at", true, updated, closed, texts.supportTicketClosedAt(closedText)},
        {"closed, only updated", true, updated, std::nullopt,
         texts.supportTicketClosedAt(updatedText)},
        {"closed without any time", true, std::nullopt, std::nullopt, texts.supportStatusClosed()},
    };
    for (const auto& row : rows) {
        SupportTicketSummary summary;
        summary.isClosed = row.isClosed;
        summary.updatedAt = row.updatedAt;
        summary.closedAt = row.closedAt;
        EXPECT_EQ(SupportTicketListTile::metaLabel(summary, texts), row.meta) << row.name;
    }
    EXPECT_EQ(updatedText, updatedText.toLower());
    EXPECT_TRUE(updatedText.contains(QStringLiteral("mar"))) << updatedText.toStdString();

    SupportTicketSummary blank;
    blank.lastMessage = SupportTicketLastMessage{1, QStringLiteral("   "), false};
    // A blank last message gives no preview, and a real one is trimmed.
    EXPECT_EQ(SupportTicketListTile::messagePreview(blank), std::nullopt);
    blank.lastMessage->body = QStringLiteral("  Hello  ");
    EXPECT_EQ(SupportTicketListTile::messagePreview(blank), QStringLiteral("Hello"));
}

} // namespace
} // namespace velmo::test
