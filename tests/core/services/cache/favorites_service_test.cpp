#include "favorites_fixture.h"

#include "core/utils/client_platform.h"
#include "support/capture.h"
#include "support/recording_analytics_sink.h"

namespace velmo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FavoritesFixture;
using test::FavoritesServiceStandIn;
using test::runTask;
using test::StandInAnswer;

// The client meta sent with writes: the VPN user name, or JSON null when there is none, together
// with the platform constant.
json clientMeta(const std::optional<QString>& userName)
{
    return {{"username", userName ? json(userName->toStdString()) : json()},
            {"platform", kClientPlatform}};
}

class FavoritesServiceTest : public FavoritesFixture {
protected:
    FavoritesServiceTest() { signIn(); }

    // Lets the account's status say its dashboard is not ready, until `dashboardReady`.
    void dashboardNotReady()
    {
        // Replaces the account-status route. The lambda reads dashboardReady on each request, so
        // changing it later changes the next answer.
        standIn.route("GET", "/api/v1/auth/me", [this](const test::RecordedRequest&) {
            const auto& account = accounts.accounts().first();
            return StandInAnswer::json(
                200,
                test::successEnvelope(
                    {{"user", test::AccountServiceStandIn::userJson(account)},
                     {"account", {{"email_verified", true}, {"dashboard_ready", dashboardReady}}},
                     {"vpn", test::AccountServiceStandIn::vpnJson(account)}}));
        });
    }

    bool dashboardReady = false;

    QList<test::RecordedRequest> favoritesRequestsOf(const QByteArray& method) const
    {
        return standIn.requestsTo(method, FavoritesServiceStandIn::path());
    }
};

TEST_F(FavoritesServiceTest, TogglesWithinThePauseGoOutAsOnePatchInTheirFirstOrder)
{
    const auto analytics = test::RecordingAnalyticsSink::install();
    auto& appCache = openCache();
    // Reading the list once gives the service version v1 for the later PATCH.
    runTask(favorites().getFavorites());
    ASSERT_EQ(favorites().lastKnownVersion(), "v1");

    // The pause ends when the test says: all three toggles are taken in within it.
    flushGate.emplace();
    ASSERT_TRUE(runTask(appCache.addFavoriteServerId("A")).isSuccess);
    ASSERT_TRUE(runTask(appCache.addFavoriteServerId("B")).isSuccess);
    ASSERT_TRUE(runTask(appCache.removeFavoriteServerId("A")).isSuccess);
    EXPECT_EQ(localFavorites(), QStringList({"B"}));
    // Each toggle starts its own pause of 450 ms. All three are recorded while the gate holds
    // them, and no PATCH has gone out yet.
    ASSERT_TRUE(test::waitUntil([&] { return flushPauses.size() == 3; }));
    EXPECT_EQ(flushPauses.first(), 450ms);
    EXPECT_EQ(favoritesRequests("PATCH"), 0);
    flushGate->complete();

    ASSERT_TRUE(test::waitUntil([&] { return favoritesRequests("PATCH") == 1; }));
    const auto patch = favoritesRequestsOf("PATCH").first();
    // The net operations go out in the order each server was first toggled. A was added, then
    // removed, so its remove comes ahead of B's add.
    EXPECT_EQ(patch.json(),
              json({{"operations",
                     {{{"op", "remove"}, {"server_id", "A"}}, {{"op", "add"}, {"server_id", "B"}}}},
                    {"last_known_version", "v1"},
                    {"client_meta", clientMeta("ann-vpn")}}));
    EXPECT_EQ(patch.header("Authorization"), "Bearer " + accounts.liveTokens().first());
    EXPECT_EQ(patch.header("Content-Type"), "application/json");
    EXPECT_EQ(favoritesStandIn.favorites(), QStringList({"B"}));
    EXPECT_TRUE(test::waitUntil([&] { return favorites().lastKnownVersion() == "v2"; }));

    // Adding a favourite again changes nothing here but still tells the service.
    ASSERT_TRUE(runTask(appCache.addFavoriteServerId("B")).isSuccess);
    EXPECT_EQ(localFavorites(), QStringList({"B"}));
    ASSERT_TRUE(test::waitUntil([&] { return favoritesRequests("PATCH") == 2; }));
    EXPECT_EQ(favoritesRequestsOf("PATCH").last().json()["operations"],
              json({{{"op", "add"}, {"server_id", "B"}}}));
    EXPECT_EQ(favoritesRequestsOf("PATCH").last().json()["last_known_version"], "v2");
    // Every pause has ended and only the last of each run flushed: nothing more can go out.
    EXPECT_EQ(flushPausesEnded, 4);
    EXPECT_EQ(favoritesRequests("PATCH"), 2);
    EXPECT_TRUE(test::waitUntil([&] { return favorites().lastKnownVersion() == "v3"; }));
    // Four toggles give four analytics events.
    EXPECT_EQ(analytics->events.size(), 4u);
    EXPECT_EQ(analytics->last().name, "favorite_toggled");
    // setSink is a static call, so the sink is cleared before the recorded sink it points to is
    // destroyed.
    AnalyticsService::setSink(nullptr);
}

TEST_F(FavoritesServiceTest, ANewOrderReplacesTheServicesListAtOnce)
{
    // With no user name, the client meta carries null.
    userName.reset();
    auto& appCache = openCache();
    ASSERT_TRUE(runTask(appCache.setFavoriteServerIds({"B", "A"})).isSuccess);

    // Checked without waiting, because the PUT has already gone out when setFavoriteServerIds
    // returns.
    ASSERT_EQ(favoritesRequests("PUT"), 1);
    EXPECT_EQ(favoritesRequestsOf("PUT").first().json(),
              json({{"favorites", {{{"server_id", "B"}}, {{"server_id", "A"}}}},
                    {"client_meta", clientMeta(std::nullopt)}}));
    EXPECT_EQ(favoritesStandIn.favorites(), QStringList({"B", "A"}));
    EXPECT_EQ(favorites().lastKnownVersion(), "v2");
    ASSERT_EQ(announced.size(), 1u);

    ASSERT_TRUE(runTask(appCache.setFavoriteServerIds({"C"}, false)).isSuccess);
    EXPECT_EQ(favoritesRequests("PUT"), 1) << "a local rewrite leaves the service alone";
}

TEST_F(FavoritesServiceTest, ServerErrorsAndRateLimitsAreRetriedWithTheirWaits)
{
    struct Case {
        const char* name;
        QList<StandInAnswer> answers;
        QList<std::chrono::milliseconds> waits;
        std::optional<QString> failure;
    };
    // Server errors wait 250, 550 and then 1210 ms; a case scripting one error expects it on every
    // attempt and fails after the third wait. A rate-limit hint is read from the body in seconds
    // (2 gives 2000 ms) or from Retry-After, where 120 seconds is expected as 30000 ms. Without a
    // hint each wait is 250 ms, and a 422 is not retried.
    const QList<Case> cases{
        {"two server errors",
         {StandInAnswer::empty(503), StandInAnswer::empty(503), favoritesStandIn.currentAnswer()},
         {250ms, 550ms},
         std::nullopt},
        {"server errors throughout",
         {StandInAnswer::empty(503)},
         {250ms, 550ms, 1210ms},
         "Server error: 503"},
        {"the service's message",
         {StandInAnswer::json(502, test::errorEnvelope("down", "Down for maintenance"))},
         {250ms, 550ms, 1210ms},
         "Down for maintenance"},
        {"a hint in the body",
         {StandInAnswer::json(429, {{"retry_after_seconds", "2"}}),
          favoritesStandIn.currentAnswer()},
         {2000ms},
         std::nullopt},
        {"a hint in the header",
         {StandInAnswer::empty(429).withHeader("Retry-After", "120"),
          favoritesStandIn.currentAnswer()},
         {30000ms},
         std::nullopt},
        {"rate limits without hints",
         {StandInAnswer::empty(429)},
         {250ms, 250ms, 250ms},
         "Server error: 429"},
        {"a dropped connection",
         {StandInAnswer::drop(), favoritesStandIn.currentAnswer()},
         {250ms},
         std::nullopt},
        {"a refusal",
         {StandInAnswer::json(422, test::errorEnvelope("bad", {}, "Bad list"))},
         {},
         "Bad list"},
    };
    for (const auto& c : cases) {
        waits.clear();
        standIn.script("PUT", FavoritesServiceStandIn::path(), c.answers);
        test::LogCapture log;
        std::optional<QString> failure;
        try {
            runTask(favorites().putFavorites({"A"}));
        } catch (const AppException& error) {
            // The failure message is the service's own when the error body has one, otherwise
            // "Server error: " with the status.
            failure = error.message();
        }
        EXPECT_EQ(waits, c.waits) << c.name;
        EXPECT_EQ(failure, c.failure) << c.name;
        const bool transientLine =
            log.messages().join('\n').contains("Transient network error on favorites request:");
        // Only the dropped connection logs the transient-network line.
        EXPECT_EQ(transientLine, c.answers.first().kind == StandInAnswer::Kind::drop) << c.name;
    }
}

TEST_F(FavoritesServiceTest, TheVersionComesFromTheBodyBeforeTheEntityTag)
{
    struct Case {
        const char* name;
        StandInAnswer answer;
        QString version;
    };
    // The cases run in order: the 204 case keeps "top-5" from the case before, and the blanks
    // around the ETag are trimmed.
    const QList<Case> cases{
        {"data and tag",
         StandInAnswer::json(200, {{"data", {{"version", "body-7"}}}}).withHeader("ETag", "t-3"),
         "body-7"},
        {"tag only",
         StandInAnswer::json(200, {{"data", {{"favorites", json::array()}}}})
             .withHeader("ETag", "  t-4 "),
         "t-4"},
        {"top level", StandInAnswer::json(200, {{"version", "top-5"}}), "top-5"},
        {"nothing new", StandInAnswer::empty(204), "top-5"},
    };
    for (const auto& c : cases) {
        standIn.route("PATCH", FavoritesServiceStandIn::path(), c.answer);
        // Empty operations and no version are enough to test how the answer is read.
        const auto answer = runTask(favorites().patchFavorites(json::array(), std::nullopt));
        EXPECT_EQ(favorites().lastKnownVersion(), c.version) << c.name;
        if (c.answer.status == 204) {
            EXPECT_EQ(answer, json({{"status", "ok"}}));
        }
    }
}

TEST_F(FavoritesServiceTest, AnswersGiveTheirNonEmptyServerIdentifiers)
{
    // Numbers become text with the fraction cut (3.9 gives "3"), and text is trimmed. Null and
    // empty identifiers, non-object entries and entries without server_id are skipped.
    EXPECT_EQ(FavoritesService::serverIdsOf({{"data",
                                              {{"favorites",
                                                {{{"server_id", 12}},
                                                 {{"server_id", " x "}},
                                                 {{"server_id", 3.9}},
                                                 {{"server_id", nullptr}},
                                                 {{"server_id", ""}},
                                                 "junk",
                                                 {{"id", "y"}}}}}}}),
              QStringList({"12", "x", "3"}));
    // When data is not an object, the top-level favorites list is read instead.
    EXPECT_EQ(
        FavoritesService::serverIdsOf({{"data", "none"}, {"favorites", {{{"server_id", "top"}}}}}),
        QStringList({"top"}));
}

TEST_F(FavoritesServiceTest, NothingIsSentWithoutATunnelSessionOrAnAccount)
{
    // Without a tunnel session the read fails before any request is made.
    tunnelSession = false;
    EXPECT_THROW(
        {
            try {
                runTask(favorites().getFavorites());
            } catch (const AppException& error) {
                EXPECT_EQ(error.message(), "Not authenticated");
                throw;
            }
        },
        AppException);

    tunnelSession = true;
    // After logout the session remains but there is no account, which gives a different message.
    runTask(service().logout());
    EXPECT_THROW(
        {
            try {
                runTask(favorites().putFavorites({"A"}));
            } catch (const AppException& error) {
                EXPECT_EQ(error.message(), "Account sign-in required for favorites sync");
                throw;
            }
        },
        AppException);
    EXPECT_EQ(favoritesRequests("GET") + favoritesRequests("PUT"), 0);
}

TEST_F(FavoritesServiceTest, AnAccountWhoseDashboardIsNotReadyKeepsFavouritesOnThisDevice)
{
    dashboardNotReady();
    auto& appCache = openCache();
    ASSERT_TRUE(runTask(appCache.addFavoriteServerId("A")).isSuccess);
    ASSERT_TRUE(runTask(appCache.setFavoriteServerIds({"A", "B"})).isSuccess);
    runTask(reconcileFavoritesWithBackend(appCache));
    EXPECT_EQ(runTask(favorites().getFavorites()), json({{"status", "skipped"}}));

    // The toggle's gate has asked too (and was answered "not ready").
    ASSERT_TRUE(test::waitUntil([&] { return standIn.hits("GET", "/api/v1/auth/me") == 4; }));
    EXPECT_EQ(localFavorites(), QStringList({"A", "B"}));
    for (const QByteArray method : {"GET", "PUT"})
        EXPECT_EQ(favoritesRequests(method), 0) << method.constData();

    // Changes are taken in one after another: once the dashboard is ready, a later toggle is
    // queued only after the refused one was decided, and goes out alone.
    dashboardReady = true;
    ASSERT_TRUE(runTask(appCache.addFavoriteServerId("C")).isSuccess);
    ASSERT_TRUE(test::waitUntil([&] { return favoritesRequests("PATCH") == 1; }));
    EXPECT_EQ(flushPauses.size(), 1) << "the refused toggle was queued";
    // The PATCH carries only C's add, so A's toggle from before the dashboard was ready is not
    // sent.
    EXPECT_EQ(favoritesRequestsOf("PATCH").first().json()["operations"],
              json({{{"op", "add"}, {"server_id", "C"}}}));
    // The PATCH's answer is read before the service goes.
    EXPECT_TRUE(test::waitUntil(
        [&] { return favorites().lastKnownVersion() == favoritesStandIn.version(); }));
}

TEST_F(FavoritesServiceTest, StartTakesTheServicesListWhenItDiffersAndIsNotEmpty)
{
    struct Case {
        const char* name;
        QStringList remote;
        QStringList localAfter;
        size_t announcements;
    };
    const QList<Case> cases{
        {"another order", {"B", "A"}, {"B", "A"}, 2},
        {"the same list", {"A", "B"}, {"A", "B"}, 1},
        {"an empty list", {}, {"A", "B"}, 1},
    };
    // One favourites service serves every case, while each case builds a new cache over the local
    // list A, B.
    for (const auto& c : cases) {
        announced.clear();
        favoritesStandIn.setFavorites(c.remote);
        preferences->setStringList("favorite_servers", {"A", "B"});
        AppCacheService appCache(
            CacheEnvironment{&clock, folder.filePath("cache"), [this] { return preferences; }, {}},
            bus, favorites());
        runTask(appCache.start());
        // The rest of the reconciliation runs as soon as the answer is read.
        ASSERT_TRUE(test::waitUntil([&] {
            return favorites().lastKnownVersion() == favoritesStandIn.version();
        })) << c.name;
        // The start's own announcement is always there; a second comes only when the service's
        // list is taken.
        EXPECT_EQ(announced.size(), c.announcements) << c.name;
        EXPECT_EQ(runTask(appCache.getFavoriteServerIds()).data, c.localAfter) << c.name;
        // Reconciliation only reads, so no case writes back to the service.
        EXPECT_EQ(favoritesRequests("PUT") + favoritesRequests("PATCH"), 0) << c.name;
    }
}

} // namespace
} // namespace velmo
