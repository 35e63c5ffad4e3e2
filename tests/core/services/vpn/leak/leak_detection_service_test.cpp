#include "core/events/app_events.h"
#include "core/services/vpn/leak/leak_detection_service.h"
#include "core/services/vpn/leak/leak_ip_address.h"
#include "l10n/app_localizations.h"
#include "platform/copy_of.h"
#include "support/api_stand_in.h"
#include "support/event_loop_waits.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

#include <QSslConfiguration>

#include <gtest/gtest.h>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::ApiStandIn;
using test::RecordedRequest;
using test::StandInAnswer;
using test::TestCertificates;

std::shared_ptr<HttpClient> trustingTheTestAuthority()
{
    auto configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(
        QSslCertificate::fromData(TestCertificates::shared().authorityPem));
    HttpClientOptions options;
    options.tlsTrust = std::make_shared<const TlsTrust>(configuration);
    return std::make_shared<HttpClient>(options);
}

// Three echo services, one per kind, each serving every endpoint of its kind.
class LeakDetectionServiceTest : public testing::Test {
protected:
    LeakDetectionServiceTest()
        : ipv4(TestCertificates::shared()), ipv6(TestCertificates::shared()),
          dns(TestCertificates::shared())
    {
        subscription = AppEventBus::instance().subscribeToType<VpnLeakDetectedEvent>(
            [this](const VpnLeakDetectedEvent& event) { published.append(event.leakTypes()); });
    }

    // ownDns is what the service is told the tunnel's own resolvers are. Each call builds a fresh
    // service and awaits initialize before returning it, so the service is already following the
    // store when a test commits a state.
    std::unique_ptr<LeakDetectionService> makeService(QStringList ownDns = {})
    {
        LeakDetectionDependencies dependencies;
        dependencies.store = &store;
        dependencies.client = trustingTheTestAuthority();
        dependencies.endpoints =
            LeakTestEndpoints::on({ipv4.origin()}, {ipv6.origin()}, {dns.origin()});
        // The lambda captures ownDns by value, so it still owns the list after makeService
        // returns, and every call hands back a copy.
        dependencies.tunnelDnsServers = [ownDns]() -> QCoro::Task<QStringList> {
            co_return copyOf(ownDns);
        };
        dependencies.clock = &clock;
        // Every stand-in answers or hangs up; a slow machine's TLS must not run out of time.
        dependencies.probeTimings.requestLimit = test::kHangLimit;
        auto service = std::make_unique<LeakDetectionService>(std::move(dependencies));
        test::runTask(service->initialize());
        return service;
    }

    // The service reads connection state from this store. performLeakTest asks no endpoint until a
    // connected state has been committed (see NotConnectedChangesNothingAndAsksNobody).
    void connect() { store.commit(VpnConnectionState::connected, "connecting", "connected"); }
    void disconnect()
    {
        store.commit(VpnConnectionState::disconnected, "disconnecting", "disconnected");
    }

    // Declared before store because members are built in declaration order and store is built with
    // the scheduler.
    FrameScheduler scheduler;
    VpnConnectionStateStore store{scheduler};
    test::FakeClock clock;
    ApiStandIn ipv4;
    ApiStandIn ipv6;
    ApiStandIn dns;
    // One entry per published event; each entry holds that event's leak types.
    QList<QStringList> published;
    Subscription subscription;
};

// IPv4 "/" answers JSON when asked with format=json and plain text otherwise, so both answers are
// read. IPv4 "/.json" gives an IPv6 address and IPv6 "/" gives an IPv4 one, and both are dropped.
// IPv6 "/.json" fails and adds nothing. The DNS list from /dnsleak mixes a bare string, an object
// and the number 5; only the two addresses are kept.
TEST_F(LeakDetectionServiceTest, ReadsJsonAndPlainAnswersAndDropsOtherFamilies)
{
    ipv4.route("GET", "/", [](const RecordedRequest& request) {
        if (request.query.queryItemValue("format") == "json")
            return StandInAnswer::json(200, {{"query", "203.0.113.7"}, {"country", "NL"}});
        return StandInAnswer::text(200, "203.0.113.8\nseen from here\n");
    });
    ipv4.route("GET", "/.json", StandInAnswer::json(200, {{"ip", "2001:db8::7"}}));
    ipv6.route("GET", "/json/", StandInAnswer::json(200, {{"ip", "2001:db8::9"}}));
    ipv6.route("GET", "/", StandInAnswer::json(200, {{"ip", "203.0.113.7"}}));
    ipv6.route("GET", "/.json", StandInAnswer::text(500, "busy"));
    dns.route("GET", "/json/", StandInAnswer::json(200, {{"dns", "198.51.100.1"}}));
    dns.route("GET", "/dnsleak",
              StandInAnswer::json(
                  200, {{"dns_servers",
                         {"10.8.0.1", {{"server", "198.51.100.2"}, {"country", "DE"}}, 5}}}));
    auto service = makeService({"10.8.0.1"});
    connect();

    // Each endpoint is asked once: three on IPv4 ("/" as JSON, "/" as text, "/.json"), three on
    // IPv6 and two on DNS, which makes the 8 requests counted at the end.
    test::runTask(service->performLeakTest());

    const LeakProtectionStatus& status = service->status();
    // Trace: the JSON answer's "query" with its "country" comes first, and the first line of the
    // text answer comes second.
    ASSERT_EQ(status.ipv4Result().detectedIps.size(), 2);
    EXPECT_EQ(status.ipv4Result().detectedIps[0].ip, "203.0.113.7");
    EXPECT_EQ(status.ipv4Result().detectedIps[0].country, "NL");
    EXPECT_EQ(status.ipv4Result().detectedIps[1].ip, "203.0.113.8");
    ASSERT_EQ(status.ipv6Result().detectedIps.size(), 1);
    EXPECT_EQ(status.ipv6Result().status, LeakTestStatus::protected_);
    const QList<DnsInfo>& resolvers = status.dnsResult().detectedDns;
    ASSERT_EQ(resolvers.size(), 3);
    EXPECT_FALSE(resolvers[0].isVpnDns);
    EXPECT_TRUE(resolvers[1].isVpnDns);
    EXPECT_EQ(resolvers[2].country, "DE");
    EXPECT_EQ(status.overallStatus(), LeakTestStatus::leaking);
    // The bus delivers later, not inside the test run.
    ASSERT_TRUE(test::waitUntil([this] { return !published.isEmpty(); }));
    // Only DNS is named in the one event, although IPv4 addresses were found.
    EXPECT_EQ(published, QList<QStringList>{QStringList{"dns"}});
    // Only the first IPv4 address and its country appear. The resolvers are joined in the order
    // found. The Arabic text differs only in the location label, so the other labels are not
    // localised.
    EXPECT_EQ(service->getDetailedInfo(*lookupAppLocalizations(u"en")),
              "IPv4: 203.0.113.7\nLocation: NL\nIPv6: 2001:db8::9\n"
              "DNS: 198.51.100.1, 10.8.0.1, 198.51.100.2");
    EXPECT_EQ(service->getDetailedInfo(*lookupAppLocalizations(u"ar")),
              "IPv4: 203.0.113.7\nالموقع: NL\nIPv6: 2001:db8::9\n"
              "DNS: 198.51.100.1, 10.8.0.1, 198.51.100.2");
    for (const ApiStandIn* standIn : {&ipv4, &ipv6, &dns}) {
        for (const RecordedRequest& request : standIn->requests())
            EXPECT_EQ(request.header("User-Agent"), "VelmoVPN-LeakTest/1.0");
    }
    // 3 IPv4 + 3 IPv6 + 2 DNS requests, each endpoint asked once.
    EXPECT_EQ(ipv4.requests().size() + ipv6.requests().size() + dns.requests().size(), 8);
}

// The IPv4 text answer serves "/" both with and without the JSON query, and "/.json" gives the
// same address, so three answers name one address. The "dns" field here is a list, where the
// earlier test gave a single string.
TEST_F(LeakDetectionServiceTest, EachAddressAndResolverIsListedOnceInTheOrderFound)
{
    // Three services see the same exit; both resolver services see the same two resolvers.
    ipv4.route("GET", "/", StandInAnswer::text(200, "203.0.113.7"));
    ipv4.route("GET", "/.json", StandInAnswer::json(200, {{"ip", "203.0.113.7"}}));
    dns.route("GET", "/json/", StandInAnswer::json(200, {{"dns", {"198.51.100.1", "10.8.0.1"}}}));
    dns.route("GET", "/dnsleak",
              StandInAnswer::json(200, {{"dns_servers", {"10.8.0.1", "198.51.100.1"}}}));
    auto service = makeService({"10.8.0.1"});
    connect();

    test::runTask(service->performLeakTest());

    const LeakProtectionStatus& status = service->status();
    ASSERT_EQ(status.ipv4Result().detectedIps.size(), 1);
    EXPECT_EQ(status.ipv4Result().detectedIps[0].ip, "203.0.113.7");
    const QList<DnsInfo>& resolvers = status.dnsResult().detectedDns;
    ASSERT_EQ(resolvers.size(), 2);
    EXPECT_EQ(resolvers[0].server, "198.51.100.1");
    EXPECT_EQ(resolvers[1].server, "10.8.0.1");
    // Without a country there is no Location line, and without an IPv6 answer there is no IPv6
    // line.
    EXPECT_EQ(service->getDetailedInfo(*lookupAppLocalizations(u"en")),
              "IPv4: 203.0.113.7\nDNS: 198.51.100.1, 10.8.0.1");
}

// "fd00::53" is found while the tunnel lists "fd00:0::53", so resolvers are matched as addresses,
// not as text.
TEST_F(LeakDetectionServiceTest, TheTunnelsOwnResolverIsNoLeak)
{
    ipv4.route("GET", "/", StandInAnswer::text(200, "203.0.113.7"));
    dns.route("GET", "/json/", StandInAnswer::json(200, {{"dns", {"10.8.0.1", "fd00::53"}}}));
    auto service = makeService({"10.8.0.1", "fd00:0::53"});
    connect();

    test::runTask(service->performLeakTest());

    EXPECT_EQ(service->status().dnsResult().status, LeakTestStatus::protected_);
    EXPECT_EQ(service->status().overallStatus(), LeakTestStatus::protected_);
    // Events run first, so an event delivered late would still show up in published.
    test::drainEvents();
    EXPECT_TRUE(published.isEmpty());
}

// Leak services report a resolver by its public egress: the tunnel's own resolver shows up as
// a pushed address, as the tunnel's exit address or under the exit's ISP.
TEST_F(LeakDetectionServiceTest, AResolverIsTheTunnelsOwnByPushedAddressExitAddressOrExitIsp)
{
    // exit is the body served by both IPv4 endpoints, resolver is the one entry served under
    // dns_servers by both DNS endpoints, and null stands for a 503 answer.
    struct Case {
        const char* name;
        json exit;
        json resolver;
        LeakTestStatus verdict;
    };
    const json exit = {{"ip", "203.0.113.7"}, {"org", "Velmo Transit"}};
    // "exit's ISP" matches despite the different case and the spaces around the name, while "no
    // exit answer" leaks because there is no exit ISP to compare with.
    const std::vector<Case> cases = {
        {"pushed address", exit, {{"server", "10.8.0.1"}}, LeakTestStatus::protected_},
        {"exit address", exit, {{"server", "203.0.113.7"}}, LeakTestStatus::protected_},
        {"exit's ISP",
         exit,
         {{"server", "198.51.100.77"}, {"isp", " velmo transit "}},
         LeakTestStatus::protected_},
        {"another ISP",
         exit,
         {{"server", "198.51.100.77"}, {"isp", "Home Broadband"}},
         LeakTestStatus::leaking},
        {"no exit answer",
         nullptr,
         {{"server", "198.51.100.77"}, {"isp", "Velmo Transit"}},
         LeakTestStatus::leaking},
        {"no resolver answer", exit, nullptr, LeakTestStatus::error},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const StandInAnswer exitAnswer = item.exit.is_null() ? StandInAnswer::text(503, "down")
                                                             : StandInAnswer::json(200, item.exit);
        ipv4.route("GET", "/", exitAnswer);
        ipv4.route("GET", "/.json", exitAnswer);
        const StandInAnswer resolverAnswer =
            item.resolver.is_null() ? StandInAnswer::text(503, "down")
                                    : StandInAnswer::json(200, {{"dns_servers", {item.resolver}}});
        dns.route("GET", "/json/", resolverAnswer);
        dns.route("GET", "/dnsleak", resolverAnswer);
        auto service = makeService({"10.8.0.1"});
        connect();

        test::runTask(service->performLeakTest());

        const LeakTestResult& result = service->status().dnsResult();
        EXPECT_EQ(result.status, item.verdict);
        // Every resolver found carries the same verdict as the whole result.
        for (const DnsInfo& resolver : result.detectedDns)
            EXPECT_EQ(resolver.isVpnDns, item.verdict == LeakTestStatus::protected_);
        // Puts the shared store back to disconnected before the next case connects again.
        disconnect();
    }
}

TEST_F(LeakDetectionServiceTest, NoEndpointAnsweringCannotTestInsteadOfProtected)
{
    for (ApiStandIn* standIn : {&ipv4, &ipv6, &dns}) {
        for (const QString path : {"/", "/.json", "/json/", "/dnsleak"})
            standIn->route("GET", path, StandInAnswer::drop());
    }
    auto service = makeService();
    connect();

    test::runTask(service->performLeakTest());

    const LeakProtectionStatus& status = service->status();
    EXPECT_EQ(status.ipv4Result().status, LeakTestStatus::error);
    EXPECT_EQ(status.dnsResult().status, LeakTestStatus::error);
    EXPECT_EQ(status.overallStatus(), LeakTestStatus::error);
    // An error with nothing answering is reported as "Could not test..." rather than as protected.
    EXPECT_TRUE(status.dnsResult().error->startsWith("Could not test"));
    test::drainEvents();
    EXPECT_TRUE(published.isEmpty());
}

TEST_F(LeakDetectionServiceTest, ALeakFoundIsReportedWhenAnotherProbeCouldNotTest)
{
    dns.route("GET", "/json/", StandInAnswer::json(200, {{"dns", "198.51.100.1"}}));
    auto service = makeService();
    connect();

    test::runTask(service->performLeakTest());

    EXPECT_EQ(service->status().ipv4Result().status, LeakTestStatus::error);
    EXPECT_EQ(service->status().dnsResult().status, LeakTestStatus::leaking);
    EXPECT_EQ(service->status().overallStatus(), LeakTestStatus::leaking);
    // The bus delivers later, not inside the test run.
    ASSERT_TRUE(test::waitUntil([this] { return !published.isEmpty(); }));
    EXPECT_EQ(published, QList<QStringList>{QStringList{"dns"}});
}

// No connected state is ever committed.
TEST_F(LeakDetectionServiceTest, NotConnectedChangesNothingAndAsksNobody)
{
    auto service = makeService();
    int notifications = 0;
    service->addListener([&] { ++notifications; });

    test::runTask(service->performLeakTest());

    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(service->status().overallStatus(), LeakTestStatus::notTested);
    EXPECT_TRUE(ipv4.requests().isEmpty());
    test::drainEvents();
    EXPECT_TRUE(published.isEmpty());
}

// The listener is added after the test has run, so it counts only what the disconnect sends.
TEST_F(LeakDetectionServiceTest, DisconnectResetsTheResultsAndNotifiesTwice)
{
    ipv4.route("GET", "/", StandInAnswer::text(200, "203.0.113.7"));
    auto service = makeService();
    connect();
    test::runTask(service->performLeakTest());
    // The query and the plain endpoint both answer on "/", with the one address listed once.
    ASSERT_EQ(service->status().ipv4Result().detectedIps.size(), 1);
    int notifications = 0;
    service->addListener([&] { ++notifications; });

    disconnect();

    EXPECT_EQ(notifications, 2);
    EXPECT_FALSE(service->status().isVpnConnected());
    for (const LeakTestResult* result :
         {&service->status().ipv4Result(), &service->status().ipv6Result(),
          &service->status().dnsResult()})
        EXPECT_EQ(result->status, LeakTestStatus::notTested);
}

// makeService has already initialised once; two more calls must not add more store listeners, or
// one commit would notify more than once.
TEST_F(LeakDetectionServiceTest, RepeatedInitialiseKeepsOneSubscription)
{
    auto service = makeService();
    test::runTask(service->initialize());
    test::runTask(service->initialize());
    int notifications = 0;
    service->addListener([&] { ++notifications; });
    connect();
    EXPECT_EQ(notifications, 1);

    // dispose removes the service's store listener, and a second dispose is accepted.
    service->dispose();
    EXPECT_FALSE(store.hasListeners());
    service->dispose();
}

// Spaces around an address are accepted. The DNS kind matches no address. Three or five dotted
// parts, a host name, a bare number and blank text all fail for IPv4.
TEST(LeakIpAddressTest, MatchesOnlyItsFamily)
{
    EXPECT_TRUE(LeakIpAddress::matchesFamily(" 203.0.113.7 ", LeakType::ipv4));
    EXPECT_FALSE(LeakIpAddress::matchesFamily("2001:db8::1", LeakType::ipv4));
    EXPECT_TRUE(LeakIpAddress::matchesFamily("2001:db8::1", LeakType::ipv6));
    EXPECT_FALSE(LeakIpAddress::matchesFamily("203.0.113.7", LeakType::ipv6));
    EXPECT_FALSE(LeakIpAddress::matchesFamily("203.0.113.7", LeakType::dns));
    for (const char* text : {"", "  ", "203.0.113", "203.0.113.7.1", "example.org", "1"})
        EXPECT_FALSE(LeakIpAddress::matchesFamily(text, LeakType::ipv4)) << text;
}

} // namespace
} // namespace velmo
