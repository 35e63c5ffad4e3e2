/*
 * Tests how LocationService looks up the current location across three geolocation endpoints,
 * which it tries in order. Each test sets answers on the three geo servers, runs
 * getCurrentLocation to the end, and then checks the service's getters and what its location
 * stream published. The fixture builds the service on the three origins with a 200 ms limit and
 * subscribes in its constructor, so every published result lands in published. requests() counts
 * requests on all three servers, which shows whether the chain stopped early or never started.
 * Once a VPN surface is configured, its state can make the lookup skip.
 */
#include "core/constants/app_constants.h"
#include "core/services/location/location_service.h"
#include "support/api_stand_in.h"
#include "support/fake_vpn_service_surface.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Three stand-ins play the geolocation endpoints, in the order they are asked.
class LocationServiceTest : public ::testing::Test {
protected:
    // geo is declared before service, so its three origins already exist when the service is
    // constructed.
    LocationServiceTest()
        : service({geo[0].origin(), geo[1].origin(), geo[2].origin()},
                  LocationServiceTimings{200ms})
    {
        // Results arrive through the stream rather than as a return value. The subscription member
        // keeps the listener alive for the whole test.
        subscription = service.locationStream().listen(
            [this](const LocationService::LocationResult& result) { published << result; });
    }

    int requests() const
    {
        // A total of 1 means only the first endpoint was asked, and 0 means the lookup never went
        // out.
        return int(geo[0].requests().size() + geo[1].requests().size() + geo[2].requests().size());
    }

    ApiStandIn geo[3];
    LocationService service;
    QList<LocationService::LocationResult> published;
    Subscription subscription;
};

TEST_F(LocationServiceTest, TheFirstEndpointWithACountryGivesTheResult)
{
    geo[0].route("GET", "/json",
                 StandInAnswer::json(200, {{"ip", "203.0.113.9"},
                                           {"city", "MÃ¼nchen"},
                                           {"country_name", "Germany"},
                                           {"country_code", "DE"}}));
    // runTask waits for the lookup itself, but the stream may publish later. That is why published
    // is checked through waitUntil below and not at once.
    runTask(service.getCurrentLocation());
    ASSERT_EQ(geo[0].requests().size(), 1);
    EXPECT_EQ(geo[0].requests().first().header("Accept"), "application/json");
    EXPECT_EQ(requests(), 1);
    // The city arrives as UTF-8 text read as Latin-1 and must come back as "München". It is then
    // joined with country_name as "city, country".
    EXPECT_EQ(service.location(), QStringLiteral("München, Germany")) << "mojibake repaired";
    EXPECT_EQ(service.ip(), "203.0.113.9");
    EXPECT_EQ(service.countryCode(), "DE");
    EXPECT_EQ(service.flag(), QStringLiteral("🇩🇪"));
    EXPECT_EQ(service.flagUrl(), AppConstants::getFlagUrl(QStringLiteral("DE")));
    ASSERT_TRUE(waitUntil([this] { return published.size() == 1; }));
    // The published result is a keyed map carrying the same five values the getters expose, with
    // its keys in sorted order.
    EXPECT_EQ(published.first().keys(),
              (QStringList{"countryCode", "flag", "flagUrl", "ip", "location"}));
    EXPECT_FALSE(service.isLoading());
}

TEST_F(LocationServiceTest, AnAnswerWithoutACountryNameFallsThroughToTheNext)
{
    // An answer that holds only an ip has no country, so it counts as a failure and the second
    // endpoint is asked.
    geo[0].route("GET", "/json", StandInAnswer::json(200, {{"ip", "203.0.113.9"}}));
    geo[1].route(
        "GET", "/json",
        StandInAnswer::json(200, {{"ip", "203.0.113.9"}, {"city", "Hamburg"}, {"country", "DE"}}));
    runTask(service.getCurrentLocation());
    EXPECT_EQ(geo[1].requests().size(), 1);
    // This endpoint's format has only "country", so the code takes the place of the country name.
    EXPECT_EQ(service.location(), "Hamburg, DE") << "the second service gives only the code";
    EXPECT_EQ(service.countryCode(), "DE");
    // A success at the second endpoint ends the chain, so the third endpoint is never asked.
    EXPECT_TRUE(geo[2].requests().isEmpty());
}

TEST_F(LocationServiceTest, AStalledEndpointGivesUpAtItsLimit)
{
    // A stall never answers, so only the 200 ms limit moves the chain on. Text that is not JSON
    // then fails at the second endpoint.
    geo[0].route("GET", "/json", StandInAnswer::stall());
    geo[1].route("GET", "/json", StandInAnswer::text(200, "not json"));
    geo[2].route("GET", "/v1/ip/geo.json",
                 StandInAnswer::json(200, {{"ip", "198.51.100.1"},
                                           {"city", nullptr},
                                           {"country", "Japan"},
                                           {"country_code", "JP"}}));
    runTask(service.getCurrentLocation());
    EXPECT_EQ(requests(), 3);
    // A null city reads as "Unknown", while the country name comes from "country".
    EXPECT_EQ(service.location(), "Unknown, Japan");
    EXPECT_EQ(service.countryCode(), "JP");
}

TEST_F(LocationServiceTest, WhenEveryEndpointFailsTheFixedResultIsPublished)
{
    // The three failures are an empty 503, a JSON array where an object is expected, and a dropped
    // connection.
    geo[0].route("GET", "/json", StandInAnswer::empty(503));
    geo[1].route("GET", "/json", StandInAnswer::json(200, json::array()));
    geo[2].route("GET", "/v1/ip/geo.json", StandInAnswer::drop());
    runTask(service.getCurrentLocation());
    // With every endpoint failed, the fixed fallback values are used, and they are still published
    // once.
    EXPECT_EQ(service.location(), "Unknown, Check connection");
    EXPECT_EQ(service.ip(), "Unable to detect");
    EXPECT_EQ(service.countryCode(), "XX");
    EXPECT_EQ(service.flag(), QStringLiteral("🌍"));
    ASSERT_TRUE(waitUntil([this] { return published.size() == 1; }));
}

TEST_F(LocationServiceTest, ATunnelOnItsWayUpOrASwitchSkipsTheLookup)
{
    FakeVpnServiceSurface vpn;
    // From here on, the surface's state decides whether a lookup runs at all.
    service.configure(vpn);
    geo[0].route("GET", "/json",
                 StandInAnswer::json(200, {{"country_name", "France"}, {"country_code", "FR"}}));

    vpn.state = VpnConnectionState::connecting;
    runTask(service.getCurrentLocation());
    vpn.state = VpnConnectionState::connected;
    vpn.switching = true;
    runTask(service.getCurrentLocation());
    // Both while connecting and while connected with a switch in progress, no request goes out and
    // the code keeps its "XX" value.
    EXPECT_EQ(requests(), 0);
    EXPECT_EQ(service.countryCode(), "XX");

    // The same switch while disconnected looks the location up.
    vpn.state = VpnConnectionState::disconnected;
    runTask(service.getCurrentLocation());
    EXPECT_EQ(service.countryCode(), "FR");
    // drainEvents flushes queued publishes so the count is final. Only the disconnected lookup
    // published, so a skipped call publishes nothing.
    drainEvents();
    EXPECT_EQ(published.size(), 1);
}

TEST_F(LocationServiceTest, ACallDuringALookupIsDropped)
{
    // The gate holds the first answer so the first lookup stays in flight.
    Completer<void> gate;
    geo[0].route("GET", "/json",
                 StandInAnswer::json(200, {{"country_name", "France"}, {"country_code", "FR"}})
                     .heldUntil(gate));
    // One origin serves every endpoint; nothing here times out.
    LocationService slow({geo[0].origin()}, LocationServiceTimings{30s});
    bool firstDone = false;
    startDetached(
        [](LocationService& target, bool& done) -> QCoro::Task<void> {
            co_await target.getCurrentLocation();
            done = true;
        }(slow, firstDone),
        QStringLiteral("first lookup"));
    // Seeing the request proves the first lookup is in flight before the second call is made.
    ASSERT_TRUE(waitUntil([this] { return geo[0].requests().size() == 1; }));
    runTask(slow.getCurrentLocation());
    // firstDone is still false, so the second call finished without waiting for the first.
    EXPECT_FALSE(firstDone) << "the second call returned without waiting";
    gate.complete();
    ASSERT_TRUE(waitUntil([&] { return firstDone; }));
    // Still one request after the gate opens, so the dropped call never reached the server.
    EXPECT_EQ(geo[0].requests().size(), 1);
}

TEST(LocationFlags, KnownCodesHaveTheirFlagAndOthersTheGlobe)
{
    // Lowercase input is accepted. Only two-letter codes map to a flag; "XK", "XX", empty,
    // one-letter and three-letter codes all give the globe.
    EXPECT_EQ(LocationService::getCountryFlag("de"), QStringLiteral("🇩🇪"));
    EXPECT_EQ(LocationService::getCountryFlag("ZW"), QStringLiteral("🇿🇼"));
    for (const char* code : {"XK", "", "XX", "D", "DEU"})
        EXPECT_EQ(LocationService::getCountryFlag(code), QStringLiteral("🌍")) << code;
}

} // namespace
} // namespace velmo::test
