/*
 * Checks how adapter JSON becomes TunnelDetails, how TunnelAdapterQuery::describe turns an `ip
 * -j`-style link listing plus a net directory and a resolver directory into that JSON, and how
 * TunnelDetailsService caches, orders and gives up on answers. Each field is read from a primary
 * key or a capitalised fallback key, scalar or list values are flattened to string lists, and the
 * JSON form keeps a fixed key order. The service tests share a static cache that is cleared around
 * each test, and use a fake clock and an injected query that counts its calls. The last test needs
 * root and builds a real tun device.
 */
#include "core/exceptions/platform_errors.h"
#include "core/services/vpn/details/tunnel_details_service.h"
#include "platform/copy_of.h"
#include "support/capture.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "core/services/vpn/tap/tap_device_test_bed.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <net/if.h>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(TunnelDetailsTest, ReadsEachFieldFromItsKeyOrTheFallbackKey)
{
    // The primary keys win: interfaceName beats name, the text "1400" becomes the integer MTU,
    // null and empty addresses are dropped, and a single dnsServers string becomes a one-element
    // list.
    const TunnelDetails primary =
        TunnelDetails::fromWindowsJson({{"interfaceName", "VelmoVPN-TAP"},
                                        {"name", "ignored"},
                                        {"mtu", "1400"},
                                        {"addresses", {"10.8.0.2/24", nullptr, ""}},
                                        {"dnsServers", "10.8.0.1"},
                                        {"adapterName", "VelmoVPN-TAP"},
                                        {"status", "Up"}});
    EXPECT_EQ(primary.interfaceName, "VelmoVPN-TAP");
    EXPECT_EQ(primary.mtu, 1400);
    EXPECT_EQ(primary.addresses, QStringList{"10.8.0.2/24"});
    EXPECT_EQ(primary.dnsServers, QStringList{"10.8.0.1"});
    EXPECT_TRUE(primary.routes.isEmpty());
    // The platform is "linux" whatever the input holds.
    EXPECT_EQ(primary.platform, "linux");

    // A null interfaceName falls through to name. NlMtu 1500.9 is truncated to 1500, and the
    // number 7 in IPAddresses becomes the string "7".
    const TunnelDetails fallback =
        TunnelDetails::fromWindowsJson({{"interfaceName", nullptr},
                                        {"name", "tun7"},
                                        {"NlMtu", 1500.9},
                                        {"IPAddresses", {"10.9.0.2/16", 7}},
                                        {"DnsServers", {"10.9.0.1"}},
                                        {"Name", "tun7"},
                                        {"InterfaceDescription", "tun"},
                                        {"Status", "Disconnected"}});
    EXPECT_EQ(fallback.interfaceName, "tun7");
    EXPECT_EQ(fallback.mtu, 1500);
    EXPECT_EQ(fallback.addresses, (QStringList{"10.9.0.2/16", "7"}));
    EXPECT_EQ(fallback.dnsServers, QStringList{"10.9.0.1"});
    EXPECT_EQ(fallback.adapterName, "tun7");
    EXPECT_EQ(fallback.interfaceDescription, "tun");
    EXPECT_EQ(fallback.status, "Disconnected");

    // An MTU that is not a number or numeric text gives no MTU rather than an error.
    for (const json& mtu : {json("wide"), json(true), json::array()})
        EXPECT_EQ(TunnelDetails::fromWindowsJson({{"mtu", mtu}}).mtu, std::nullopt) << mtu.dump();
    // A string field holding a number or an array throws FormatError, unlike mtu.
    EXPECT_THROW(TunnelDetails::fromWindowsJson({{"interfaceName", 5}}), FormatError);
    EXPECT_THROW(TunnelDetails::fromWindowsJson({{"Name", json::array()}}), FormatError);
}

TEST(TunnelDetailsTest, JsonFormKeepsTheFieldOrder)
{
    // Unset optional strings serialize as null and unset lists as [], in the fixed order from
    // platform to status.
    TunnelDetails details;
    details.platform = QStringLiteral("linux");
    details.interfaceName = QStringLiteral("VelmoVPN-TAP");
    details.mtu = 1500;
    details.addresses = {QStringLiteral("10.8.0.2/24")};
    EXPECT_EQ(details.toJson().dump(),
              R"({"platform":"linux","interfaceName":"VelmoVPN-TAP","mtu":1500,)"
              R"("addresses":["10.8.0.2/24"],"dnsServers":[],"routes":[],"adapterName":null,)"
              R"("interfaceDescription":null,"status":null})");
}

TEST(TunnelAdapterQueryTest, DescribesOurDeviceFirstWithoutLinkLocalAddresses)
{
    // The resolver file is named by the interface index, 9, matching the ifindex of the device in
    // the listing below.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir(root.path()).mkpath("resolve");
    QDir(root.path()).mkpath("net/VelmoVPN-TAP");
    QFile resolver(root.filePath("resolve/9"));
    ASSERT_TRUE(resolver.open(QIODevice::WriteOnly));
    resolver.write("# private\nLLMNR=no\nSERVERS=10.8.0.1 [fd00::53]:53%9#dns.example "
                   "10.8.0.1:53 bogus\n");
    resolver.close();
    const TunnelAdapterSources sources{root.filePath("net"), root.filePath("resolve")};

    // wg0 comes first, but the device with our name at ifindex 9 is chosen. Its link-scope fe80::1
    // is dropped, and the IPv4 address is listed before the IPv6 one even though addr_info holds
    // them the other way round.
    const QByteArray listing = R"([
      {"ifindex":3,"ifname":"wg0","flags":["UP","LOWER_UP"],"mtu":1420,
       "linkinfo":{"info_kind":"wireguard"},"addr_info":[]},
      {"ifindex":9,"ifname":"VelmoVPN-TAP","flags":["POINTOPOINT","UP"],"mtu":1500,
       "linkinfo":{"info_kind":"tun"},
       "addr_info":[{"family":"inet6","local":"fe80::1","prefixlen":64,"scope":"link"},
                    {"family":"inet6","local":"fd00:8::2","prefixlen":64,"scope":"global"},
                    {"family":"inet","local":"10.8.0.2","prefixlen":24,"scope":"global"}]}])";
    const json ours = TunnelAdapterQuery::describe(listing, sources);
    const TunnelDetails details = TunnelDetails::fromWindowsJson(ours);
    EXPECT_EQ(details.adapterName, "VelmoVPN-TAP");
    EXPECT_EQ(details.addresses, (QStringList{"10.8.0.2/24", "fd00:8::2/64"}));
    EXPECT_EQ(details.dnsServers, (QStringList{"10.8.0.1", "fd00::53"}));
    EXPECT_EQ(details.mtu, 1500);
    // The flags lack LOWER_UP, so the status is Disconnected; wg0 below carries LOWER_UP and reads
    // Up.
    EXPECT_EQ(details.status, "Disconnected");
    // interfaceDescription comes from linkinfo.info_kind.
    EXPECT_EQ(details.interfaceDescription, "tun");

    // Without ours, another VPN's device by its kind; without any, no match.
    const json other = TunnelAdapterQuery::describe(
        R"([{"ifindex":1,"ifname":"lo","flags":["UP","LOWER_UP"]},
            {"ifindex":3,"ifname":"wg0","flags":["UP","LOWER_UP"],"linkinfo":{"info_kind":"wireguard"}}])",
        sources);
    EXPECT_EQ(other.at("adapterName"), "wg0");
    EXPECT_EQ(other.at("status"), "Up");
    // No match gives an object with found=false and a reason rather than an exception; only input
    // that is not JSON throws.
    const json none = TunnelAdapterQuery::describe(R"([{"ifindex":1,"ifname":"lo"}])", sources);
    EXPECT_EQ(none.at("found"), false);
    EXPECT_EQ(none.at("reason"), "No VPN adapter matched");
    EXPECT_THROW(TunnelAdapterQuery::describe("not json", sources), FormatError);
}

class TunnelDetailsServiceTest : public testing::Test {
protected:
    // The cache is static and shared by every service instance, so it is cleared on both sides to
    // keep tests independent.
    void SetUp() override { TunnelDetailsService::clearCache(); }
    void TearDown() override { TunnelDetailsService::clearCache(); }

    // Each call of the returned query adds one to queries and yields a copy of the fixed answer.
    TunnelDetailsService::AdapterQuery answering(std::optional<json> answer)
    {
        return [this, answer]() -> QCoro::Task<std::optional<json>> {
            ++queries;
            co_return copyOf(answer);
        };
    }

    test::FakeClock clock;
    int queries = 0;
};

TEST_F(TunnelDetailsServiceTest, KeepsAnAnswerForThreeSeconds)
{
    // At t=0 the first query runs. At 1s a second service with an empty answer still gets the
    // cached adapter, so queries stays 1. At 3s the entry has expired and query 2 runs, and
    // clearCache forces query 3.
    TunnelDetailsService service(answering(json{{"adapterName", "VelmoVPN-TAP"}}), clock);
    EXPECT_TRUE(test::runTask(service.getTunnelDetails()));
    clock.advance(1s);
    const auto cached =
        test::runTask(TunnelDetailsService(answering(json{}), clock).getTunnelDetails());
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->adapterName, "VelmoVPN-TAP");
    EXPECT_EQ(queries, 1);
    clock.advance(2s);
    EXPECT_TRUE(test::runTask(service.getTunnelDetails()));
    EXPECT_EQ(queries, 2);
    TunnelDetailsService::clearCache();
    EXPECT_TRUE(test::runTask(service.getTunnelDetails()));
    EXPECT_EQ(queries, 3);
}

TEST_F(TunnelDetailsServiceTest, NoAdapterAFailedQueryOrAStuckOneGiveNone)
{
    test::LogCapture logs;
    // found=false and a query that yields nothing both give no details without logging.
    EXPECT_FALSE(test::runTask(
        TunnelDetailsService(
            answering(json{{"found", false}, {"reason", "No VPN adapter matched"}}), clock)
            .getTunnelDetails()));
    EXPECT_FALSE(
        test::runTask(TunnelDetailsService(answering(std::nullopt), clock).getTunnelDetails()));
    EXPECT_TRUE(logs.messages().isEmpty());

    // An answer that fails to parse, here a numeric interfaceName, gives no details and exactly
    // one log line with the failure prefix.
    EXPECT_FALSE(test::runTask(
        TunnelDetailsService(answering(json{{"interfaceName", 5}}), clock).getTunnelDetails()));
    ASSERT_EQ(logs.messages().size(), 1);
    EXPECT_TRUE(
        logs.messages().front().startsWith("Tunnel details adapter query timed out or failed: "));

    // This query waits on a completer that is not completed during the run, so the 20ms query
    // limit ends it and "timed out" is logged. queries stays 3 because this lambda does not count.
    Completer<std::optional<json>> never;
    TunnelDetailsService stuck(
        [never]() -> QCoro::Task<std::optional<json>> {
            auto answer = co_await never.wait();
            co_return copyOf(answer);
        },
        clock, {.overallLimit = 200ms, .queryLimit = 20ms, .cacheLifetime = 3s});
    EXPECT_FALSE(test::runTask(stuck.getTunnelDetails()));
    EXPECT_TRUE(logs.messages().back().contains("timed out"));
    EXPECT_EQ(queries, 3);
    // Completing the wait and draining events lets the suspended query finish before the test
    // ends.
    never.complete(std::nullopt);
    test::drainEvents();
}

// Our own DNS redirect leaves no trace on the link: the resolvers in force come first, once.
TEST_F(TunnelDetailsServiceTest, ListsTheResolversInForceBeforeTheLinksOwn)
{
    // The fourth constructor argument reads inForce by reference, so it sees each change made
    // between calls.
    QStringList inForce = {"10.8.0.1"};
    const auto details = [&] {
        // The cache is cleared on each call so the second call queries again and sees the emptied
        // list.
        TunnelDetailsService::clearCache();
        return test::runTask(
            TunnelDetailsService(answering(json{{"adapterName", "VelmoVPN-TAP"},
                                                {"dnsServers", {"192.0.2.53", "10.8.0.1"}}}),
                                 clock, {}, [&inForce] { return inForce; })
                .getTunnelDetails());
    };
    EXPECT_EQ(details()->dnsServers, (QStringList{"10.8.0.1", "192.0.2.53"}));
    inForce.clear();
    // With nothing in force the link's own order is kept.
    EXPECT_EQ(details()->dnsServers, (QStringList{"192.0.2.53", "10.8.0.1"}));
}

TEST_F(TunnelDetailsServiceTest, QueryOfAnIpThatFailsGivesNone)
{
    // The command exits 1 with a device error, and run() yields no object instead of throwing.
    const TapCommandRunner failing = [](const QString&,
                                        const QStringList&) -> QCoro::Task<ProgramOutput> {
        co_return ProgramOutput{1, {}, "Device not found"};
    };
    auto query = std::make_shared<TunnelAdapterQuery>(failing);
    EXPECT_EQ(test::runTask(query->run()), std::nullopt);
}

class TunnelDetailsDeviceTest : public test::TapDeviceTestBed {};

// Root only: a real tun device with addresses in a scratch namespace.
TEST_F(TunnelDetailsDeviceTest, DetailsOfARealDeviceWithAddresses)
{
    // These ip commands create the tun device, set MTU 1400 and bring it up, then add IPv4 and
    // IPv6 addresses; nodad skips duplicate address detection for the IPv6 one.
    ASSERT_EQ(ip({"tuntap", "add", "dev", ours(), "mode", "tun"}), 0);
    ASSERT_EQ(ip({"link", "set", "dev", ours(), "mtu", "1400", "up"}), 0);
    ASSERT_EQ(ip({"addr", "add", "10.77.0.2/24", "dev", ours()}), 0);
    ASSERT_EQ(ip({"addr", "add", "fd00:77::2/64", "dev", ours(), "nodad"}), 0);
    QTemporaryDir resolverRoot;
    // A zero index means the name was not found, and then no resolver file could be named for the
    // device.
    const unsigned index = ::if_nametoindex(ours().toLatin1().constData());
    ASSERT_NE(index, 0u);
    QFile resolver(resolverRoot.filePath(QString::number(index)));
    ASSERT_TRUE(resolver.open(QIODevice::WriteOnly));
    resolver.write("SERVERS=10.77.0.1\n");
    resolver.close();
    // The real /sys/class/net is read, while resolvers come from the temporary directory.
    const TunnelAdapterSources sources{QStringLiteral("/sys/class/net"), resolverRoot.path()};

    // This service uses its default clock and limits; only the query is supplied.
    TunnelDetailsService service([sources]() -> QCoro::Task<std::optional<json>> {
        TunnelAdapterQuery query({}, sources);
        auto object = co_await query.run();
        co_return object;
    });
    const auto details = test::runTask(service.getTunnelDetails());
    ASSERT_TRUE(details);
    EXPECT_EQ(details->interfaceName, ours());
    EXPECT_EQ(details->addresses, (QStringList{"10.77.0.2/24", "fd00:77::2/64"}));
    EXPECT_EQ(details->mtu, 1400);
    EXPECT_EQ(details->dnsServers, QStringList{"10.77.0.1"});
    // No program holds the device, so it has no carrier.
    EXPECT_EQ(details->status, "Disconnected");
    EXPECT_EQ(details->interfaceDescription, "tun");
}

} // namespace
} // namespace velmo
