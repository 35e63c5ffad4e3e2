#include "firewall_rule_primitives.h"
#include "kill_switch_fixture.h"
#include "kill_switch_modes.h"
#include "kill_switch_preparation.h"
#include "support/engine_on_test_bed.h"
#include "support/run_task.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace velmo::killswitch {
namespace {

using namespace std::chrono_literals;
using test::OpenVpnTestBed;
using test::runTask;
using test::spinFor;
using test::waitUntil;
using Profile = OpenVpnTestBed::Profile;

constexpr unsigned kOpenVpnGroup = 4243;
constexpr int kProbePort = 9999;

KillSwitchPlatform platform()
{
    NftablesSettings settings;
    settings.openVpnGroup = kOpenVpnGroup;
    return namespacePlatform(settings,
                             {
                                 {"lo", "", AdapterKind::Loopback, false, true},
                                 {"eth0", "virtio_net", AdapterKind::Ethernet, true, true},
                                 {"VelmoVPN-TAP", "TUN device", AdapterKind::Other, false, true},
                             });
}

KillSwitchOptions options(int port, bool connected)
{
    KillSwitchOptions options;
    options.handshakeIps = {OpenVpnTestBed::kServer};
    options.handshakePort = port;
    options.handshakeProto = "udp";
    options.openVpnPath = kOpenVpn;
    options.vpnConnected = connected;
    return options;
}

// Datagrams sent without pause from the client to the internet, and a listener there that
// counts those that arrive from the client's physical link: past the tunnel. While the tunnel
// is up they are routed through it and come from its address instead.
class LeakProbe {
public:
    LeakProbe(const OpenVpnTestBed& bed, int clientNamespace)
    {
        const test::EnterNamespace inServer(bed.serverSide().fd());
        m_listener = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const sockaddr_in address = internet();
        m_ready =
            inServer.entered() && m_listener >= 0 &&
            ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        m_receiver = std::thread([this] { receive(); });
        m_sender = std::thread([this, clientNamespace] { send(clientNamespace); });
    }
    ~LeakProbe()
    {
        m_stop = true;
        m_sender.join();
        m_receiver.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    LeakProbe(const LeakProbe&) = delete;
    LeakProbe& operator=(const LeakProbe&) = delete;

    bool ready() const { return m_ready; }
    qint64 sent() const { return m_sent; }

    // The datagrams that arrived past the tunnel since the last call.
    int arrived() { return m_pastTunnel.exchange(0); }
    // From now on only datagrams sent as the `sequence`th or later count: one sent before the
    // block may still wait for a receiver the machine's load holds back.
    void countOnlyFrom(qint64 sequence) { m_countFrom = sequence; }
    qint64 arrivedThroughTunnel() const { return m_throughTunnel; }

private:
    static sockaddr_in internet()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kProbePort);
        inet_pton(AF_INET, OpenVpnTestBed::kInternet, &address.sin_addr);
        return address;
    }

    // Takes every datagram off the listener at once, so that its queue never fills and drops
    // the very datagrams looked for.
    void receive()
    {
        in_addr physical{};
        inet_pton(AF_INET, OpenVpnTestBed::kClient, &physical);
        qint64 sequence = 0;
        while (!m_stop && m_ready) {
            pollfd entry{m_listener, POLLIN, 0};
            if (::poll(&entry, 1, 20) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            while (::recvfrom(m_listener, &sequence, sizeof sequence, 0,
                              reinterpret_cast<sockaddr*>(&from), &length) >= 0) {
                if (from.sin_addr.s_addr != physical.s_addr)
                    ++m_throughTunnel;
                else if (sequence >= m_countFrom)
                    ++m_pastTunnel;
                length = sizeof from;
            }
        }
    }

    void send(int clientNamespace)
    {
        const test::EnterNamespace inClient(clientNamespace);
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = internet();
        while (!m_stop && inClient.entered() && fd >= 0) {
            // A dropped datagram fails at once; each try counts. The number is taken before the
            // datagram leaves: `sent()` read after the block then bounds every datagram that may
            // have left before it, even one whose sender was held back between the two steps.
            const qint64 sequence = m_sent++;
            ::sendto(fd, &sequence, sizeof sequence, 0, reinterpret_cast<const sockaddr*>(&address),
                     sizeof address);
            std::this_thread::sleep_for(1ms);
        }
        if (fd >= 0)
            ::close(fd);
    }

    int m_listener = -1;
    bool m_ready = false;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_sent{0};
    std::atomic<qint64> m_countFrom{0};
    std::atomic<int> m_pastTunnel{0};
    std::atomic<qint64> m_throughTunnel{0};
    std::thread m_receiver;
    std::thread m_sender;
};

// The engine connecting, switching servers and disconnecting over a real OpenVPN server, with
// the nftables kill switch armed around it as the application drives it. Needs root.
class EngineKillSwitchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString reason;
        m_bed = OpenVpnTestBed::create(reason);
        if (!m_bed)
            GTEST_SKIP() << "needs root and a real OpenVPN server: " << reason.toStdString();
        m_inClient = std::make_unique<OpenVpnTestBed::EnterClient>(*m_bed);
        ASSERT_TRUE(m_inClient->entered());
        m_engine = std::make_unique<test::EngineOnTestBed>(*m_bed,
                                                           [](LocalOpenVpnServiceOptions& options) {
                                                               LocalOpenVpnChildSetup child;
                                                               child.group = kOpenVpnGroup;
                                                               options.childSetup = child;
                                                           });
    }

    void TearDown() override
    {
        m_engine.reset();
        if (m_inClient)
            DisableKillSwitch(platform(), nullptr);
        m_inClient.reset();
    }

    bool connectTo(Profile profile)
    {
        const bool withPassword = profile == Profile::UserPassword;
        m_engine->stages.clear();
        m_engine->start(profile,
                        withPassword ? QString::fromLatin1(OpenVpnTestBed::kUser) : QString(),
                        withPassword ? QString::fromLatin1(OpenVpnTestBed::kPassword) : QString());
        return m_engine->waitForStage("connected");
    }

    bool stop()
    {
        m_engine->stages.clear();
        runTask(m_engine->service().stopVpn(), test::kHangLimit);
        return m_engine->waitForStage("disconnected");
    }

    QString errors() const { return m_engine->errors.join(QLatin1Char('|')); }

    bool ks(int code, const char* what)
    {
        EXPECT_EQ(code, kExitSuccess) << what << "\n" << m_log;
        return code == kExitSuccess;
    }

    std::unique_ptr<OpenVpnTestBed> m_bed;
    std::unique_ptr<OpenVpnTestBed::EnterClient> m_inClient;
    std::unique_ptr<test::EngineOnTestBed> m_engine;
    std::string m_log;
};

TEST_F(EngineKillSwitchTest, NoProbeEscapesDuringConnectSwitchAndDisconnect)
{
    LeakProbe probe(*m_bed, m_bed->clientSide().fd());
    ASSERT_TRUE(probe.ready());
    // Without the kill switch the probes do arrive.
    ASSERT_TRUE(waitUntil([&] { return probe.arrived() > 0; }, 10s));

    const auto first = OpenVpnTestBed::kPasswordPort;
    const auto second = OpenVpnTestBed::kCertificatePort;
    ASSERT_TRUE(ks(ApplyKillSwitch(platform(), options(first, false), &m_log), "strict"));
    // What left before the block is taken off the listener first.
    spinFor(300ms);
    const qint64 sentBefore = probe.sent();
    probe.countOnlyFrom(sentBefore);
    probe.arrived();

    // Connect.
    ASSERT_TRUE(ks(PrepareReconnect(platform(), options(first, false), &m_log), "reconnect"));
    ASSERT_TRUE(connectTo(Profile::UserPassword)) << errors().toStdString();
    ASSERT_TRUE(ks(ApplyKillSwitch(platform(), options(first, true), &m_log), "armed"));
    EXPECT_EQ(probe.arrived(), 0) << "during the connect";

    // Switch: stop, then connect to the second server.
    ASSERT_TRUE(ks(PrepareReconnect(platform(), options(second, false), &m_log), "switch"));
    ASSERT_TRUE(stop());
    ASSERT_TRUE(connectTo(Profile::CertificateOnly)) << errors().toStdString();
    ASSERT_TRUE(ks(ApplyKillSwitch(platform(), options(second, true), &m_log), "armed again"));
    EXPECT_EQ(probe.arrived(), 0) << "during the switch";

    // Disconnect.
    ASSERT_TRUE(ks(PrepareStrictDisconnect(platform(), &m_log), "strict disconnect"));
    ASSERT_TRUE(stop());
    spinFor(200ms);
    EXPECT_EQ(probe.arrived(), 0) << "during the disconnect";
    EXPECT_GT(probe.sent() - sentBefore, 100) << "the probe kept sending";
    EXPECT_GT(probe.arrivedThroughTunnel(), 0) << "while connected it went through the tunnel";

    ASSERT_TRUE(ks(DisableKillSwitch(platform(), &m_log), "disable"));
    EXPECT_TRUE(waitUntil([&] { return probe.arrived() > 0; }, 10s)) << "free again after";
    EXPECT_TRUE(m_engine->errors.isEmpty()) << errors().toStdString();
}

} // namespace
} // namespace velmo::killswitch
