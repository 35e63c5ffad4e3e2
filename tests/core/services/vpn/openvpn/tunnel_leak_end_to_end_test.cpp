/*
 * End-to-end tests run the engine against a real OpenVPN server in network namespaces, with the
 * nftables resolver redirect in place. They check that IPv6 traffic and DNS lookups go only
 * through the tunnel while it is up and return to the normal path after stop. The suite's shared
 * test bed provides the namespaces, the addresses and the server side. The static helpers here
 * probe routes, TCP reachability and the kernel redirect. A third test shows that leftover
 * redirect state is removed only when the next run asks for the clean-up.
 */
#include "core/services/vpn/linux_vpn_service.h"
#include "platform/nftables_tunnel_resolvers.h"
#include "support/dns_stand_in.h"
#include "support/engine_on_test_bed.h"
#include "support/open_vpn_bed_suite.h"
#include "support/run_task.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using namespace test;

using Profile = OpenVpnTestBed::Profile;

constexpr int kWebPort = 8080;
// Device name that the route lookup must show while connected.
const std::string kTunnelDevice = "VelmoVPN-TAP";

// The engine's tunnel against a real OpenVPN server in network namespaces: nothing of the
// client's IPv6 or DNS leaves outside the tunnel while it is up, and all of it comes back after.
class TunnelLeakEndToEnd : public OpenVpnBedSuite {
protected:
    // Returns the engine even when the connected stage never comes. The failed expectation then
    // carries the engine's joined errors.
    static std::unique_ptr<EngineOnTestBed> connectedEngine()
    {
        auto engine = std::make_unique<EngineOnTestBed>(*s_bed, [](LocalOpenVpnServiceOptions& o) {
            o.tunnelResolvers = std::make_shared<NftablesTunnelResolvers>();
        });
        engine->start(Profile::UserPassword);
        EXPECT_TRUE(engine->waitForStage("connected"))
            << engine->errors.join(QLatin1Char('|')).toStdString();
        return engine;
    }

    // A TCP listener on the internet's IPv6 address; -1 when it could not be made.
    static int listenOnInternet6()
    {
        // The socket is created inside the server-side namespace, so the listener sits on the
        // server's internet address and not the client's.
        const EnterNamespace inServer(s_bed->serverSide().fd());
        const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(kWebPort);
        inet_pton(AF_INET6, OpenVpnTestBed::kInternet6, &address.sin6_addr);
        if (fd < 0 ||
            ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 16) != 0) {
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
        return fd;
    }

    // Whether a TCP connection to the internet's IPv6 address is made within a few seconds.
    static bool connectsToInternet6()
    {
        // Non-blocking, so a blocked route fails within the 5-second poll instead of hanging on
        // the kernel's connect timeout.
        const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(kWebPort);
        inet_pton(AF_INET6, OpenVpnTestBed::kInternet6, &address.sin6_addr);
        bool made = false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            made = true;
        } else if (errno == EINPROGRESS) {
            pollfd entry{fd, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            // A connect is made only if the socket becomes writable and SO_ERROR is 0. A timeout
            // or a refused connection gives false.
            made = ::poll(&entry, 1, 5000) == 1 &&
                   ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
        ::close(fd);
        return made;
    }

    static QString routeToInternet6()
    {
        QProcess ip;
        // Asks the kernel which route it would use for the address. The output names the device,
        // or is empty when no route exists.
        ip.start(QStringLiteral("ip"),
                 {QStringLiteral("-6"), QStringLiteral("route"), QStringLiteral("get"),
                  QString::fromLatin1(OpenVpnTestBed::kInternet6)});
        ip.waitForFinished(10000);
        return QString::fromUtf8(ip.readAll());
    }

    // A fresh instance queries the kernel, so the result is the live rule state and not state held
    // by an engine.
    static bool redirectInForce() { return NftablesTunnelResolvers().isInForce(); }
};

TEST_F(TunnelLeakEndToEnd, Ipv6GoesIntoTheTunnelAndNoFurtherWhileConnected)
{
    const int listener = listenOnInternet6();
    ASSERT_GE(listener, 0);
    EXPECT_TRUE(connectsToInternet6());
    // Baseline: before the engine starts, IPv6 leaves through eth0 and the connection succeeds.
    EXPECT_TRUE(routeToInternet6().contains(QLatin1String("dev eth0")));

    auto engine = connectedEngine();
    const QString route = routeToInternet6();
    // While connected, the route must go to the tunnel device or not exist at all. Either way,
    // IPv6 never takes eth0.
    EXPECT_TRUE(route.contains(QStringLiteral("dev ") + QString::fromStdString(kTunnelDevice)) ||
                route.isEmpty())
        << route.toStdString();
    // The tunnel must not carry IPv6 on to the internet address, so no connection completes.
    EXPECT_FALSE(connectsToInternet6());

    // After stop, both the route through eth0 and the reachability must come back.
    runTask(engine->service().stopVpn(), kHangLimit);
    EXPECT_TRUE(routeToInternet6().contains(QLatin1String("dev eth0")));
    EXPECT_TRUE(connectsToInternet6());
    ::close(listener);
}

TEST_F(TunnelLeakEndToEnd, LookupsReachOnlyTheTunnelsResolverWhileConnected)
{
    const std::string internetResolver = OpenVpnTestBed::kInternetResolver;
    DnsStandIn internet(s_bed->serverSide().fd(), internetResolver);
    DnsStandIn tunnel(s_bed->serverSide().fd(), OpenVpnTestBed::kTunnelServer);
    ASSERT_TRUE(internet.listening() && tunnel.listening());

    EXPECT_TRUE(askDns(internetResolver, "before.example", DnsTransport::Udp));
    EXPECT_EQ(internet.names(), std::vector<std::string>{"before.example"});

    auto engine = connectedEngine();
    // The DNS servers in force are set asynchronously after connecting, so the test waits for
    // them.
    ASSERT_TRUE(waitUntil([&] { return !engine->service().dnsServersInForce().isEmpty(); }));
    EXPECT_EQ(engine->service().dnsServersInForce(),
              QStringList{QString::fromLatin1(OpenVpnTestBed::kTunnelServer)});
    EXPECT_TRUE(askDns(internetResolver, "while.udp.example", DnsTransport::Udp));
    EXPECT_TRUE(askDns(internetResolver, "while.tcp.example", DnsTransport::Tcp));
    EXPECT_TRUE(askDns("192.0.2.53", "elsewhere.example", DnsTransport::Udp));
    // Each answer came from the tunnel's resolver, so no query went anywhere else.
    EXPECT_EQ(tunnel.names(), (std::vector<std::string>{"while.udp.example", "while.tcp.example",
                                                        "elsewhere.example"}));
    EXPECT_EQ(internet.names(), std::vector<std::string>{"before.example"});

    runTask(engine->service().stopVpn(), kHangLimit);
    EXPECT_FALSE(redirectInForce());
    EXPECT_TRUE(engine->service().dnsServersInForce().isEmpty());
    EXPECT_TRUE(askDns(internetResolver, "after.example", DnsTransport::Tcp));
    EXPECT_EQ(internet.names(), (std::vector<std::string>{"before.example", "after.example"}));
    // The tunnel's resolver gets nothing after stop: its count stays at the three lookups made
    // while connected.
    EXPECT_EQ(tunnel.names().size(), 3u);
}

// A run killed while connected leaves its redirect in the kernel; the clean-up that the next
// start runs after its first frame removes it.
TEST_F(TunnelLeakEndToEnd, TheNextStartClearsTheRedirectOfAKilledRun)
{
    // Applying the redirect directly without an engine leaves the kernel as a killed run would.
    runTask(NftablesTunnelResolvers().use(QString::fromStdString(kTunnelDevice),
                                          {QString::fromLatin1(OpenVpnTestBed::kTunnelServer)}));
    ASSERT_TRUE(redirectInForce());

    EngineOnTestBed engine(*s_bed, [](LocalOpenVpnServiceOptions& options) {
        options.tunnelResolvers = std::make_shared<NftablesTunnelResolvers>();
    });
    // Constructing the engine alone leaves leftover rules in place. Only the explicit clean-up
    // call removes them.
    EXPECT_TRUE(redirectInForce()) << "the clean-up waits until it is asked for";
    runTask(engine.service().cleanUpAfterEarlierRun());

    EXPECT_FALSE(redirectInForce());
}

} // namespace
} // namespace velmo
