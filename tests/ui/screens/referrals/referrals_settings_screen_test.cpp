/*
 * Drives the referrals settings screen end to end against ReferralsServiceStandIn. The fixture
 * signs an account in, seeds two active codes and one archived code, and opens the screen through
 * the navigator over a ReferralsApiService with very short retry timings. Each test changes the
 * service's answers or state, clicks widgets found by object name, and waits on the event loop for
 * loads, creations and toggles to end. It then checks widgets, snack bars, clipboard, share
 * records, analytics events and request counts. The fake clock drives the creation lock, and the
 * fixture's own lifecycle drives the reload on resume.
 */
#include "support/event_loop_waits.h"
#include "support/recording_share_service.h"
#include "support/referrals_service_stand_in.h"
#include "support/run_task.h"
#include "support/widget_fixture.h"
#include "ui/navigation/named_page_route.h"
#include "ui/navigation/snack_host.h"
#include "ui/screens/referrals/referrals_program_widgets.h"
#include "ui/screens/referrals/referrals_settings_screen.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/premium_settings_scaffold.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/settings_kit/settings_notes.h"
#include "ui/theme/premium_ui_tokens.h"

#include "core/error_handling/user_facing_errors.h"
#include "core/services/account/referrals_api_service.h"
#include "l10n/app_localizations.h"
#include "platform/app_lifecycle.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

// Supplies the one account token the referrals service accepts, so requests made by open() pass
// its token check; initialize has nothing to prepare.
class Tokens final : public AccountTokenSource {
public:
    std::optional<QString> accountToken() const override { return QStringLiteral("acct-7"); }
    QCoro::Task<void> initialize() override { co_return; }
};

// The referrals screen over the referrals stand-in, in English or Arabic, with the shell's
// snack bars, a recording share dialog, its own lifecycle and the fake clock.
class ReferralsSettingsScreenTest : public WidgetFixture,
                                    public ::testing::WithParamInterface<const char*> {
protected:
    // The service accepts only the token Tokens hands out. Home and payouts are bare QWidget
    // pages, so the payout button's navigation is checked by route name alone. Codes get ids in
    // the order given, active ones first, so JO20 is 1, SPRING 2 and OLD 3, as the row lookups
    // below rely on.
    ReferralsSettingsScreenTest()
        : referrals(standIn, [](const QString& token) { return token == "acct-7"; })
    {
        useLanguage(QString::fromLatin1(GetParam()));
        navigator->setHome(namedPageRoute(QStringLiteral("home"), [] { return new QWidget; }));
        navigator->setNamedRoute(QString::fromLatin1(ReferralsSettingsScreen::payoutsRouteName),
                                 [] { return new QWidget; });
        snacks = new SnackHost(&window);
        // Made current so the screen's snack messages land in this host, where snackShows reads
        // them.
        snacks->makeCurrent();
        authState.commitAccount(true);
        referrals.setCodes({"JO20", "SPRING"}, {"OLD"});
        window.show();
    }

    // The screens go before the lifecycle and share dialog they listen to.
    ~ReferralsSettingsScreenTest() override
    {
        // Member destructors run only after this body, so deleting the navigator here is what
        // destroys the screens ahead of lifecycle and share.
        delete navigator;
        navigator = nullptr;
    }

    const AppLocalizations& l10n() const { return localization->l10n(); }

    // Opens the screen as the settings do and waits for its first load to end.
    ReferralsSettingsScreen* open()
    {
        // Short retry timings keep any retry by the service within a test's waits.
        auto service = std::make_shared<ReferralsApiService>(
            RoridadAvuClient(tokens, std::make_shared<HttpClient>()), ApiRateLimitRetry::Sleeper{},
            ApiRateLimitRetryTimings{1ms, 1ms, 5ms, 5ms});
        ReferralsScreenParts parts;
        parts.authState = &authState;
        parts.lifecycle = &lifecycle;
        parts.share = &share;
        parts.clock = &clock;
        auto requests = ReferralsRequests::through(service);
        navigator->push(
            namedPageRoute(QString::fromLatin1(ReferralsSettingsScreen::routeName), [&] {
                return new ReferralsSettingsScreen(*localization, requests, parts);
            }));
        // A null screen is reported as a failure and still returned, so callers guard with
        // ASSERT_NE before using it.
        auto* screen = dynamic_cast<ReferralsSettingsScreen*>(navigator->currentWidget());
        EXPECT_NE(screen, nullptr);
        if (screen) {
            EXPECT_TRUE(waitUntil([screen] { return !screen->isLoading(); }));
        }
        // Drains what the first load left queued, so the tests start from a settled widget tree.
        drainEvents();
        return screen;
    }

    template <typename W = QWidget>
    static W* find(QWidget* within, const char* name)
    {
        return within->findChild<W*>(QString::fromLatin1(name));
    }

    // Code rows are named after the code id, so a row is found by id rather than by position.
    static QWidget* codeRow(ReferralsSettingsScreen* screen, qint64 id)
    {
        return screen->findChild<QWidget*>(QStringLiteral("referralCode_") + QString::number(id));
    }

    static void click(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    // Focus and clear first, so the keystrokes replace any earlier text rather than append to it.
    static void type(ReferralsSettingsScreen* screen, const QString& text)
    {
        screen->codeInput()->setFocus();
        screen->codeInput()->clear();
        QTest::keyClicks(screen->codeInput(), text);
    }

    // Cleared once seen, so that the next one shows at once.
    bool snackShows(const QString& text)
    {
        const bool shown = waitUntil([this, text] { return snacks->currentMessage() == text; });
        snacks->clearSnackBars();
        return shown;
    }

    // POST counts only creation requests and GET counts overview loads, so together they tell how
    // many creations and loads reached the service.
    int posts() const { return standIn.hits("POST", ReferralsServiceStandIn::path("/codes")); }
    int gets() const { return standIn.hits("GET", ReferralsServiceStandIn::path()); }

    Tokens tokens;
    ReferralsServiceStandIn referrals;
    AppLifecycle lifecycle;
    RecordingShareService share;
    SnackHost* snacks;
};

// A signed-out account still triggers the overview load, yet only the sign-in banner is visible.
// The content, load error and hero stay hidden, and the scaffold keeps its default background.
TEST_P(ReferralsSettingsScreenTest, SignedOutShowsOnlyTheSignInBanner)
{
    authState.commitAccount(false);
    ReferralsSettingsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(gets(), 1) << "the load runs all the same";
    auto* banner = find<SettingsInfoBanner>(screen, "referralsSignedOutBanner");
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->config().message, l10n().referralsSanctumRequired());
    EXPECT_FALSE(screen->scrollArea()->isVisible());
    EXPECT_FALSE(find(screen, "referralsLoadError")->isVisible());
    EXPECT_FALSE(screen->showsProgramHero());
    EXPECT_EQ(screen->scaffold()->config().backgroundColor, std::nullopt);
}

TEST_P(ReferralsSettingsScreenTest, AStartedProgrammeSharesCopiesAndLeadsToPayouts)
{
    // Seven activity entries are seeded, and only recentActivityShown of them may appear as items.
    for (int index = 0; index < 7; ++index)
        referrals.activity.push_back(
            {{"label", utf8(QStringLiteral("Signup %1").arg(index))}, {"at", "2026-03-1"}});
    ReferralsSettingsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->overview());
    EXPECT_TRUE(screen->showsProgramHero());
    EXPECT_EQ(screen->scaffold()->config().backgroundColor, PremiumUiTokens::yellowAccent)
        << "the bar and the hero read as one surface";
    EXPECT_NE(find(screen, "referralsProgramHero"), nullptr);
    EXPECT_EQ(screen->findChildren<QWidget*>(QStringLiteral("referralsActivityItem")).size(),
              ReferralsSettingsScreen::recentActivityShown);
    auto* usage = find<settings_kit::KitText>(screen, "trailing");
    ASSERT_NE(usage, nullptr);
    // The usage text reads three seeded codes against a limit of five.
    EXPECT_EQ(usage->text(), l10n().referralsCodesUsage(3, 5));

    // The link copies from its text and its button; sharing hands over the share message.
    const QString link = *screen->overview()->shareableLink();
    QGuiApplication::clipboard()->clear();
    click(find(screen, "referralLinkText"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
    EXPECT_TRUE(snackShows(l10n().copiedLabel(l10n().referralLinkLabel())));
    // Row 2 is SPRING. Copying a code records no link-share event, so the analytics below hold
    // just the link copy and the share sheet.
    click(find(codeRow(screen, 2), "copy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "SPRING");
    click(find(screen, "referralShareLink"));
    ASSERT_EQ(share.shares.size(), 1u);
    EXPECT_EQ(share.shares.at(0).text, screen->overview()->shareMessage());
    EXPECT_TRUE(share.shares.at(0).text.contains(link));
    std::vector<AnalyticsValue> channels;
    for (const auto& event : analytics->events)
        if (event.name == "referral_link_share")
            channels.push_back(event.parameters.at(QStringLiteral("channel")));
    EXPECT_EQ(channels,
              (std::vector<AnalyticsValue>{QStringLiteral("copy"), QStringLiteral("share_sheet")}));

    auto* payout = find<ReferralsPayoutBanner>(screen, "referralsPayoutBanner");
    ASSERT_NE(payout, nullptr);
    // The banner's button leads to the payouts route registered in the fixture.
    click(payout->button());
    EXPECT_EQ(navigator->currentRouteName(), ReferralsSettingsScreen::payoutsRouteName);
}

// With creationsPerHour at 0 the creation fails as rate limited. A retry-after of 999 seconds
// locks creation for 300, the five-minute ceiling. A retry-after of 0, or none, leaves creation
// open with no timer. The snack carries whatever retry-after came back. Each case pops its screen
// and drains events, so the next open starts fresh.
TEST_P(ReferralsSettingsScreenTest, ARateLimitLocksCreationForAtMostFiveMinutes)
{
    struct Case {
        std::optional<qint64> retryAfter;
        std::optional<qint64> lockedSeconds;
    };
    for (const Case& c :
         {Case{999, 300}, Case{0, std::nullopt}, Case{std::nullopt, std::nullopt}}) {
        // -1 marks the case without a retry-after in the trace.
        SCOPED_TRACE(c.retryAfter ? *c.retryAfter : -1);
        referrals.creationsPerHour = 0;
        referrals.retryAfterSeconds = c.retryAfter;
        ReferralsSettingsScreen* screen = open();
        ASSERT_NE(screen, nullptr);
        type(screen, QStringLiteral("SUMMER"));
        click(screen->createButton());
        ASSERT_TRUE(waitUntil([screen] { return !screen->isCreating(); }));
        EXPECT_TRUE(snackShows(UserFacingErrors::referrals(
            l10n(), std::nullopt, QStringLiteral("rate_limited"),
            l10n().referralsCreateCodeFailed(), std::nullopt,
            c.retryAfter ? std::optional(int(*c.retryAfter)) : std::nullopt)));
        EXPECT_EQ(screen->isRateLimited(), c.lockedSeconds.has_value());
        EXPECT_EQ(screen->createButton()->isEnabled(), !c.lockedSeconds);
        EXPECT_EQ(screen->creationLockTimer().isActive(), c.lockedSeconds.has_value());
        if (c.lockedSeconds) {
            EXPECT_EQ(screen->creationLockTimer().currentArm().count(), *c.lockedSeconds * 1000);
            // The timer's end renders the row again; before the lock's end it waits on.
            clock.advance(std::chrono::seconds(*c.lockedSeconds) - 1s);
            // At 299 of the 300 seconds the lock still holds and the timer is rearmed for the last
            // second.
            screen->followCreationLock();
            EXPECT_FALSE(screen->createButton()->isEnabled());
            EXPECT_EQ(screen->creationLockTimer().currentArm().count(), 1000);
            clock.advance(1s);
            screen->followCreationLock();
            EXPECT_TRUE(screen->createButton()->isEnabled());
            EXPECT_FALSE(screen->isRateLimited());
        }
        navigator->pop();
        drainEvents();
    }
}

// Input is trimmed before use. Blank input stops at a required-field snack with no POST, and "
// summer " is sent as summer with its case kept. After a creation the input clears and the
// overview reloads without raising the loading flag, giving the second GET and four codes.
TEST_P(ReferralsSettingsScreenTest, ABlankCodeSendsNothingAndACreatedOneReloadsSilently)
{
    ReferralsSettingsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    type(screen, QStringLiteral("   "));
    click(screen->createButton());
    EXPECT_TRUE(snackShows(l10n().requiredField()));
    EXPECT_EQ(posts(), 0);

    type(screen, QStringLiteral(" summer "));
    click(screen->createButton());
    EXPECT_TRUE(snackShows(l10n().referralsCreateCodeSuccess()));
    ASSERT_TRUE(waitUntil([screen] { return screen->overview()->codes->items.size() == 4; }));
    EXPECT_EQ(standIn.requestsTo("POST", ReferralsServiceStandIn::path("/codes")).at(0).body,
              R"({"code":"summer"})");
    EXPECT_TRUE(screen->codeInput()->text().isEmpty());
    EXPECT_FALSE(screen->isLoading()) << "the reload after a creation is silent";
    EXPECT_EQ(gets(), 2);

    // At the cap the row gives way to the banner.
    referrals.maxCodes = 4;
    // With four codes held, maxCodes at 4 puts the account at its cap on this reload, so the
    // creation panel is removed rather than hidden and the cap banner names the limit.
    screen->reload();
    ASSERT_TRUE(waitUntil([screen] { return !screen->isLoading(); }));
    EXPECT_EQ(find(screen, "referralsCreationPanel"), nullptr);
    auto* cap = find<SettingsInfoBanner>(screen, "referralsAtCap");
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(cap->config().message, l10n().referralsAtCapBanner(4));
}

// The toggled id is set at the click and cleared once the follow-up reload ends, and success is
// read from that reloaded overview. Archiving SPRING leaves it inactive with a restore button, and
// OLD is restored. When the service forgets toggled codes, the reload lacks code 3, so the failure
// snack shows and its row disappears even though the PATCH was sent. That makes two PATCHes to
// code 3 in all.
TEST_P(ReferralsSettingsScreenTest, AToggleIsJudgedOnTheReloadedOverview)
{
    ReferralsSettingsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    click(find(codeRow(screen, 2), "archive"));
    EXPECT_EQ(screen->togglingCodeId(), 2);
    EXPECT_TRUE(snackShows(l10n().referralsArchiveCodeSuccess()));
    ASSERT_TRUE(waitUntil([screen] { return !screen->togglingCodeId(); }));
    EXPECT_FALSE(screen->overview()->codeItemById(2)->isActive);
    EXPECT_NE(find(codeRow(screen, 2), "restore"), nullptr);

    click(find(codeRow(screen, 3), "restore"));
    EXPECT_TRUE(snackShows(l10n().referralsRestoreCodeSuccess()));
    ASSERT_TRUE(waitUntil([screen] { return !screen->togglingCodeId(); }));

    referrals.forgetsToggledCodes = true;
    click(find(codeRow(screen, 3), "archive"));
    EXPECT_TRUE(snackShows(l10n().referralsToggleCodeFailed()));
    ASSERT_TRUE(waitUntil([screen] { return !screen->togglingCodeId(); }));
    EXPECT_EQ(codeRow(screen, 3), nullptr);
    EXPECT_EQ(standIn.hits("PATCH", ReferralsServiceStandIn::path("/codes/3")), 2);
}

// With JO20 the only active code, its archive button is disabled and a click starts no toggle. The
// row explains why and carries the bootstrap badge, while OLD, id 2 here, gets the archived hint.
TEST_P(ReferralsSettingsScreenTest, TheLastActiveCodeCannotBeArchived)
{
    referrals.setCodes({"JO20"}, {"OLD"});
    ReferralsSettingsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    QWidget* row = codeRow(screen, 1);
    ASSERT_NE(row, nullptr);
    auto* archive = find<QAbstractButton>(row, "archive");
    ASSERT_NE(archive, nullptr);
    EXPECT_FALSE(archive->isEnabled());
    click(archive);
    EXPECT_FALSE(screen->togglingCodeId());
    auto* hint = find<settings_kit::KitText>(row, "hint");
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), l10n().referralsArchiveLockedCreateHint());
    EXPECT_NE(find(row, "bootstrapBadge"), nullptr);
    auto* archivedHint = find<settings_kit::KitText>(codeRow(screen, 2), "hint");
    ASSERT_NE(archivedHint, nullptr);
    EXPECT_EQ(archivedHint->text(), l10n().referralsArchivedCodeHint());
}

// With no active code there is no link to copy or share. The share row and active-codes section
// are absent and a visible banner says why, while the archived section stays.
TEST_P(ReferralsSettingsScreenTest, OnlyArchivedCodesOfferNoLinkAndSayWhy)
{
    referrals.setCodes({}, {"OLD", "OLDER"});
    ReferralsSettingsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(find(screen, "referralShareCopyRow"), nullptr);
    auto* hint = find<SettingsInfoBanner>(screen, "referralsNoActiveCode");
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(find(screen, "referralsActiveCodes"), nullptr);
    EXPECT_NE(find(screen, "referralsArchivedCodes"), nullptr);
}

// A programme not yet started shows onboarding and the setup-pending hint and still shows the
// stats row. With payoutShown false it has no payout banner. Its retry starts a load at once,
// counted as the second GET.
TEST_P(ReferralsSettingsScreenTest, NotStartedShowsTheOnboardingAndSetupHint)
{
    referrals.started = false;
    referrals.payoutShown = false;
    ReferralsSettingsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    EXPECT_NE(find(screen, "referralsOnboarding"), nullptr);
    auto* pending = find<SettingsInfoBanner>(screen, "referralsSetupPending");
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->config().message, l10n().referralsSetupPendingHint());
    EXPECT_EQ(find(screen, "referralsPayoutBanner"), nullptr);
    EXPECT_NE(find(screen, "referralsStatsRow"), nullptr);
    click(find(screen, "referralsNotStartedRetry"));
    EXPECT_TRUE(screen->isLoading());
    ASSERT_TRUE(waitUntil([screen] { return !screen->isLoading(); }));
    EXPECT_EQ(gets(), 2);
}

// An HTML 500 maps to user-facing text without the status code, and the error replaces the
// content. A well-formed envelope whose has_started is the string "yes", and an overview whose
// available_minor is the lowest qint64, both end as the generic load failure.
TEST_P(ReferralsSettingsScreenTest, LoadFailuresShowTheMappedTextAndRetry)
{
    standIn.route("GET", ReferralsServiceStandIn::path(),
                  StandInAnswer::text(500, "<html>oops</html>", "text/html"));
    ReferralsSettingsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    const QString mapped = UserFacingErrors::referrals(
        l10n(), std::nullopt, std::nullopt, l10n().referralsLoadFailed(),
        QStringLiteral("Referrals request failed (HTTP 500)"), std::nullopt);
    EXPECT_EQ(screen->loadError(), mapped);
    EXPECT_FALSE(mapped.contains("500"));
    EXPECT_TRUE(find(screen, "referralsLoadError")->isVisible());
    EXPECT_FALSE(screen->scrollArea()->isVisible());

    standIn.route("GET", ReferralsServiceStandIn::path(),
                  StandInAnswer::json(200, {{"data", {{"has_started", "yes"}}}}));
    click(find(screen, "referralsRetry"));
    ASSERT_TRUE(waitUntil([screen] { return !screen->isLoading(); }));
    EXPECT_EQ(screen->loadError(), l10n().referralsLoadFailed()) << "an unreadable answer";

    nlohmann::json outOfRange = referrals.overviewJson();
    outOfRange["payout"]["available_minor"] = std::numeric_limits<qint64>::min();
    standIn.route("GET", ReferralsServiceStandIn::path(),
                  StandInAnswer::json(200, successEnvelope(outOfRange)));
    click(find(screen, "referralsRetry"));
    ASSERT_TRUE(waitUntil([screen] { return !screen->isLoading(); }));
    EXPECT_EQ(screen->loadError(), l10n().referralsLoadFailed()) << "an amount out of range";

    // Answers from the service's current state at each request, so the retry loads the seeded
    // overview and clears the error.
    standIn.route("GET", ReferralsServiceStandIn::path(), [this](const RecordedRequest&) {
        return StandInAnswer::json(200, successEnvelope(referrals.overviewJson()));
    });
    click(find(screen, "referralsRetry"));
    ASSERT_TRUE(waitUntil([screen] { return !screen->isLoading(); }));
    EXPECT_EQ(screen->loadError(), std::nullopt);
    EXPECT_TRUE(screen->scrollArea()->isVisible());
}

// The gate holds the GET's answer open, so the resumed reload can be seen mid-flight with its
// loading flag and spinner. referredCount changes first, so the released answer proves the screen
// shows the reloaded data.
TEST_P(ReferralsSettingsScreenTest, ResumingReloadsWithTheSpinner)
{
    ReferralsSettingsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    Completer<void> gate;
    standIn.route("GET", ReferralsServiceStandIn::path(), [this, gate](const RecordedRequest&) {
        return StandInAnswer::json(200, successEnvelope(referrals.overviewJson())).heldUntil(gate);
    });
    referrals.referredCount = 8;
    lifecycle.raiseResumed();
    EXPECT_TRUE(screen->isLoading());
    EXPECT_TRUE(find(screen, "referralsSpinner")->isVisible());
    // Waits until the second GET has reached the service before releasing its answer.
    ASSERT_TRUE(waitUntil([this] { return gets() == 2; }));
    auto release = gate;
    release.complete();
    ASSERT_TRUE(waitUntil([screen] { return !screen->isLoading(); }));
    EXPECT_EQ(screen->overview()->stats.referredCount, 8);
}

// Runs every screen test once in English and once in Arabic.
INSTANTIATE_TEST_SUITE_P(Languages, ReferralsSettingsScreenTest, ::testing::Values("en", "ar"));

} // namespace
} // namespace velmo::test
