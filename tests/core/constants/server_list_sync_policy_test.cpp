/*
 * Tests when the server list is refreshed, how a fetched list is compared with the previous one,
 * and how the cached list's envelope is written and read back. The policy reads a fake clock with
 * separate wall and monotonic time: wall time ages the last refresh, monotonic time spaces
 * attempts and measures pauses. Envelope tests pin the API base so the cache can tell whether it
 * was written for the current API.
 */
#include "core/constants/server_list_cache_envelope.h"
#include "core/constants/server_list_sync_policy.h"
#include "core/exceptions/platform_errors.h"
#include "core/http/service_endpoints.h"
#include "support/fake_clock.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include "platform/json.h"

namespace velmo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

VpnServer serverOf(const json& row)
{
    return VpnServer::fromJson(row);
}

class ServerListSyncPolicyTest : public ::testing::Test {
protected:
    // A wall time `age` before the fake clock's now; a negative age gives a time in the future.
    QDateTime ago(std::chrono::milliseconds age) const
    {
        return clock.now().addMSecs(-age.count());
    }

    test::FakeClock clock;
    ServerListSyncPolicy policy{clock};
};

// Staleness starts strictly past each threshold, 45 minutes soft and 6 hours hard; exactly at the
// limit still counts as fresh.
TEST_F(ServerListSyncPolicyTest, StalenessThresholdsAreStrict)
{
    EXPECT_FALSE(policy.isSoftStale(ago(45min)));
    EXPECT_TRUE(policy.isSoftStale(ago(45min + 1ms)));
    EXPECT_FALSE(policy.isHardExpired(ago(6h)));
    EXPECT_TRUE(policy.isHardExpired(ago(6h + 1ms)));
    // A refresh time ahead of the clock is fresh.
    EXPECT_FALSE(policy.isSoftStale(ago(-1h)));
}

TEST_F(ServerListSyncPolicyTest, RefreshDecisionByReason)
{
    const std::optional<QDateTime> none;
    struct Case {
        const char* description;
        QString reason;
        std::optional<QDateTime> refreshTime;
        bool fleetEmpty;
        bool expected;
    };
    // Without a refresh time, launch and load refresh but manual and resume do not, even with an
    // empty fleet. An empty fleet forces launch and load; load otherwise waits for hard expiry.
    // Launch, event, manual and unknown reasons refresh once soft-stale, while config_unavailable
    // and push reasons refresh a fresh fleet too.
    const std::vector<Case> cases{
        {"launch without a refresh time", "launch", none, false, true},
        {"load without a refresh time", "load", none, false, true},
        {"manual without a refresh time", "manual", none, true, false},
        {"resume without a refresh time", "resume", none, false, false},
        {"launch with a fresh fleet", "launch", ago(45min), false, false},
        {"launch with a soft-stale fleet", "launch", ago(46min), false, true},
        {"launch with an empty fleet", "launch", ago(1min), true, true},
        {"event with a soft-stale fleet", "event", ago(46min), false, true},
        {"load with a soft-stale fleet", "load", ago(5h), false, false},
        {"load with a hard-expired fleet", "load", ago(6h + 1ms), false, true},
        {"load with an empty fleet", "load", ago(1min), true, true},
        {"manual with a soft-stale fleet", "manual", ago(46min), false, true},
        {"manual with a fresh empty fleet", "manual", ago(1min), true, false},
        {"an unknown reason like manual", "other", ago(46min), false, true},
        {"config unavailable with a fresh fleet", "config_unavailable", ago(1min), false, true},
        {"push with a fresh fleet", "fcm", ago(1min), false, true},
        {"background push without a refresh time", "fcm_background", none, false, true},
    };
    // Each case starts from a default state, so no recorded attempt or pause holds it back.
    for (const auto& [description, reason, refreshTime, fleetEmpty, expected] : cases) {
        ServerListRefreshState state;
        state.refreshTime = refreshTime;
        state.fleetEmpty = fleetEmpty;
        EXPECT_EQ(policy.shouldRefresh(reason, state), expected) << description;
    }
}

// Attempts are at least 120 seconds apart: 60s and 119.999s after the last attempt, even
// config_unavailable and a launch are refused; at exactly 120s the refresh goes ahead.
TEST_F(ServerListSyncPolicyTest, NoReasonRefreshesWithinTheGapAfterAnAttempt)
{
    ServerListRefreshState state;
    state.lastAttemptMonotonicMs = clock.monotonicMs();
    clock.advance(60s);
    EXPECT_FALSE(policy.shouldRefresh("config_unavailable", state));
    EXPECT_FALSE(policy.shouldRefresh("launch", state));
    clock.advance(60s - 1ms);
    EXPECT_FALSE(policy.shouldRefresh("config_unavailable", state));
    clock.advance(1ms);
    EXPECT_TRUE(policy.shouldRefresh("config_unavailable", state));
}

// Resume refreshes only after a pause of at least 300 seconds (299s refused, 300s taken) with a
// fleet 3 hours old; a switch in progress, a 10-minute-old fleet or no recorded pause each refuse
// it.
TEST_F(ServerListSyncPolicyTest, ResumeNeedsALongPauseAStaleFleetAndNoSwitch)
{
    ServerListRefreshState state;
    state.lastPauseMonotonicMs = clock.monotonicMs();
    clock.advance(299s);
    state.refreshTime = ago(3h);
    EXPECT_FALSE(policy.shouldRefresh("resume", state));
    clock.advance(1s);
    EXPECT_TRUE(policy.shouldRefresh("resume", state));
    state.serverSwitchInProgress = true;
    EXPECT_FALSE(policy.shouldRefresh("resume", state));
    state.serverSwitchInProgress = false;
    state.refreshTime = ago(10min);
    EXPECT_FALSE(policy.shouldRefresh("resume", state));
    state.lastPauseMonotonicMs.reset();
    state.refreshTime = ago(3h);
    EXPECT_FALSE(policy.shouldRefresh("resume", state));
}

// Moving the wall clock an hour ahead ages the refresh time to 2 hours but leaves monotonic time
// at the attempt, so the gap still refuses manual.
TEST_F(ServerListSyncPolicyTest, TheGapsFollowTheMonotonicClockNotTheWallClock)
{
    ServerListRefreshState state;
    state.lastAttemptMonotonicMs = clock.monotonicMs();
    state.refreshTime = ago(1h);
    clock.set(clock.now().addSecs(3600));
    EXPECT_FALSE(policy.shouldRefresh("manual", state));
}

TEST(ServerListDiffTest, ComparesByIdentifierAndDisplayFingerprint)
{
    const json base{{"id", "a"}, {"name", "A"}, {"hostname", "h"}, {"ping_ms", 10}};
    // Builds a server from the base row with changes merged in; an empty brace list arrives as
    // null and leaves the base row as it is.
    const auto with = [&](const json& changes) {
        json row = base;
        if (!changes.is_null())
            row.update(changes);
        return serverOf(row);
    };
    struct Case {
        const char* description;
        QList<VpnServer> previous;
        QList<VpnServer> fetched;
        QStringList added;
        QStringList removed;
        QStringList changed;
    };
    // Ping, load, config version, city, flag, connections, features, health and update time lie
    // outside the display fingerprint and report no change; a port, the active flag and the
    // audience lie inside it. Identifiers match regardless of position, and in the previous list a
    // later row with the same identifier replaces the earlier one.
    const std::vector<Case> cases{
        {"members outside the fingerprint",
         {with({})},
         {with({{"ping_ms", 99},
                {"load_percentage", 90},
                {"config_version", "v9"},
                {"city", "X"},
                {"flag", "f"},
                {"current_connections", 5},
                {"features", {"p2p"}},
                {"health", {{"ok", false}}},
                {"updated_at", "t"}})},
         {},
         {},
         {}},
        {"a port that appears", {with({})}, {with({{"port", 1194}})}, {}, {}, {"a"}},
        {"an activity flag", {with({})}, {with({{"is_active", false}})}, {}, {}, {"a"}},
        {"an audience", {with({})}, {with({{"audience", "preview"}})}, {}, {}, {"a"}},
        {"new and gone identifiers",
         {with({}), with({{"id", "b"}})},
         {with({{"id", "c"}, {"name", "other"}}), with({})},
         {"c"},
         {"b"},
         {}},
        {"a later duplicate replaces the earlier",
         {with({}), with({{"name", "B"}})},
         {with({{"name", "B"}})},
         {},
         {},
         {}},
    };
    for (const auto& [description, previous, fetched, added, removed, changed] : cases) {
        const auto diff = ServerListSyncPolicy::computeDiff(previous, fetched);
        EXPECT_EQ(diff.added, added) << description;
        EXPECT_EQ(diff.removed, removed) << description;
        EXPECT_EQ(diff.changed, changed) << description;
        EXPECT_EQ(diff.isEmpty(), added.isEmpty() && removed.isEmpty() && changed.isEmpty())
            << description;
    }
}

TEST(ServerListDiffTest, AddedOrChangedKeepsOrderWithoutRepeats)
{
    // Members are added, removed and changed in that order; addedOrChanged lists added then
    // changed and skips n1 the second time.
    const ServerListDiff diff{{"n2", "n1"}, {"gone"}, {"c1", "n1", "c2"}};
    EXPECT_EQ(diff.addedOrChanged(), QStringList({"n2", "n1", "c1", "c2"}));
    // With only an identifier every field keeps its place: empty ones stay empty, and "standard"
    // and "true" fill the two fields that have defaults.
    EXPECT_EQ(ServerListSyncPolicy::serverDisplayFingerprint(serverOf({{"id", "x"}})),
              "x||||standard|true|||||||");
}

class ServerListCacheEnvelopeTest : public ::testing::Test {
protected:
    // The API base set here is what the envelope writes and what matchesCurrentApi compares with.
    void SetUp() override
    {
        ServiceEndpoints::setApiBaseOverride("https://api.example.test/api/v1");
    }
    void TearDown() override { ServiceEndpoints::setApiBaseOverride(std::nullopt); }

    // Reads the written map back through its text form, so the checks see what a file would hold.
    static json decoded(const ServerListCacheEnvelope& envelope, const Clock& clock)
    {
        return json::parse(envelope.toJsonMap(clock).dump());
    }

    test::FakeClock clock;
};

TEST_F(ServerListCacheEnvelopeTest, RoundTrip)
{
    ServerListCacheEnvelope envelope;
    envelope.servers = {serverOf({{"id", "a"}, {"port", 1194}}), serverOf({{"id", 7}})};
    envelope.timestamp = QDateTime(QDate(2026, 3, 14), QTime(8, 0, 1, 250));
    envelope.serversRevision = "rev-9";
    envelope.etag = "\"abc\"";
    envelope.authScope = ServerListAuthScope::bearer;

    const json map = decoded(envelope, clock);
    // The timestamp is written as ISO text with milliseconds and no zone offset; count is the
    // number of servers.
    EXPECT_EQ(map.at("timestamp"), "2026-03-14T08:00:01.250");
    EXPECT_EQ(map.at("count"), 2);
    EXPECT_EQ(map.at("apiBaseUrl"), "https://api.example.test/api/v1");
    const auto written = envelope.toJsonMap(clock);
    // The test expects the keys in the order the envelope writes them, not sorted.
    std::vector<std::string> keys;
    for (const auto& item : written.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"servers", "timestamp", "count", "serversRevision",
                                              "etag", "authScope", "apiBaseUrl"}));

    const auto back = ServerListCacheEnvelope::fromJsonMap(map);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->servers.size(), 2);
    EXPECT_EQ(back->servers.at(0).port, 1194);
    // The numeric identifier 7 reads back as the text "7".
    EXPECT_EQ(back->servers.at(1).id, "7");
    EXPECT_EQ(back->timestamp, envelope.timestamp);
    EXPECT_EQ(back->serversRevision, "rev-9");
    EXPECT_EQ(back->etag, "\"abc\"");
    EXPECT_EQ(back->authScope, ServerListAuthScope::bearer);
    EXPECT_TRUE(back->matchesCurrentApi());
    // toString gives the qualified name, unlike the plain name the map stores, such as anonymous
    // in the next test.
    EXPECT_EQ(toString(back->authScope), "ServerListAuthScope.bearer");
}

TEST_F(ServerListCacheEnvelopeTest, EmptyTextsAreLeftOutAndTheTimeOfWritingStandsIn)
{
    ServerListCacheEnvelope envelope;
    envelope.servers = {serverOf({{"id", "a"}})};
    envelope.serversRevision = "";
    envelope.etag = "";
    // Empty revision and etag texts are left out of the map; the unset scope is written as
    // anonymous and the unset timestamp as the clock's now.
    const json map = decoded(envelope, clock);
    EXPECT_FALSE(map.contains("serversRevision") || map.contains("etag"));
    EXPECT_EQ(map.at("authScope"), "anonymous");
    const auto back = ServerListCacheEnvelope::fromJsonMap(map);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->serversRevision, std::nullopt);
    EXPECT_EQ(back->timestamp, clock.now());
}

TEST_F(ServerListCacheEnvelopeTest, TheLegacyBaseKeyAndOtherBases)
{
    const json servers = json::array({{{"id", "a"}}});
    const auto matches = [&](const json& extra) {
        json map{{"servers", servers}};
        map.update(extra);
        return ServerListCacheEnvelope::fromJsonMap(map)->matchesCurrentApi();
    };
    // The legacy key api_base_url is read when apiBaseUrl is missing or null, and trailing slashes
    // on either are ignored. A present apiBaseUrl wins over the legacy key; no base at all, or one
    // made only of slashes, does not match.
    EXPECT_TRUE(matches({{"api_base_url", "https://api.example.test/api/v1/"}}));
    EXPECT_TRUE(
        matches({{"apiBaseUrl", nullptr}, {"api_base_url", "https://api.example.test/api/v1"}}));
    EXPECT_TRUE(matches({{"apiBaseUrl", "https://api.example.test/api/v1//"}}));
    EXPECT_FALSE(matches({{"apiBaseUrl", "https://other.example.test/api/v1"},
                          {"api_base_url", "https://api.example.test/api/v1"}}));
    EXPECT_FALSE(matches(json::object()));
    EXPECT_FALSE(matches({{"apiBaseUrl", "///"}}));
}

TEST_F(ServerListCacheEnvelopeTest, ReadsLooseMembersAndRefusesWhatIsNoFleet)
{
    const json servers = json::array({{{"id", "a"}}});
    const auto read = [&](const json& extra) {
        json map{{"servers", servers}};
        map.update(extra);
        return *ServerListCacheEnvelope::fromJsonMap(map);
    };
    // A scope whose case differs from the written name, or that is not text, becomes anonymous; a
    // timestamp that is not ISO text is dropped, and digits past milliseconds are cut; numbers and
    // booleans in the text members are kept as their text.
    EXPECT_EQ(read({{"authScope", "Bearer"}}).authScope, ServerListAuthScope::anonymous);
    EXPECT_EQ(read({{"authScope", true}}).authScope, ServerListAuthScope::anonymous);
    EXPECT_EQ(read({{"timestamp", "yesterday"}}).timestamp, std::nullopt);
    EXPECT_EQ(read({{"timestamp", 5}}).timestamp, std::nullopt);
    EXPECT_EQ(read({{"timestamp", "2026-03-14T08:00:01.250123"}}).timestamp,
              QDateTime(QDate(2026, 3, 14), QTime(8, 0, 1, 250)));
    EXPECT_EQ(read({{"serversRevision", 12}, {"etag", false}}).serversRevision, "12");
    EXPECT_EQ(read({{"etag", false}}).etag, "false");

    // Anything but an object with a non-empty list under servers reads as nothing: an array, a
    // text, an empty object, a null or empty list, or an object in the list's place.
    for (const json& map : {json::array(), json("x"), json::object(), json{{"servers", nullptr}},
                            json{{"servers", json::array()}}, json{{"servers", {{"id", "a"}}}}})
        EXPECT_EQ(ServerListCacheEnvelope::fromJsonMap(map), std::nullopt) << map.dump();
    // A list entry that is not an object, or a row whose features member is a number, throws
    // FormatError instead of reading as nothing.
    EXPECT_THROW(ServerListCacheEnvelope::fromJsonMap({{"servers", {1}}}), FormatError);
    EXPECT_THROW(ServerListCacheEnvelope::fromJsonMap({{"servers", {{{"features", 1}}}}}),
                 FormatError);
}

} // namespace
} // namespace velmo
