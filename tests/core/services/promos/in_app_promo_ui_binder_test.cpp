#include "promo_fixture.h"

#include "core/ads/ad_prompt_gate.h"
#include "core/services/promos/in_app_promo_local_store.h"
#include "core/services/promos/in_app_promo_ui_binder.h"
#include "core/services/settings_fixture.h"
#include "core/services/vpn/catalog_feedback_api_service.h"
#include "platform/copy_of.h"
#include "support/capture.h"
#include "support/manual_promo_timer.h"

#include <stdexcept>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::PromoServiceStandIn;
using test::runTask;
using test::StandInAnswer;
using test::waitUntil;

// The binder over the stand-in service, its timer fired by the test and a dialog that records
// what it shows and answers as the test says.
class InAppPromoBinderTest : public test::PromoFixture {
protected:
    InAppPromoBinderTest()
    {
        // The binder keeps its timer, hooks and bound flag in static members shared by all tests,
        // so they are cleared before this fixture's hooks go in.
        InAppPromoUiBinder::resetForTests();
        InAppPromoUiBinder::useTimer(timer);
        // The account service is looked up through the fixture on each call, so every request the
        // binder makes carries this fixture's signed-in token.
        InAppPromoUiBinder::accountSource = [this]() -> AccountAuthService& { return service(); };
        InAppPromoUiBinder::surface = InAppPromoSurface{
            .isMounted = [this] { return mounted; },
            .clearSnackBars = [this] { ++snackClears; },
            .showDialog = [this](InAppPromoCampaign campaign) -> QCoro::Task<std::optional<bool>> {
                shown << campaign.id;
                // This captures the gate count while the dialog is up. The first test expects 1,
                // which shows the binder raises the gate itself around the dialog.
                gateWhileShown = AdPromptGate::activeCount();
                if (dialogFails)
                    throw std::runtime_error("no window");
                if (heldDialog)
                    co_return co_await heldDialog->wait();
                co_return copyOf(answer);
            },
        };
    }

    // Order matters here: pending dismissal requests must finish while the fixture's account
    // service still exists, and only then is the static state reset.
    ~InAppPromoBinderTest() override
    {
        // The dismissals run on the account service, which goes with the fixture.
        runTask(InAppPromoUiBinder::whenDismissalsSent());
        InAppPromoUiBinder::resetForTests();
        CatalogFeedbackApiService::serverRemovedNoticePending = false;
        // Some tests raise the gate and never lower it (the mid-fetch test, for one), so it is
        // lowered until empty to keep the count at zero for the next test.
        while (AdPromptGate::activeCount() > 0)
            AdPromptGate::lower();
    }

    // Counts only the GET requests to the active endpoint whose trigger query item equals the
    // given trigger. Each comparison adds 0 or 1.
    int fetches(const QString& trigger) const
    {
        int count = 0;
        for (const auto& request : standIn.requestsTo("GET", PromoServiceStandIn::path("/active")))
            count += request.query.queryItemValue("trigger") == trigger;
        return count;
    }
    int fetches() const { return standIn.hits("GET", PromoServiceStandIn::path("/active")); }

    // Every campaign is called Spring with the same text and differs only by id and trigger. The
    // trigger defaults to "immediate".
    void offer(qint64 id, const QString& trigger = "immediate")
    {
        promos.campaigns << PromoServiceStandIn::campaign(id, "Spring", "20 % off", trigger);
    }

    // The binder shares this timer through useTimer. The test reads arms (how many times it was
    // armed) and pendingDelay (the delay of the current arming).
    std::shared_ptr<test::ManualPromoTimer> timer = std::make_shared<test::ManualPromoTimer>();
    bool mounted = true;
    int snackClears = 0;
    QList<qint64> shown;
    int gateWhileShown = -1;
    // true stands for accepting the offer and std::nullopt for closing the dialog without a
    // choice, which the binder logs as accepted=false.
    std::optional<bool> answer = true;
    // When this is set, the dialog stays open until the test completes it, so the binder's
    // in-between state can be checked.
    std::optional<Completer<std::optional<bool>>> heldDialog;
    bool dialogFails = false;
};

TEST_F(InAppPromoBinderTest, ShowsACampaignOnceAndRemembersItAsShownAndDismissed)
{
    signIn();
    offer(7);
    promos.offersDismissed = true;
    const test::LogCapture logs;

    InAppPromoUiBinder::bind();
    // The second bind changes nothing: the timer stays armed once, with the 1800 ms start delay.
    InAppPromoUiBinder::bind();
    EXPECT_TRUE(InAppPromoUiBinder::isBound());
    EXPECT_EQ(timer->arms, 1);
    EXPECT_EQ(timer->pendingDelay(), 1800ms);

    heldDialog.emplace();
    // The check keeps running while the dialog is held. The returned completer ends when the check
    // finishes.
    const Completer<void> check = timer->fireAndLeaveRunning();
    ASSERT_TRUE(waitUntil([this] { return !shown.isEmpty(); }));
    EXPECT_EQ(gateWhileShown, 1);
    EXPECT_TRUE(InAppPromoUiBinder::isPresenting());
    EXPECT_EQ(snackClears, 1);
    // The shown record is written before the dialog answers; the dismissed record is written only
    // after it closes.
    EXPECT_TRUE(InAppPromoLocalStore::wasShown("7"));
    EXPECT_FALSE(InAppPromoLocalStore::wasDismissed("7"));

    // Closed by a tap outside.
    heldDialog->complete(std::nullopt);
    // Once the check ends, the gate is back at 0, presenting is off, and a nullopt answer both
    // records the campaign as dismissed locally and sends a dismissal.
    runTask(test::outcomeOf(check));
    EXPECT_EQ(AdPromptGate::activeCount(), 0);
    EXPECT_FALSE(InAppPromoUiBinder::isPresenting());
    EXPECT_TRUE(InAppPromoLocalStore::wasDismissed("7"));
    EXPECT_TRUE(logs.contains("In-app promo closed campaign=7 trigger=immediate accepted=false"));
    ASSERT_TRUE(waitUntil([this] { return !promos.dismissedIds().isEmpty(); }));
    EXPECT_EQ(promos.dismissedIds(), QList<qint64>{7});
    const auto dismissals = standIn.requestsTo("POST", PromoServiceStandIn::path("/7/dismiss"));
    ASSERT_EQ(dismissals.size(), 1);
    EXPECT_EQ(dismissals[0].body, "{}");
    EXPECT_EQ(dismissals[0].header("Authorization"), bearer());

    // The service keeps offering it; this installation never shows it again, even with the
    // shown record gone.
    preferences->remove(InAppPromoLocalStore::shownKey);
    heldDialog.reset();
    InAppPromoUiBinder::scheduleCheck();
    timer->fire();
    // The second check does fetch (2 in all), but the local dismissed record alone keeps campaign
    // 7 from showing, and the dismissed list still holds "7" just once.
    EXPECT_EQ(fetches(), 2);
    EXPECT_EQ(shown, QList<qint64>{7});
    EXPECT_EQ(preferences->getStringList(InAppPromoLocalStore::dismissedKey), QStringList{"7"});
}

// While the gate is up, each fire re-arms at 1200 ms without contacting the service. A pending
// removed-server notice is treated as busy in the same way. Once both are clear, one immediate
// fetch shows campaign 7 and the timer stops. The default true answer is logged as accepted=true.
TEST_F(InAppPromoBinderTest, WaitsWhileAnotherPromptIsUpRetryingEvery1200Ms)
{
    signIn();
    offer(7);
    const test::LogCapture logs;
    AdPromptGate::raise();
    InAppPromoUiBinder::scheduleCheck();
    for (int i = 0; i < 2; ++i) {
        timer->fire();
        EXPECT_TRUE(timer->isActive());
        EXPECT_EQ(timer->pendingDelay(), 1200ms);
    }
    AdPromptGate::lower();
    // The catalog's removed-server notice is about to show.
    CatalogFeedbackApiService::serverRemovedNoticePending = true;
    timer->fire();
    EXPECT_EQ(timer->pendingDelay(), 1200ms);
    EXPECT_EQ(fetches(), 0) << "a busy screen asks the service nothing";
    EXPECT_TRUE(shown.isEmpty());

    CatalogFeedbackApiService::serverRemovedNoticePending = false;
    timer->fire();
    EXPECT_EQ(shown, QList<qint64>{7});
    EXPECT_EQ(fetches("immediate"), 1);
    EXPECT_FALSE(timer->isActive());
    EXPECT_TRUE(logs.contains("In-app promo closed campaign=7 trigger=immediate accepted=true"));
}

TEST_F(InAppPromoBinderTest, APromptRaisedDuringTheFetchEndsTheCheck)
{
    signIn();
    Completer<void> answerGate;
    standIn.route(
        "GET", PromoServiceStandIn::path("/active"),
        StandInAnswer::json(
            200, test::successEnvelope({{"promo", PromoServiceStandIn::campaign(7, "A", "B")}}))
            .heldUntil(answerGate));
    InAppPromoUiBinder::scheduleCheck();
    const Completer<void> check = timer->fireAndLeaveRunning();
    ASSERT_TRUE(waitUntil([this] { return fetches() == 1; }));
    AdPromptGate::raise();
    answerGate.complete();
    runTask(test::outcomeOf(check));
    EXPECT_TRUE(shown.isEmpty());
    // The check sees the gate only after the campaign has arrived. It then gives up for good:
    // nothing is shown, nothing is re-armed and nothing is recorded as shown.
    EXPECT_FALSE(timer->isActive()) << "no retry once the campaign was fetched";
    EXPECT_FALSE(InAppPromoLocalStore::wasShown("7"));
}

// There are three phases. First, a campaign already marked shown is fetched and skipped with no
// retry. Second, with no mounted page, the fetched campaign 9 is kept while the timer retries
// every 1500 ms. Third, that kept campaign shows once mounted, even though it has since been
// marked shown and the service now offers nothing.
TEST_F(InAppPromoBinderTest, AShownCampaignIsSkippedUnlessCarriedOverForTheNavigator)
{
    signIn();
    offer(7);
    InAppPromoLocalStore::markShown("7");
    InAppPromoUiBinder::scheduleCheck();
    timer->fire();
    EXPECT_EQ(fetches(), 1);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(timer->isActive());

    // Without a page to show over, the fetched campaign waits 1500 ms at a time.
    promos.campaigns = {PromoServiceStandIn::campaign(9, "Summer", "Two months free")};
    mounted = false;
    InAppPromoUiBinder::scheduleCheck();
    timer->fire();
    EXPECT_EQ(timer->pendingDelay(), 1500ms);
    timer->fire();
    EXPECT_EQ(timer->pendingDelay(), 1500ms);
    EXPECT_EQ(fetches(), 2) << "the carried campaign is not fetched again";

    // Recorded as shown meanwhile: the carried campaign still shows.
    InAppPromoLocalStore::markShown("9");
    promos.campaigns.clear();
    mounted = true;
    timer->fire();
    EXPECT_EQ(shown, QList<qint64>{9});
    EXPECT_EQ(fetches(), 2);
}

TEST_F(InAppPromoBinderTest, AConnectWithinTheStartDelayReplacesTheStartCheck)
{
    signIn();
    offer(7);
    offer(8, "after_vpn_connect");
    InAppPromoUiBinder::bind();
    EXPECT_EQ(timer->pendingDelay(), 1800ms);
    // The after-connect request re-arms the same timer at 1100 ms in place of the pending 1800 ms
    // start check, so one fire fetches only the after_vpn_connect trigger.
    InAppPromoUiBinder::scheduleAfterVpnConnect();
    EXPECT_EQ(timer->pendingDelay(), 1100ms);
    timer->fire();
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(fetches("after_vpn_connect"), 1);
    EXPECT_EQ(fetches("immediate"), 0);
    EXPECT_EQ(shown, QList<qint64>{8});
}

TEST_F(InAppPromoBinderTest, ACampaignShowsOnlyForItsTrigger)
{
    signIn();
    const auto answering = [this](const json& campaign) {
        standIn.route("GET", PromoServiceStandIn::path("/active"),
                      StandInAnswer::json(200, test::successEnvelope({{"promo", campaign}})));
    };
    // The trigger here is padded and mixed-case. At 247 it still matches "after_vpn_connect", so
    // for a carried campaign the trigger is compared without surrounding spaces or case.
    const json afterConnect = PromoServiceStandIn::campaign(8, "A", "B", " After_VPN_Connect ");
    const json immediate = PromoServiceStandIn::campaign(7, "A", "B", "immediate");
    answering(afterConnect);
    runTask(InAppPromoUiBinder::present("immediate"));
    answering(immediate);
    runTask(InAppPromoUiBinder::present("after_vpn_connect"));
    // A fetched campaign shows only when its trigger matches the one asked for: none of the three
    // calls above shows anything.
    runTask(InAppPromoUiBinder::present("sometime"));
    EXPECT_TRUE(shown.isEmpty());

    // A campaign in hand: after-connect ones keep to their trigger, the others show anywhere.
    const auto carried = [](const json& campaign) {
        return InAppPromoCampaign::fromJson(campaign);
    };
    runTask(InAppPromoUiBinder::present("immediate", carried(afterConnect)));
    EXPECT_TRUE(shown.isEmpty());
    // A carried campaign whose trigger is not after-connect shows under any trigger, which gives
    // the final order 7 then 8.
    runTask(InAppPromoUiBinder::present("after_vpn_connect", carried(immediate)));
    runTask(InAppPromoUiBinder::present("after_vpn_connect", carried(afterConnect)));
    EXPECT_EQ(shown, (QList<qint64>{7, 8}));
}

TEST_F(InAppPromoBinderTest, SignedOutAsksNothing)
{
    // No sign-in is done here, so there is no account token. Binding and firing then sends no
    // request of any kind and shows nothing.
    offer(7);
    InAppPromoUiBinder::bind();
    timer->fire();
    EXPECT_TRUE(standIn.requests().isEmpty());
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(InAppPromoBinderTest, FailuresReachTheCallerWithTheFlagsRestored)
{
    signIn();
    offer(7);
    dialogFails = true;
    // The dialog's exception reaches present's caller. Even so, the gate and the presenting flag
    // are restored, and the shown record written before the dialog stays.
    EXPECT_THROW(runTask(InAppPromoUiBinder::present("immediate")), std::runtime_error);
    EXPECT_EQ(AdPromptGate::activeCount(), 0);
    EXPECT_FALSE(InAppPromoUiBinder::isPresenting());
    EXPECT_TRUE(InAppPromoLocalStore::wasShown("7"));
    EXPECT_FALSE(InAppPromoLocalStore::wasDismissed("7"));

    // A preferences store that cannot write ends the check before anything shows.
    dialogFails = false;
    promos.campaigns = {PromoServiceStandIn::campaign(9, "Summer", "Two months free")};
    // The wrapper makes the next single write to the shared preferences fail. That write happens
    // before the dialog, so campaign 9 never shows and the gate is still left at 0.
    auto failing = std::make_shared<test::FailingWritesStore>(preferences);
    failing->failingWrites = 1;
    PreferencesStore::setShared(failing);
    EXPECT_THROW(runTask(InAppPromoUiBinder::present("immediate")), PreferencesStoreError);
    EXPECT_EQ(shown, QList<qint64>{7});
    EXPECT_EQ(AdPromptGate::activeCount(), 0);
    EXPECT_FALSE(InAppPromoUiBinder::isPresenting());
}

} // namespace
} // namespace velmo
