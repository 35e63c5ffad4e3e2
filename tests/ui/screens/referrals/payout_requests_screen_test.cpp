#include "support/event_loop_waits.h"
#include "support/payouts_service_stand_in.h"
#include "support/recording_url_launcher.h"
#include "support/run_task.h"
#include "support/widget_fixture.h"
#include "ui/navigation/named_page_route.h"
#include "ui/navigation/snack_host.h"
#include "ui/screens/auth/auth_text_field.h"
#include "ui/screens/referrals/payout_display.h"
#include "ui/screens/referrals/payout_parts.h"
#include "ui/screens/referrals/payout_requests_screen.h"
#include "ui/screens/support/support_text_area.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/settings_kit/settings_notes.h"

#include "core/error_handling/user_facing_errors.h"
#include "core/services/account/referrals_payout_api_service.h"
#include "l10n/app_localizations.h"
#include "platform/app_lifecycle.h"

#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

class Tokens final : public AccountTokenSource {
public:
    std::optional<QString> accountToken() const override { return QStringLiteral("acct-7"); }
    // Nothing to set up; the token is fixed.
    QCoro::Task<void> initialize() override { co_return; }
};

// The payout screen over the payouts stand-in, in English or Arabic, with the shell's snack
// bars, a recording launcher and a lifecycle of its own.
class PayoutRequestsScreenTest : public WidgetFixture,
                                 public ::testing::WithParamInterface<const char*> {
protected:
    PayoutRequestsScreenTest()
        : payouts(standIn, [](const QString& token) { return token == "acct-7"; }),
          launcher(std::make_shared<RecordingUrlLauncher>())
    {
        // The language code comes from the suite parameter, "en" or "ar", so every TEST_P runs in
        // both directions.
        useLanguage(QString::fromLatin1(GetParam()));
        navigator->setHome(namedPageRoute(QStringLiteral("home"), [] { return new QWidget; }));
        // The host is parented to the fixture window, which owns and deletes it; makeCurrent
        // routes the screen's snack bars here so snack() can read them.
        snacks = new SnackHost(&window);
        snacks->makeCurrent();
        // Defaults make each test start eligible: 8000 minor units available against a 5000
        // minimum, shown as "80.00 USD" and "50.00 USD".
        payouts.availableMinor = 8000;
        payouts.thresholdMinor = 5000;
        window.show();
    }

    // The screens go before the lifecycle they listen to.
    ~PayoutRequestsScreenTest() override
    {
        // Looks the page up by its route, so a test that never called open() deletes nothing here;
        // this body runs before members such as lifecycle are destroyed.
        if (QWidget* screen = navigator->page(QString::fromLatin1(PayoutRequestsScreen::route)))
            delete screen;
    }

    const AppLocalizations& l10n() const { return localization->l10n(); }

    // Opens the screen as the referrals screen does and waits for its first load.
    PayoutRequestsScreen* open()
    {
        // The four short timings keep the rate-limit retry in
        // OnlyARateLimitedPayoutIsAskedForAgain down to milliseconds instead of a real wait.
        auto service = std::make_shared<ReferralsPayoutApiService>(
            tokens, std::make_shared<HttpClient>(), ApiRateLimitRetry::Sleeper{},
            ApiRateLimitRetryTimings{1ms, 1ms, 5ms, 5ms});
        PayoutRequestsScreen::Parts parts;
        parts.launcher = launcher;
        parts.lifecycle = &lifecycle;
        // The factory builds the screen from the local service and parts, wiring in the recording
        // launcher and the fixture lifecycle.
        navigator->push(namedPageRoute(QString::fromLatin1(PayoutRequestsScreen::route), [&] {
            return new PayoutRequestsScreen(*localization, PayoutRequests::through(service), parts);
        }));
        // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
        // void; callers ASSERT on the returned pointer instead.
        auto* screen = dynamic_cast<PayoutRequestsScreen*>(navigator->currentWidget());
        EXPECT_NE(screen, nullptr);
        if (screen) {
            // The first overview load starts when the screen is built; the wait ends once
            // loading() turns false.
            EXPECT_TRUE(waitUntil([screen] { return !screen->loading(); }));
        }
        // Lets layout and visibility changes queued by the load settle before tests read widget
        // state.
        drainEvents();
        return screen;
    }

    // Reloads as a pull does and waits for the answer.
    void reload(PayoutRequestsScreen* screen)
    {
        screen->reload();
        // loading() turns true on reload and false once the answer is applied, whether it
        // succeeded or failed.
        ASSERT_TRUE(waitUntil([screen] { return !screen->loading(); }));
        drainEvents();
    }

    static void click(QWidget* widget)
    {
        // Clicks at the widget's centre; a disabled widget ignores the click, which the
        // closed-form tests rely on.
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    static void type(QLineEdit* input, const QString& text)
    {
        // Typing goes through the field's key handling, so its input filter applies; clear first
        // so earlier text never mixes with the new.
        input->setFocus();
        input->clear();
        QTest::keyClicks(input, text);
    }

    // Empty when no snack bar is showing, so tests can compare against QString() to prove none
    // appeared.
    QString snack() const { return snacks->currentMessage().value_or(QString()); }

    int posts() const { return standIn.hits("POST", PayoutsServiceStandIn::path()); }

    // The overview as the stand-in sends it, held until `gate` opens.
    void holdOverview(Completer<void> gate)
    {
        // The answer is built when the request arrives, from the current payouts fields, so
        // balance changes made by an earlier POST show up in it.
        standIn.route("GET", PayoutsServiceStandIn::path(), [this, gate](const RecordedRequest&) {
            StandInAnswer answer =
                StandInAnswer::json(200, successEnvelope(payouts.overviewJson()));
            answer.heldUntil(gate);
            return answer;
        });
    }

    static bool formOpen(PayoutRequestsScreen* screen)
    {
        // Open means all three controls are enabled; a form with only some enabled counts as
        // neither open nor closed.
        return screen->amountField()->isEnabled() && screen->notesField()->isEnabled() &&
               screen->submitButton()->isEnabled();
    }

    static bool formClosed(PayoutRequestsScreen* screen)
    {
        return !screen->amountField()->isEnabled() && !screen->notesField()->isEnabled() &&
               !screen->submitButton()->isEnabled();
    }

    // Must outlive every service built in open(), which receives it by reference.
    Tokens tokens;
    PayoutsServiceStandIn payouts;
    std::shared_ptr<RecordingUrlLauncher> launcher;
    // Declared after the members above so it is destroyed before them, and the fixture destructor
    // has already removed the screens that listen to it.
    AppLifecycle lifecycle;
    // Owned by the fixture window through Qt parenting, not by this pointer.
    SnackHost* snacks;
};

// With 8000 available against 5000, the share is capped at 1.0 and the field is prefilled with the
// full balance.
TEST_P(PayoutRequestsScreenTest, AnEligibleBalanceOpensTheFormWithTheAvailableAmount)
{
    PayoutRequestsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->overview());
    PayoutBalanceCard* card = screen->balanceCard();
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->availableText()->text(), "80.00 USD");
    EXPECT_EQ(card->badge()->config().label, l10n().payoutsEligibleBadge());
    EXPECT_EQ(card->badge()->config().color, QColor(0xFF22C55Eu));
    EXPECT_EQ(card->caption()->text(), l10n().referralsPayoutEligible("50.00 USD"));
    // 8000 / 5000 would be 1.6; the meter holds 1.0, so the share never exceeds a full bar.
    EXPECT_DOUBLE_EQ(card->meter()->share(), 1.0);
    EXPECT_DOUBLE_EQ(card->meter()->shownShare(), 1.0) << "animations are off";

    // The field holds the bare number, the placeholder the amount with its currency.
    EXPECT_EQ(screen->amountField()->text(), "80.00");
    EXPECT_EQ(screen->amountField()->input()->placeholderText(), "80.00 USD");
    EXPECT_TRUE(formOpen(screen));
    EXPECT_FALSE(screen->formHint()->isVisible());
    EXPECT_FALSE(screen->accountCard()->isVisible());
    EXPECT_TRUE(screen->emptyHistory()->isVisible());
    EXPECT_TRUE(screen->historyRows().empty());

    // The caption sits at the end of the reading direction, the amount at its start.
    const int amountX =
        card->findChild<settings_kit::KitText*>(QStringLiteral("meterAvailable"))->x();
    // In Arabic the layout mirrors: the caption lands left of the amount, so its x is smaller; in
    // English it is larger.
    const bool rtl = QString::fromLatin1(GetParam()) == QLatin1String("ar");
    EXPECT_EQ(screen->layoutDirection() == Qt::RightToLeft, rtl);
    EXPECT_EQ(card->caption()->x() > amountX, !rtl);
}

TEST_P(PayoutRequestsScreenTest, BelowTheMinimumTheFormStaysClosedAndSendsNothing)
{
    // 3750 against 5000: 1250 short, shown as "12.50 USD", and a share of 3750 / 5000 = 0.75.
    payouts.availableMinor = 3750;
    PayoutRequestsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    PayoutBalanceCard* card = screen->balanceCard();
    EXPECT_EQ(card->badge()->config().label, l10n().payoutsNotEligibleBadge());
    EXPECT_EQ(card->badge()->config().color, QColor(0xFFE19213u));
    EXPECT_EQ(card->caption()->text(), l10n().referralsPayoutMoreToMinimum("12.50 USD"));
    EXPECT_DOUBLE_EQ(card->meter()->shownShare(), 0.75);
    EXPECT_TRUE(formClosed(screen));
    EXPECT_FALSE(screen->formHint()->isVisible());
    // Both a click on the disabled button and a direct submitRequest() call must send nothing, so
    // the screen guards submission itself as well as through the button.
    click(screen->submitButton());
    screen->submitRequest();
    drainEvents();
    EXPECT_EQ(posts(), 0);
}

TEST_P(PayoutRequestsScreenTest, ARequestUnderWayBlocksTheFormAndAFinishedOneDoesNot)
{
    PayoutRequestsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    // Each status is checked for the badge text, its colour and whether it keeps a new request
    // from being made.
    const struct {
        const char* status;
        bool blocks;
        QString label;
        QColor tone;
    } cases[] = {
        {"pending", true, l10n().payoutsStatusPending(), QColor(0xFFE19213u)},
        {"approved", true, l10n().payoutsStatusApproved(), QColor(0xFFE19213u)},
        {"processing", true, l10n().payoutsStatusProcessing(), QColor(0xFFE19213u)},
        {"paid", false, l10n().payoutsStatusPaid(), QColor(0xFF22C55Eu)},
        {"rejected", false, l10n().payoutsStatusRejected(), QColor(0xFFE53935u)},
        {"cancelled", false, QStringLiteral("unknown"), QColor(0xFFE19213u)},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.status);
        // One request of 2500 minor units, shown as "25.00 USD", with "Bank" as its notes.
        payouts.requests = {{41, 2500, QString::fromLatin1(entry.status), QStringLiteral("Bank"),
                             QDateTime(QDate(2026, 2, 1), QTime(10, 0), Qt::UTC)}};
        // The same screen is reused; each reload replaces the history with the single row of this
        // case.
        reload(screen);
        ASSERT_EQ(screen->historyRows().size(), 1u);
        PayoutHistoryRow* row = screen->historyRows().front();
        EXPECT_EQ(row->badge()->config().label, entry.label);
        EXPECT_EQ(row->badge()->config().color, entry.tone);
        EXPECT_EQ(row->amount()->text(), "25.00 USD");
        EXPECT_EQ(row->notes()->text(), "Bank");
        EXPECT_FALSE(screen->emptyHistory()->isVisible());
        EXPECT_EQ(formClosed(screen), entry.blocks);
        EXPECT_EQ(formOpen(screen), !entry.blocks);
        EXPECT_EQ(screen->formHint()->isVisible(), entry.blocks);
        if (entry.blocks) {
            EXPECT_EQ(screen->formHint()->text(), l10n().payoutsPendingRequestHint());
        }
    }
}

TEST_P(PayoutRequestsScreenTest, TheAccountOnboardingOpensOnlyAnHttpsLinkOutsideTheApplication)
{
    // Automatic payouts on but the account not ready: the account card shows and the form closes
    // with a hint in the warning colour.
    payouts.automaticPayoutsEnabled = true;
    payouts.stripeConnectReady = false;
    PayoutRequestsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->accountCard()->isVisible());
    EXPECT_TRUE(formClosed(screen));
    EXPECT_EQ(screen->formHint()->text(), l10n().payoutsStripeConnectRequired());
    EXPECT_EQ(screen->formHint()->style().colour, QColor(0xFFE19213u));

    // No browser view inside the desktop application: the system browser takes it.
    click(screen->connectButton());
    // The screen first asks for an in-app browser view, then opens the link in the external
    // application, so two launches are recorded and no error snack appears.
    ASSERT_TRUE(waitUntil([screen] { return !screen->connecting(); }));
    ASSERT_EQ(launcher->launches.size(), 2u);
    EXPECT_EQ(launcher->launches[0].mode, UrlLaunchMode::inAppBrowserView);
    EXPECT_EQ(launcher->launches[1].mode, UrlLaunchMode::externalApplication);
    EXPECT_EQ(launcher->launches[1].url, QUrl(payouts.onboardingUrl));
    EXPECT_EQ(snack(), QString());

    // Plain http, a script scheme, https with no host and a file path are each refused before any
    // launch, so the launcher count stays at two.
    for (const char* address : {"http://connect.example.test/onboarding", "javascript:alert(1)",
                                "https://", "file:///etc/passwd"}) {
        SCOPED_TRACE(address);
        payouts.onboardingUrl = QString::fromLatin1(address);
        // Clearing snacks and analytics per case makes each check see only that case's failure.
        snacks->clearSnackBars();
        analytics->events.clear();
        click(screen->connectButton());
        ASSERT_TRUE(waitUntil([screen] { return !screen->connecting(); }));
        EXPECT_EQ(launcher->launches.size(), 2u) << "nothing more opened";
        EXPECT_EQ(snack(), l10n().payoutsStripeConnectFailed());
        ASSERT_FALSE(analytics->events.empty());
        EXPECT_EQ(analytics->last().name, "payout_stripe_connect_failure");
        // Every refused link is reported with the error code "unknown".
        EXPECT_EQ(std::get<QString>(analytics->last().parameters.at("error_code")), "unknown");
    }

    // The account connected in the browser: the next return to the application opens the form.
    payouts.stripeConnectReady = true;
    // A resume makes the screen reload the overview, which now reports the account ready.
    lifecycle.raiseResumed();
    ASSERT_TRUE(waitUntil([screen] { return screen->canRequest(); }));
    drainEvents();
    EXPECT_FALSE(screen->accountCard()->isVisible());
    EXPECT_TRUE(formOpen(screen));
}

TEST_P(PayoutRequestsScreenTest, ResumingKeepsATypedAmountAndFillsAnEmptyField)
{
    PayoutRequestsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    // Typed text counts as the user's choice and must survive a quiet reload.
    type(screen->amountField()->input(), QStringLiteral("25"));
    payouts.availableMinor = 9000;
    lifecycle.raiseResumed();
    ASSERT_TRUE(waitUntil([screen] {
        return screen->overview() && screen->overview()->balance.availableMinor == 9000;
    }));
    // A resume reload keeps the content on screen instead of switching to the loading state.
    EXPECT_FALSE(screen->loading()) << "the content stayed on show";
    EXPECT_EQ(screen->amountField()->text(), "25");

    // With the field empty, the next resume fills it with the new balance: 9100 minor units become
    // "91.00".
    screen->amountField()->input()->clear();
    payouts.availableMinor = 9100;
    lifecycle.raiseResumed();
    ASSERT_TRUE(waitUntil([screen] {
        return screen->overview() && screen->overview()->balance.availableMinor == 9100;
    }));
    EXPECT_EQ(screen->amountField()->text(), "91.00");

    // A pull fills the field again whatever it holds.
    type(screen->amountField()->input(), QStringLiteral("25"));
    // An explicit reload, unlike a resume, overwrites the typed "25" with "91.00".
    reload(screen);
    EXPECT_EQ(screen->amountField()->text(), "91.00");
}

TEST_P(PayoutRequestsScreenTest, TheAmountIsCheckedBeforeAnythingIsSent)
{
    PayoutRequestsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    QLineEdit* input = screen->amountField()->input();
    // Each entry is refused locally with its field error and no POST: empty needs a value, the
    // others are not valid amounts.
    const struct {
        const char* typed;
        QString error;
    } refused[] = {
        {"", l10n().requiredField()},
        {"1,234.56", l10n().payoutsInvalidAmount()},
        {".", l10n().payoutsInvalidAmount()},
        {"0", l10n().payoutsInvalidAmount()},
    };
    for (const auto& entry : refused) {
        SCOPED_TRACE(entry.typed);
        type(input, QString::fromLatin1(entry.typed));
        click(screen->submitButton());
        EXPECT_EQ(screen->amountField()->config().errorText, entry.error);
        EXPECT_TRUE(screen->amountField()->errorTextShown());
    }
    // The filter keeps letters out.
    type(input, QStringLiteral("8a0"));
    // The letter never reaches the field, leaving "80".
    EXPECT_EQ(input->text(), "80");

    // 80.01 passes the format check but exceeds the 80.00 available: no field error, a snack
    // instead, and nothing sent.
    type(input, QStringLiteral("80.01"));
    click(screen->submitButton());
    EXPECT_EQ(screen->amountField()->config().errorText, std::nullopt);
    EXPECT_EQ(snack(), l10n().payoutsAmountExceedsBalance());
    drainEvents();
    EXPECT_EQ(posts(), 0);

    // What passes is sent in cents; the service judges the minimum.
    for (const auto& [typed, sent] : {std::pair{"12,5", R"({"amount_minor":1250})"},
                                      std::pair{"0.004", R"({"amount_minor":0})"}}) {
        SCOPED_TRACE(typed);
        const int before = posts();
        snacks->clearSnackBars();
        type(input, QString::fromLatin1(typed));
        click(screen->submitButton());
        // Waits for both the POST and the end of submitting so the snack and field state are
        // final.
        ASSERT_TRUE(waitUntil([&] { return !screen->submitting() && posts() == before + 1; }));
        EXPECT_EQ(standIn.requestsTo("POST", PayoutsServiceStandIn::path()).last().body, sent);
        // The service's refusal, in the user's language.
        EXPECT_EQ(snack(), l10n().payoutsAmountBelowThreshold());
        // After a service refusal the typed text stays so the user can correct it.
        EXPECT_EQ(input->text(), QString::fromLatin1(typed)) << "a refusal keeps the form";
    }
}

TEST_P(PayoutRequestsScreenTest, ASuccessfulRequestGoesFirstAndEmptiesTheNotes)
{
    PayoutRequestsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    Completer<void> gate;
    // The overview reload that follows a successful POST is held, so the screen's state before
    // that reload can be checked.
    holdOverview(gate);
    type(screen->amountField()->input(), QStringLiteral("60.00"));
    screen->notesField()->input()->setFocus();
    // Spaces around the notes are trimmed before sending, as the expected body shows.
    QTest::keyClicks(screen->notesField()->input(), QStringLiteral("  To my bank  "));
    click(screen->submitButton());
    EXPECT_TRUE(screen->submitting());
    EXPECT_TRUE(screen->submitButton()->showsSpinner());

    // Before the quiet reload answers, the screen shows what it knows of the new request.
    ASSERT_TRUE(waitUntil([this] { return snack() == l10n().payoutsRequestSuccess(); }));
    EXPECT_EQ(standIn.requestsTo("POST", PayoutsServiceStandIn::path()).at(0).body,
              R"({"amount_minor":6000,"notes":"To my bank"})");
    drainEvents();
    ASSERT_FALSE(screen->historyRows().empty());
    EXPECT_EQ(screen->historyRows().front()->amount()->text(), "60.00 USD");
    EXPECT_EQ(screen->historyRows().front()->badge()->config().label,
              l10n().payoutsStatusPending());
    // The screen updates locally: a pending 60.00 row goes first, the field drops to 8000 − 6000 =
    // 2000 as "20.00", and 2000 below 5000 turns the badge to not eligible.
    EXPECT_EQ(screen->amountField()->text(), "20.00");
    EXPECT_EQ(screen->notesField()->text(), QString());
    EXPECT_EQ(screen->balanceCard()->badge()->config().label, l10n().payoutsNotEligibleBadge());
    EXPECT_TRUE(analytics->last().name == "payout_request_submit");

    // Releasing the gate lets the reload finish; submitting stays true until then.
    gate.complete();
    ASSERT_TRUE(waitUntil([screen] { return !screen->submitting(); }));
    drainEvents();
    EXPECT_EQ(screen->overview()->balance.availableMinor, 2000);
    EXPECT_EQ(screen->amountField()->text(), "20.00");
    // The pending request now in the history keeps the form closed.
    EXPECT_TRUE(formClosed(screen)) << "the new request is under way";
    EXPECT_EQ(screen->formHint()->text(), l10n().payoutsPendingRequestHint());
    EXPECT_EQ(posts(), 1);
}

TEST_P(PayoutRequestsScreenTest, OnlyARateLimitedPayoutIsAskedForAgain)
{
    PayoutRequestsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    // The notes must survive a failed submit along with the prefilled amount.
    screen->notesField()->setText(QStringLiteral("Quarterly"));

    standIn.script("POST", PayoutsServiceStandIn::path(),
                   {StandInAnswer::text(502, "<html>Bad gateway</html>", "text/html")});
    click(screen->submitButton());
    ASSERT_TRUE(waitUntil([screen] { return !screen->submitting(); }));
    EXPECT_EQ(posts(), 1) << "the service may have recorded it";
    // The shown text is whatever the error mapping gives for this failure and fallback, and must
    // not contain the raw HTTP wording.
    EXPECT_EQ(snack(),
              UserFacingErrors::referralsPayout(l10n(), std::nullopt, l10n().payoutsRequestFailed(),
                                                "Payout request failed (HTTP 502)", {}));
    EXPECT_FALSE(snack().contains("HTTP")) << "no raw text";
    EXPECT_EQ(screen->amountField()->text(), "80.00");
    EXPECT_EQ(screen->notesField()->text(), "Quarterly");
    EXPECT_TRUE(screen->historyRows().empty());

    // A 429 is retried after the service's wait, with the fixture's short timings, so this submit
    // makes two POSTs, three in all.
    standIn.script(
        "POST", PayoutsServiceStandIn::path(),
        {StandInAnswer::json(429, {{"error_code", "rate_limited"}}).withHeader("retry-after", "1"),
         StandInAnswer::json(
             201, successEnvelope(
                      {{"request", {{"id", 5}, {"amount_minor", 8000}, {"status", "pending"}}}}))});
    snacks->clearSnackBars();
    click(screen->submitButton());
    ASSERT_TRUE(waitUntil([this] { return snack() == l10n().payoutsRequestSuccess(); }));
    EXPECT_EQ(posts(), 3);
    ASSERT_TRUE(waitUntil([screen] { return !screen->submitting(); }));

    // Still limited after every try: the wait the service asked for.
    payouts.requests.clear();
    reload(screen);
    // The body's retry_after_seconds of 30 reaches the user as the rate-limit message with that
    // count.
    standIn.script(
        "POST", PayoutsServiceStandIn::path(),
        {StandInAnswer::json(429, {{"error_code", "rate_limited"}, {"retry_after_seconds", 30}})});
    snacks->clearSnackBars();
    click(screen->submitButton());
    ASSERT_TRUE(waitUntil([screen] { return !screen->submitting(); }));
    EXPECT_EQ(snack(), l10n().referralsRateLimited(30));
}

TEST_P(PayoutRequestsScreenTest, ABadAnswerShowsTheLoadErrorAndRetryRecovers)
{
    PayoutRequestsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    // A refusal shows the text its mapping gives; an unreadable answer the screen's own.
    const QString refusal = UserFacingErrors::referralsPayout(
        l10n(), std::nullopt, l10n().payoutsLoadFailed(), "Payout request failed (HTTP 500)", {});
    const struct {
        const char* name;
        StandInAnswer answer;
        QString shown;
    } cases[] = {
        {"html page", StandInAnswer::text(500, "<html>Oops</html>", "text/html"), refusal},
        {"html success", StandInAnswer::text(200, "<html>Proxy</html>", "text/html"),
         l10n().payoutsLoadFailed()},
        {"empty success", StandInAnswer::empty(200), l10n().payoutsLoadFailed()},
        {"list", StandInAnswer::json(200, nlohmann::json::array({1, 2})),
         l10n().payoutsLoadFailed()},
        {"currency of another kind", StandInAnswer::json(200, successEnvelope({{"currency", 5}})),
         l10n().payoutsLoadFailed()},
        {"data of another kind", StandInAnswer::json(200, {{"data", "overview"}}),
         l10n().payoutsLoadFailed()},
        {"amount out of range",
         StandInAnswer::json(
             200, successEnvelope(
                      {{"balance", {{"available_minor", std::numeric_limits<qint64>::min()}}}})),
         l10n().payoutsLoadFailed()},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        standIn.route("GET", PayoutsServiceStandIn::path(), entry.answer);
        reload(screen);
        EXPECT_EQ(screen->errorText(), entry.shown);
        // Guards the expected text itself, so a mapping that passed raw HTTP wording through would
        // fail here.
        EXPECT_FALSE(entry.shown.contains("HTTP")) << "no raw text";
        EXPECT_TRUE(screen->errorBanner()->isVisible());
        EXPECT_EQ(screen->errorBanner()->config().message, entry.shown);
        EXPECT_FALSE(screen->balanceCard()->isVisible());
        EXPECT_FALSE(screen->overview());
    }
    // An unauthenticated 401 gets its own sign-in message rather than the generic load failure.
    standIn.route("GET", PayoutsServiceStandIn::path(),
                  StandInAnswer::json(401, errorEnvelope(QStringLiteral("unauthenticated"),
                                                         QStringLiteral("Unauthenticated."))));
    reload(screen);
    EXPECT_EQ(screen->errorText(), l10n().referralsSanctumRequired());

    // Restores a normal answer built from the current payouts fields so the retry button can
    // recover.
    standIn.route("GET", PayoutsServiceStandIn::path(), [this](const RecordedRequest&) {
        return StandInAnswer::json(200, successEnvelope(payouts.overviewJson()));
    });
    click(screen->retryButton());
    ASSERT_TRUE(waitUntil([screen] { return !screen->loading() && screen->overview(); }));
    drainEvents();
    EXPECT_FALSE(screen->errorBanner()->isVisible());
    EXPECT_TRUE(screen->balanceCard()->isVisible());
}

TEST_P(PayoutRequestsScreenTest, AnAnswerAfterTheScreenWentChangesNothing)
{
    Completer<void> gate;
    holdOverview(gate);
    // Built without rate-limit timings because no 429 is sent here.
    auto service =
        std::make_shared<ReferralsPayoutApiService>(tokens, std::make_shared<HttpClient>());
    auto answered = std::make_shared<bool>(false);
    PayoutRequests requests = PayoutRequests::through(service);
    // Wraps the load to record when the service call has returned, so the test knows the late
    // answer reached the screen's side.
    requests.load = [service, answered]() -> QCoro::Task<PayoutsOverview> {
        const PayoutsOverview overview = co_await service->getPayouts();
        *answered = true;
        co_return overview;
    };
    PayoutRequestsScreen::Parts parts;
    parts.lifecycle = &lifecycle;
    // QPointer so the screen can be deleted through it without a raw pointer being kept.
    QPointer<PayoutRequestsScreen> screen =
        new PayoutRequestsScreen(*localization, std::move(requests), parts);
    ASSERT_TRUE(
        waitUntil([this] { return standIn.hits("GET", PayoutsServiceStandIn::path()) == 1; }));
    // The screen goes while its load is still pending; the resume that follows must not start a
    // reload either.
    delete screen.data();
    lifecycle.raiseResumed();
    gate.complete();
    ASSERT_TRUE(waitUntil([answered] { return *answered; }));
    drainEvents();
    // A second GET would mean the resume or the late answer still reached the deleted screen.
    EXPECT_EQ(standIn.hits("GET", PayoutsServiceStandIn::path()), 1) << "no reload after it went";
    EXPECT_EQ(snack(), QString());
}

// Each parameterised test runs once per language.
INSTANTIATE_TEST_SUITE_P(Languages, PayoutRequestsScreenTest, ::testing::Values("en", "ar"));

TEST(PayoutDisplay, TheAmountValidatorReadsCommasAsDecimalPoints)
{
    LocalizationHost host(QStringLiteral("en"));
    const AppLocalizations& l10n = host.l10n();
    // Valid amounts map to minor units by rounding to cents: "1." gives 100, ".5" gives 50 and
    // "0.004" gives 0 yet passes; blank or whitespace-only text needs a value.
    const struct {
        const char* typed;
        std::optional<QString> error;
        std::optional<qint64> minor;
    } cases[] = {
        {"12,5", std::nullopt, 1250},
        {" 80.00 ", std::nullopt, 8000},
        {"1.", std::nullopt, 100},
        {".5", std::nullopt, 50},
        {"0.004", std::nullopt, 0},
        {"1,234.56", l10n.payoutsInvalidAmount(), std::nullopt},
        {".", l10n.payoutsInvalidAmount(), std::nullopt},
        {"0", l10n.payoutsInvalidAmount(), std::nullopt},
        {"0,00", l10n.payoutsInvalidAmount(), std::nullopt},
        {"", l10n.requiredField(), std::nullopt},
        {"   ", l10n.requiredField(), std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.typed);
        const QString typed = QString::fromLatin1(entry.typed);
        EXPECT_EQ(payoutAmountError(typed, l10n), entry.error);
        if (entry.minor) {
            // A failed parse falls back to -1 so the comparison fails rather than reading an empty
            // optional.
            EXPECT_EQ(payoutMajorToMinor(parsePayoutAmount(typed).value_or(-1)), *entry.minor);
        }
    }
}

TEST(PayoutDisplay, CaptionsAndHistoryTextsFollowTheBalanceAndTheLanguage)
{
    LocalizationHost host(QStringLiteral("en"));
    const AppLocalizations& l10n = host.l10n();
    PayoutBalance balance;
    balance.availableMinor = 6000;
    balance.thresholdMinor = 5000;
    // eligible false with 6000 above 5000: the caption follows the service's flag and shows
    // progress, not the eligible text.
    balance.eligible = false;
    balance.availableText = QStringLiteral("$60.00");
    balance.thresholdText = QStringLiteral("$50.00");
    // The service says not eligible although the minimum is reached.
    EXPECT_EQ(payoutThresholdCaption(balance, l10n),
              l10n.referralsPayoutProgress("$60.00", "$50.00"));
    // A difference that leaves the type shows no figure rather than a wrapped one.
    balance.availableMinor = std::numeric_limits<qint64>::min();
    EXPECT_EQ(payoutThresholdCaption(balance, l10n),
              l10n.referralsPayoutProgress("$60.00", "$50.00"));
    // A zero minimum yields a share of 0.0 instead of dividing by zero.
    balance.thresholdMinor = 0;
    EXPECT_EQ(payoutThresholdShare(balance), 0.0);

    PayoutRequest request;
    request.amountMinor = 1234;
    // Without a label the amount is the minor units as a bare decimal, 1234 giving "12.34"; a
    // label replaces it.
    EXPECT_EQ(payoutRequestAmountText(request), "12.34");
    request.amountLabel = QStringLiteral("€12.34");
    EXPECT_EQ(payoutRequestAmountText(request), "€12.34");

    const QDateTime time(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC);
    const QDateTime local = time.toLocalTime();
    // The time is converted to local time and printed as the locale's short date, a space and its
    // short time, for each language.
    for (const char* code : {"en", "ar", "de"}) {
        SCOPED_TRACE(code);
        host.setLanguage(QString::fromLatin1(code));
        const QLocale locale{QString::fromLatin1(code)};
        EXPECT_EQ(payoutRequestTimeText(time, host.l10n()),
                  locale.toString(local.date(), QLocale::ShortFormat) + " " +
                      locale.toString(local.time(), QLocale::ShortFormat));
    }
}

} // namespace
} // namespace velmo::test
