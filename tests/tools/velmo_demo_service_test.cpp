#include "core/network/http_client.h"
#include "core/models/vpn_config.h"
#include "core/services/auth/auth_server_config_fetcher.h"
#include "core/services/auth/tunnel_session_fixture.h"
#include "core/services/vpn/session_lease_api_service.h"
#include "support/event_loop_waits.h"
#include "support/network_namespace.h"
#include "support/open_vpn_test_bed.h"
#include "support/run_task.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <unistd.h>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

// What the demo said about its VPN server.
struct DemoVpnServer {
    QString address;
    QString tunnelServer;
    QString namespaceName;
};

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// The real demo program as a child process, with a temporary folder of its own so that
// whatever files it makes can be seen.
class DemoProcess {
public:
    // A test that stopped early still lets the demo take its namespace down.
    ~DemoProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(30000);
        }
    }

    bool start(QString& failure)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), m_temp.path());
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_port = freePort();
        m_process.start(QStringLiteral(VELMO_DEMO_SERVICE_PATH),
                        {QStringLiteral("--port"), QString::number(m_port)});
        if (!m_process.waitForStarted(10000)) {
            failure = QStringLiteral("the demo did not start");
            return false;
        }
        while (!m_output.contains(QLatin1String("Ready."))) {
            if (!m_process.waitForReadyRead(60000)) {
                failure = QStringLiteral("the demo never got ready: ") + m_output;
                return false;
            }
            m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        }
        return true;
    }

    QString apiBase() const { return QStringLiteral("http://127.0.0.1:%1/api/v1").arg(m_port); }
    const QString& output() const { return m_output; }
    qint64 pid() const { return m_process.processId(); }

    std::optional<DemoVpnServer> vpnServer() const
    {
        static const QRegularExpression line(
            QStringLiteral("Demo VPN server: (\\S+) tunnel (\\S+) namespace (\\S+)"));
        const auto match = line.match(m_output);
        if (!match.hasMatch())
            return std::nullopt;
        return DemoVpnServer{match.captured(1), match.captured(2), match.captured(3)};
    }

    // SIGTERM, then: the process ended cleanly, and no namespace, link, process or file of it
    // is left.
    void stopAndExpectNothingLeft()
    {
        const qint64 demoPid = pid();
        const auto server = vpnServer();
        m_process.terminate();
        ASSERT_TRUE(m_process.waitForFinished(30000));
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_process.exitCode(), 0);
        EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/%1").arg(demoPid)));
        EXPECT_EQ(
            QDir(m_temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
        EXPECT_EQ(processesNaming(m_temp.path()), QStringList());
        if (server) {
            EXPECT_FALSE(QFile::exists(QStringLiteral("/run/netns/") + server->namespaceName));
            EXPECT_FALSE(runIp({"link", "show", "vdemo" + std::to_string(demoPid)}));
            // Nor the rule that kept the server's address on the demo's link.
            QProcess rules;
            rules.start(QStringLiteral("ip"), {QStringLiteral("rule"), QStringLiteral("show"),
                                               QStringLiteral("to"), server->address + "/32"});
            ASSERT_TRUE(rules.waitForFinished(10000));
            EXPECT_EQ(rules.readAllStandardOutput().trimmed(), QByteArray());
        }
    }

private:
    // Processes whose command line names `text`: the servers the demo started from its folder.
    static QStringList processesNaming(const QString& text)
    {
        QStringList found;
        const auto entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString& entry : entries) {
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(entry));
            if (commandLine.open(QIODevice::ReadOnly) &&
                commandLine.readAll().contains(text.toUtf8()))
                found << entry;
        }
        return found;
    }

    QTemporaryDir m_temp;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_output;
};

// The demo program over the real account, catalog, profile and lease clients.
class DemoServiceTest : public TunnelSessionFixture {
protected:
    void SetUp() override
    {
        QString failure;
        ASSERT_TRUE(demo.start(failure)) << failure.toStdString();
        ServiceEndpoints::setApiBaseOverride(demo.apiBase());
    }

    void signIn()
    {
        const auto result = runTask(service().loginDashboard(QStringLiteral("demo@velmovpn.test"),
                                                             QStringLiteral("demo-password")));
        ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    }

    QList<VpnServer> fleet()
    {
        const auto result =
            runTask(tunnel.fetchServerListIfChanged(std::nullopt, std::nullopt, false));
        return result.servers.value_or(QList<VpnServer>());
    }

    ServerConfigFetchResult profileOf(const VpnServer& server)
    {
        AuthServerConfigFetcher fetcher(
            service(), HttpClient::create(),
            [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
        AuthServerConfigFetcher::Request request;
        request.serverId = server.id;
        request.alias = server.alias;
        return runTask(fetcher.fetchServerConfig(std::move(request)));
    }

    static const VpnServer* firstWhere(const QList<VpnServer>& servers, bool partner)
    {
        for (const auto& server : servers)
            if ((server.source == QStringLiteral("partner")) == partner)
                return &server;
        return nullptr;
    }

    DemoProcess demo;
};

TEST_F(DemoServiceTest, TheDemoAccountSignsInReadsTheFleetAndAProfileAndHoldsALease)
{
    EXPECT_TRUE(demo.output().contains(QLatin1String("demo@velmovpn.test")));
    ASSERT_NO_FATAL_FAILURE(signIn());

    const auto servers = fleet();
    ASSERT_GE(servers.size(), 300);
    QSet<QString> countries;
    QSet<QString> cities;
    for (const auto& server : servers) {
        countries.insert(server.country);
        cities.insert(server.city.value_or(QString()));
    }
    EXPECT_GE(countries.size(), 20);
    EXPECT_GE(cities.size(), 40);
    const VpnServer* publicServer = firstWhere(servers, false);
    const VpnServer* partnerServer = firstWhere(servers, true);
    ASSERT_TRUE(publicServer && partnerServer);

    const auto publicProfile = profileOf(*publicServer);
    ASSERT_TRUE(publicProfile.isSuccess()) << publicProfile.status;
    EXPECT_TRUE(publicProfile.ovpn->contains(QLatin1String("BEGIN CERTIFICATE")));
    // A partner profile comes with its sign-in for the signed-in account.
    const auto partnerProfile = profileOf(*partnerServer);
    ASSERT_TRUE(partnerProfile.isSuccess()) << partnerProfile.status;
    EXPECT_TRUE(partnerProfile.hasPartnerUserPass());

    SessionLeaseApiService leases(
        &service(), []() -> QCoro::Task<QString> { co_return QStringLiteral("device-demo-1"); });
    const auto started = runTask(leases.start(publicServer->id.toLongLong(), publicServer->alias,
                                              SessionStartIntent::connect));
    ASSERT_TRUE(started.isStarted()) << started.errorCode.value_or(QString()).toStdString();
    const auto usage =
        runTask(leases.reportUsage(2048, 1024, started.session->id, started.session->leaseToken));
    EXPECT_FALSE(usage.errorCode) << usage.errorCode->toStdString();
    const auto ended =
        runTask(leases.end(4096, 2048, started.session->id, started.session->leaseToken));
    EXPECT_FALSE(ended.errorCode) << ended.errorCode->toStdString();
    // An ended lease is no longer the service's.
    const auto again =
        runTask(leases.end(4096, 2048, started.session->id, started.session->leaseToken));
    EXPECT_TRUE(again.errorCode);

    demo.stopAndExpectNothingLeft();
}

TEST_F(DemoServiceTest, TheEngineConnectsThroughTheDemoServerAndTrafficFlows)
{
    const auto server = demo.vpnServer();
    if (!server) {
        const QString reason = demo.output();
        demo.stopAndExpectNothingLeft();
        GTEST_SKIP() << "needs root for the demo's VPN server: " << reason.toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(signIn());
    const auto servers = fleet();
    const VpnServer* partnerServer = firstWhere(servers, true);
    ASSERT_TRUE(partnerServer);
    const auto profile = profileOf(*partnerServer);
    ASSERT_TRUE(profile.hasPartnerUserPass());

    {
        // A client namespace of the test laid out as this host is when the demo runs: a
        // default route through another gateway, and the demo's link with its point-to-point
        // route to the server, which OpenVPN's own route to the server finds already there.
        NetworkNamespace client("velmo-demotest-" + std::to_string(getpid()));
        std::string failure;
        const std::string c = client.name();
        const std::string s = server->namespaceName.toStdString();
        const std::string address = server->address.toStdString();
        ASSERT_TRUE(client.create(failure)) << failure;
        ASSERT_TRUE(runIpSteps(
            {
                {"-n", c, "link", "add", "lan0", "type", "veth", "peer", "name", "lan1"},
                {"-n", c, "addr", "add", "192.168.77.2/24", "dev", "lan0"},
                {"-n", c, "link", "set", "lan0", "up"},
                {"-n", c, "link", "set", "lan1", "up"},
                {"-n", c, "route", "add", "default", "via", "192.168.77.1"},
                {"-n", c, "link", "add", "vdemo", "type", "veth", "peer", "name", "guest", "netns",
                 s},
                {"-n", c, "addr", "add", "10.215.0.2", "peer", address + "/32", "dev", "vdemo"},
                {"-n", s, "addr", "add", "10.215.0.1", "peer", "10.215.0.2/32", "dev", "guest"},
                {"-n", c, "link", "set", "vdemo", "up"},
                {"-n", s, "link", "set", "guest", "up"},
            },
            failure))
            << failure;

        const EnterNamespace inClient(client.fd());
        ASSERT_TRUE(inClient.entered());
        QTemporaryDir profiles;
        auto engine = makeBedVpnService(profiles.path());
        QStringList stages;
        std::optional<qint64> sent;
        auto stageStream = engine->vpnStageStream([&](const QString& stage) { stages << stage; });
        auto statusStream = engine->vpnStatusStream([&](const VpnStatusEvent& event) {
            if (event.status)
                sent = parseVpnStatusByteCount(event.status->byteOut());
        });
        runTask(
            engine->startVpn(VpnConfig(QStringLiteral("Demo"), *profile.username, *profile.password,
                                       *profile.ovpn, partnerServer->id, partnerServer->name)),
            30s);
        const bool connected =
            waitUntil([&] { return stages.contains(QStringLiteral("connected")); }, 30s);
        EXPECT_TRUE(connected) << stages.join(QLatin1Char(',')).toStdString();

        // Datagrams to the server's tunnel address leave through the tunnel and are counted.
        QUdpSocket socket;
        const auto sendThroughTunnel = [&] {
            const QByteArray payload(1000, 'x');
            for (int index = 0; index < 20; ++index)
                socket.writeDatagram(payload, QHostAddress(server->tunnelServer), 9);
        };
        if (connected) {
            sendThroughTunnel();
            EXPECT_TRUE(waitUntil([&] { return sent.value_or(0) > 0; }, 20s));
            const qint64 first = sent.value_or(0);
            sendThroughTunnel();
            EXPECT_TRUE(waitUntil([&] { return sent.value_or(0) >= first + 20000; }, 20s));
        }
        runTask(engine->stopVpn(), 30s);
        stageStream.cancel();
        statusStream.cancel();
        engine.reset();
        // A management connect that the stop overtook gives up within its attempt limit.
        spinFor(400ms);
    }
    demo.stopAndExpectNothingLeft();
}

} // namespace
} // namespace velmo::test
