/*
 * Tests the entry gate ladder over the entry fixture. Each start situation is arranged from an
 * account token, the story flag, consent, a tunnel session and stored VPN credentials. firstGate()
 * is then run, and secondGate() too when a second destination is expected. A parameter table
 * covers the start situations. The single tests check the routed analytics event, how many session
 * exchanges a refused profile costs, when the locale start runs, how a failing token read is
 * taken, and how the onboarding resolver reads its two inputs.
 */
#include "entry_fixture.h"
#include "support/event_loop_waits.h"

namespace velmo::test {
namespace {

// The session exchange endpoint whose POST hits are counted.
const QString kSessionPath = QStringLiteral("/api/v1/vpn/session");

using EntryGateLadderTest = EntryFixture;

// Runs once per StartSituation row, and each run is named by the row's name field.
class StartSituationTest : public EntryGateLadderTest,
                           public ::testing::WithParamInterface<StartSituation> {};

// The first gate must give the row's first destination; the second gate is checked only for rows
// that set one.
TEST_P(StartSituationTest, LeadsToItsDestination)
{
    const StartSituation& situation = GetParam();
    arrange(situation);
    EXPECT_EQ(runTask(ladder.firstGate()), situation.first);
    if (situation.second) {
        EXPECT_EQ(runTask(ladder.secondGate()), *situation.second);
    }
}

using D = EntryDestination;
// In these rows, a signed-in account without a stored notice goes to privacy only, and so does a
// finished story with the notice not shown. Every row that reaches the app entry gate has the
// notice shown. There, a valid tunnel session or an account token leads home, even when the
// exchange is refused. Stored VPN credentials without a bearer still lead to sign-in.
INSTANTIATE_TEST_SUITE_P(
    Starts, StartSituationTest,
    ::testing::Values(StartSituation{.name = "FirstStartEver", .first = D::story},
                      StartSituation{.name = "SignedInNoticeNeverStored",
                                     .accountToken = true,
                                     .first = D::privacyOnly},
                      StartSituation{.name = "SignedOutStoryDoneNoticeNotShown",
                                     .storyDone = true,
                                     .first = D::privacyOnly},
                      StartSituation{.name = "SignedOutOnboardedNoIdentity",
                                     .storyDone = true,
                                     .noticeShown = true,
                                     .first = D::appEntryGate,
                                     .second = D::signIn},
                      StartSituation{.name = "StoredVpnCredentialsWithoutBearer",
                                     .storyDone = true,
                                     .noticeShown = true,
                                     .storedVpnCredentials = true,
                                     .first = D::appEntryGate,
                                     .second = D::signIn},
                      StartSituation{.name = "ValidTunnelSessionAlone",
                                     .storyDone = true,
                                     .noticeShown = true,
                                     .validTunnelSession = true,
                                     .first = D::appEntryGate,
                                     .second = D::home},
                      StartSituation{.name = "AccountTokenExchangeWorks",
                                     .accountToken = true,
                                     .noticeShown = true,
                                     .first = D::appEntryGate,
                                     .second = D::home},
                      StartSituation{.name = "AccountTokenExchangeRefused",
                                     .accountToken = true,
                                     .noticeShown = true,
                                     .exchangeRefused = true,
                                     .first = D::appEntryGate,
                                     .second = D::home}),
    [](const auto& row) { return std::string(row.param.name); });

// A signed-out, onboarded device with no identity goes to sign-in. It reports the unified login
// destination with the vpn, account and billing checks all false, and records one monitoring
// schedule.
TEST_F(EntryGateLadderTest, SignedOutWithoutIdentityRoutesToSignInAndSaysSo)
{
    arrange({.name = "", .storyDone = true, .noticeShown = true});
    EXPECT_EQ(runTask(ladder.secondGate()), EntryDestination::signIn);
    const auto routed = routedEvent();
    ASSERT_TRUE(routed);
    EXPECT_EQ(routed->at("destination"), text("unified_login"));
    EXPECT_EQ(routed->at("vpn_ok"), AnalyticsValue(false));
    EXPECT_EQ(routed->at("account_ok"), AnalyticsValue(false));
    EXPECT_EQ(routed->at("billing_auth_ok"), AnalyticsValue(false));
    EXPECT_EQ(monitoring, QStringList{"schedule"});
}

TEST_F(EntryGateLadderTest, ARefusedExchangeStillReachesHomeAfterTheLastTry)
{
    arrange({.name = "", .accountToken = true, .noticeShown = true, .exchangeRefused = true});
    EXPECT_EQ(runTask(ladder.secondGate()), EntryDestination::home);
    // The bearer step, the stored-credentials step (the exchange is this profile's way) and
    // the last try each asked once; none of them stopped the way home.
    EXPECT_EQ(standIn.hits("POST", kSessionPath), 3);
    // Even with the exchange refused, the routed event reports main with all three checks true.
    const auto routed = routedEvent();
    ASSERT_TRUE(routed);
    EXPECT_EQ(routed->at("destination"), text("main"));
    EXPECT_EQ(routed->at("vpn_ok"), AnalyticsValue(true));
    EXPECT_EQ(routed->at("account_ok"), AnalyticsValue(true));
    EXPECT_EQ(routed->at("billing_auth_ok"), AnalyticsValue(true));
}

// With nothing arranged, the locale start has already run once when the first gate returns story.
TEST_F(EntryGateLadderTest, TheLanguageIsAwaitedBeforeTheStory)
{
    EXPECT_EQ(runTask(ladder.firstGate()), EntryDestination::story);
    EXPECT_EQ(localeStarts, 1);
}

// When signed in, the locale start may finish after the gate returns, so the count is waited for
// instead of checked at once.
TEST_F(EntryGateLadderTest, TheLanguageIsStartedWhenSignedIn)
{
    arrange({.name = "", .accountToken = true, .noticeShown = true});
    EXPECT_EQ(runTask(ladder.firstGate()), EntryDestination::appEntryGate);
    EXPECT_TRUE(waitUntil([&] { return localeStarts == 1; }));
}

// A failing read of the stored token does not stop the first gate reaching the app entry gate. The
// second gate then treats the account as signed out, ends on sign-in, and logs that it continues
// as signed out.
TEST_F(EntryGateLadderTest, AFailingStepCountsAsSignedOutAndTheLadderEndsOnSignIn)
{
    arrange({.name = "", .accountToken = true, .storyDone = true, .noticeShown = true});
    // Makes the fixture backend's read of the stored token fail.
    backend->failing << QStringLiteral("read:sanctum_token");
    LogCapture logs;
    EXPECT_EQ(runTask(ladder.firstGate()), EntryDestination::appEntryGate);
    EXPECT_EQ(runTask(ladder.secondGate()), EntryDestination::signIn);
    EXPECT_FALSE(logs.messages().filter(QStringLiteral("continuing as signed out")).isEmpty());
}

// resolve() with its boolean argument false and nothing stored gives story, and with it true gives
// privacy only. The completed flag alone gives privacy only, and the flag plus accepted consent
// gives standard auth. A string stored under the flag's key counts as not done.
TEST_F(EntryGateLadderTest, TheResolverReadsTheNoticeAndTheStoryFlag)
{
    using O = OnboardingEntryDestination;
    EXPECT_EQ(runTask(OnboardingEntryResolver::resolve(false, consent)), O::story);
    EXPECT_EQ(runTask(OnboardingEntryResolver::resolve(true, consent)), O::privacyOnly);
    preferences->setBool(QString::fromLatin1(VelmoOnboardingStore::completedKey), true);
    EXPECT_EQ(runTask(OnboardingEntryResolver::resolve(false, consent)), O::privacyOnly);
    runTask(consent.acceptAll());
    EXPECT_EQ(runTask(OnboardingEntryResolver::resolve(false, consent)), O::standardAuth);
    // A mistyped flag reads as not done.
    preferences->setString(QString::fromLatin1(VelmoOnboardingStore::completedKey), "yes");
    EXPECT_EQ(runTask(OnboardingEntryResolver::resolve(false, consent)), O::story);
}

} // namespace
} // namespace velmo::test
