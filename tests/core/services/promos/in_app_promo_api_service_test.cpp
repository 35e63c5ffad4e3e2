/*
 * Tests InAppPromoApiService against campaigns served by PromoServiceStandIn. api() builds a fresh
 * service over the fixture's service() for each call, and fetch runs fetchActive for one trigger.
 * The tests check the shape of the fetch and dismiss requests, that each malformed or failed
 * answer gives no campaign, which of those failures are logged, and that nothing is sent without a
 * signed-in account.
 */
#include "promo_fixture.h"

#include "core/services/promos/in_app_promo_api_service.h"
#include "support/capture.h"

namespace velmo {
namespace {

using nlohmann::json;
using test::PromoServiceStandIn;
using test::runTask;
using test::StandInAnswer;

class InAppPromoApiServiceTest : public test::PromoFixture {
protected:
    InAppPromoApiService api() { return InAppPromoApiService(&service()); }

    std::optional<InAppPromoCampaign> fetch(const QString& trigger)
    {
        return runTask(api().fetchActive(trigger));
    }

    // Only an error entry in the "promo" category that starts with the prefix counts.
    static bool loggedWithPrefix(const test::LogCapture& logs, const QString& prefix)
    {
        for (const LogEntry& entry : logs.entries())
            if (entry.category == "promo" && entry.level == LogLevel::error &&
                entry.message.startsWith(prefix))
                return true;
        return false;
    }
};

TEST_F(InAppPromoApiServiceTest, AsksForTheTriggerAndDismissesWithAnEmptyObject)
{
    signIn();
    // Only campaign 8 is given the trigger "after_vpn_connect".
    promos.campaigns = {
        PromoServiceStandIn::campaign(7, "Spring", "20 % off"),
        PromoServiceStandIn::campaign(8, "Connected", "Thanks", "after_vpn_connect")};

    const auto campaign = fetch("after_vpn_connect");
    ASSERT_TRUE(campaign);
    EXPECT_EQ(campaign->id, 8);
    EXPECT_EQ(campaign->inAppTrigger, "after_vpn_connect");
    const auto gets = standIn.requestsTo("GET", PromoServiceStandIn::path("/active"));
    ASSERT_EQ(gets.size(), 1);
    EXPECT_EQ(gets[0].target, "/api/v1/promos/active?trigger=after_vpn_connect");
    EXPECT_EQ(gets[0].header("Authorization"), bearer());
    // The GET carries no Content-Type, while the dismiss POST below sends "{}" as JSON.
    EXPECT_EQ(gets[0].header("Content-Type"), std::nullopt);

    EXPECT_TRUE(runTask(api().dismiss(8)));
    const auto posts = standIn.requestsTo("POST", PromoServiceStandIn::path("/8/dismiss"));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].body, "{}");
    EXPECT_EQ(posts[0].header("Authorization"), bearer());
    EXPECT_EQ(posts[0].header("Content-Type"), "application/json");
    EXPECT_EQ(promos.dismissedIds(), QList<qint64>{8});
    // Once dismissed, 8 is no longer offered for its trigger, while 7 still answers "immediate".
    EXPECT_EQ(fetch("after_vpn_connect"), std::nullopt);
    EXPECT_EQ(fetch("immediate")->id, 7);
}

TEST_F(InAppPromoApiServiceTest, AnythingButAValidCampaignGivesNone)
{
    signIn();
    const json valid = PromoServiceStandIn::campaign(7, "Spring", "20 % off");
    struct Case {
        const char* name;
        StandInAnswer answer;
        // A failure rather than an answer that holds nothing: logged.
        bool logged = false;
    };
    // An error status, a null promo, a non-object data or promo, and an id of 0 all give none
    // quietly. Only an answer that is not JSON and a dropped connection are logged.
    const Case cases[] = {
        {"refused", StandInAnswer::json(500, test::successEnvelope({{"promo", valid}}))},
        {"no promo", StandInAnswer::json(200, test::successEnvelope({{"promo", nullptr}}))},
        {"data no object", StandInAnswer::json(200, {{"data", json::array({valid})}})},
        {"promo no object", StandInAnswer::json(200, test::successEnvelope({{"promo", "7"}}))},
        {"invalid campaign",
         StandInAnswer::json(200, test::successEnvelope({{"promo", {{"id", 0}}}}))},
        {"not json", StandInAnswer::text(200, "<html>maintenance</html>", "text/html"), true},
        {"dropped", StandInAnswer::drop(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::LogCapture logs;
        standIn.route("GET", PromoServiceStandIn::path("/active"), c.answer);
        EXPECT_EQ(fetch("immediate"), std::nullopt);
        EXPECT_EQ(loggedWithPrefix(logs, "In-app promo fetch error: "), c.logged);
    }

    const test::LogCapture logs;
    // The "{id}" route answers a dismiss of any id.
    standIn.route("POST", PromoServiceStandIn::path("/{id}/dismiss"), StandInAnswer::empty(500));
    EXPECT_FALSE(runTask(api().dismiss(7)));
    // A 500 on dismiss returns false without a log entry. Only the dropped connection below is
    // logged.
    EXPECT_FALSE(loggedWithPrefix(logs, "In-app promo dismiss error: "));
    standIn.route("POST", PromoServiceStandIn::path("/{id}/dismiss"), StandInAnswer::drop());
    EXPECT_FALSE(runTask(api().dismiss(7)));
    EXPECT_TRUE(loggedWithPrefix(logs, "In-app promo dismiss error: "));
}

TEST_F(InAppPromoApiServiceTest, WithoutAnAccountNothingIsSent)
{
    promos.campaigns = {PromoServiceStandIn::campaign(7, "Spring", "20 % off")};
    EXPECT_EQ(fetch("immediate"), std::nullopt);
    EXPECT_FALSE(runTask(api().dismiss(7)));
    // Signed out, neither the fetch nor the dismiss sends any request.
    EXPECT_TRUE(standIn.requests().isEmpty());
}

} // namespace
} // namespace velmo
