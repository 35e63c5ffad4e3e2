/*
 * Runs the real demo service binary as a child process and drives it through the application's own
 * account, catalog, profile, lease, location and leak clients. As root, DemoWorld first builds two
 * network namespaces for the demo and the VPN engine to run in. DemoProcess starts the binary on a
 * free port and scans its standard output for what it reports. EngineRun runs the real Linux VPN
 * engine with a profile fetched from the demo. Every DemoServiceTest test calls
 * `stopAndExpectNothingLeft` before it ends or skips. That call stops the demo and checks that it
 * took down every namespace, link, rule, route, packet filter table, process and file it made.
 */
#include "core/network/http_client.h"
#include "core/models/vpn_config.h"
#include "core/services/auth/auth_server_config_fetcher.h"
#include "core/services/auth/tunnel_session_fixture.h"
#include "core/services/location/location_service.h"
#include "core/services/vpn/leak/leak_detection_probe.h"
#include "core/services/vpn/session_lease_api_service.h"
#include "core/utils/build_settings.h"
#include "nftables_session.h"
#include "platform/copy_of.h"
#include "support/account_service_stand_in.h"
#include "support/event_loop_waits.h"
#include "support/network_namespace.h"
#include "support/open_vpn_test_bed.h"
#include "support/resolver_stand_in.h"
#include "support/run_task.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <unistd.h>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

// What the demo said about its VPN server.
struct DemoVpnServer {
    // The exit address the location and leak checks expect to see. The namespace name is checked
    // under /run/netns after the stop.
    QString address;
    QString tunnelServer;
    QString namespaceName;
};

// Listens on a loopback port the system picks and returns its number. The probe closes when it
// leaves scope, so the demo can bind that port. If listening failed, the result is 0.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// Only standard output is kept, trimmed, so an empty array means the command printed nothing
// there. The stop checks use that to mean no rules or routes are left.
QByteArray ipOutput(const QStringList& arguments)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    ip.waitForFinished(10000);
    return ip.readAllStandardOutput().trimmed();
}

// As root, a machine of the test's own for the demo to run on: a "host" namespace whose
// default route leads into an "internet" namespace with a web server and a resolver, which
// the test reaches at addresses no real network uses. The calling thread is in the host for
// the world's lifetime, and so are the demo and the engine the test starts.
class DemoWorld {
public:
    static constexpr char kWeb[] = "203.0.113.80";
    static constexpr quint16 kWebPort = 8080;
    static constexpr char kResolver[] = "203.0.113.53";
    // The name the test asks the pushed resolver for; the internet's resolver answers it with
    // `kWeb`.
    static constexpr char kName[] = "www.demo.test";

    // The process id in both names keeps parallel runs of the suite from using the same
    // namespaces.
    DemoWorld()
        : m_host("velmo-demoworld-" + std::to_string(getpid()) + "-h"),
          m_internet("velmo-demoworld-" + std::to_string(getpid()) + "-i")
    {
    }

    // `upstream`: whether the host has a default route into the internet.
    bool build(bool upstream, std::string& failure)
    {
        if (!m_host.create(failure) || !m_internet.create(failure))
            return false;
        const std::string& h = m_host.name();
        const std::string& i = m_internet.name();
        std::vector<std::vector<std::string>> steps = {
            {"-n", h, "link", "add", "wan0", "type", "veth", "peer", "name", "wan1", "netns", i},
            {"-n", h, "addr", "add", "198.51.100.2/24", "dev", "wan0"},
            {"-n", i, "addr", "add", "198.51.100.1/24", "dev", "wan1"},
            {"-n", i, "addr", "add", std::string(kWeb) + "/32", "dev", "lo"},
            {"-n", i, "addr", "add", std::string(kResolver) + "/32", "dev", "lo"},
            {"-n", h, "link", "set", "wan0", "up"},
            {"-n", i, "link", "set", "wan1", "up"},
        };
        // Without this route the host has no way out; the no-upstream test expects the demo to say
        // so.
        if (upstream)
            steps.push_back({"-n", h, "route", "add", "default", "via", "198.51.100.1"});
        if (!runIpSteps(steps, failure))
            return false;
        {
            // A socket belongs to the namespace it is created in. So the web server and the
            // resolver are made inside this scope, and they keep listening in the internet after
            // the thread leaves.
            const EnterNamespace inInternet(m_internet.fd());
            if (!inInternet.entered()) {
                failure = "cannot enter the internet namespace";
                return false;
            }
            m_web = std::make_unique<QTcpServer>();
            // The resolver listens on `kResolver` port 53 and answers every name with `kWeb`.
            m_resolver = std::make_unique<ResolverStandIn>(
                QHostAddress(QString::fromLatin1(kResolver)), quint16(53),
                QHostAddress(QString::fromLatin1(kWeb)));
            if (!m_web->listen(QHostAddress(QString::fromLatin1(kWeb)), kWebPort) ||
                !m_resolver->listening()) {
                failure = "cannot listen in the internet namespace";
                return false;
            }
        }
        // Each visitor's peer address is recorded and every byte read is added to one shared
        // count. Tests therefore compare the count against a value taken before their own traffic.
        QObject::connect(m_web.get(), &QTcpServer::newConnection, m_web.get(), [this] {
            while (QTcpSocket* visitor = m_web->nextPendingConnection()) {
                m_visitors << visitor->peerAddress().toString();
                QObject::connect(visitor, &QTcpSocket::readyRead, visitor,
                                 [this, visitor] { m_received += visitor->readAll().size(); });
            }
        });
        // Entering the host last puts the test thread, and every process it starts later, in the
        // host from here on.
        m_inHost.emplace(m_host.fd());
        if (!m_inHost->entered()) {
            failure = "cannot enter the host namespace";
            return false;
        }
        return true;
    }

    qint64 received() const { return m_received; }
    const QStringList& visitors() const { return m_visitors; }
    const ResolverStandIn& resolver() const { return *m_resolver; }

private:
    NetworkNamespace m_host;
    NetworkNamespace m_internet;
    std::unique_ptr<QTcpServer> m_web;
    std::unique_ptr<ResolverStandIn> m_resolver;
    // Declared after the servers and namespaces, so it is destroyed before them.
    std::optional<EnterNamespaceWithHttp> m_inHost;
    qint64 m_received = 0;
    QStringList m_visitors;
};

// The real demo program as a child process, with a temporary folder of its own so that
// whatever files it makes can be seen.
class DemoProcess {
public:
    // A test that stopped early still lets the demo take its namespace down.
    ~DemoProcess()
    {
        // Terminating rather than killing lets the demo run its own teardown of what it made.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(int(kHangLimit.count()));
        }
    }

    // TMPDIR points at the object's own folder, so `stopAndExpectNothingLeft` can check that every
    // file the demo made is gone. Errors go straight to the test's standard error. Extra arguments
    // follow the `--port` pair.
    bool start(QString& failure, const QStringList& arguments = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), m_temp.path());
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_port = freePort();
        m_process.start(QStringLiteral(VELMO_DEMO_SERVICE_PATH),
                        QStringList{QStringLiteral("--port"), QString::number(m_port)} + arguments);
        if (!m_process.waitForStarted(int(kHangLimit.count()))) {
            failure = QStringLiteral("the demo did not start");
            return false;
        }
        // Standard output is read in chunks until "Ready." appears, waiting up to a minute for
        // each chunk. Only output read here reaches `m_output`. So the server and resolver lines
        // must arrive by the read that brings "Ready.".
        while (!m_output.contains(QLatin1String("Ready."))) {
            if (!m_process.waitForReadyRead(60000)) {
                failure = QStringLiteral("the demo never got ready: ") + m_output;
                return false;
            }
            m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        }
        return true;
    }

    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString apiBase() const { return origin() + QStringLiteral("/api/v1"); }
    const QString& output() const { return m_output; }
    qint64 pid() const { return m_process.processId(); }

    std::optional<DemoVpnServer> vpnServer() const
    {
        // Three whitespace-free fields follow fixed words; a demo without a VPN server prints no
        // such line and gives nullopt.
        static const QRegularExpression line(
            QStringLiteral("Demo VPN server: (\\S+) tunnel (\\S+) namespace (\\S+)"));
        const auto match = line.match(m_output);
        if (!match.hasMatch())
            return std::nullopt;
        return DemoVpnServer{match.captured(1), match.captured(2), match.captured(3)};
    }

    // The resolver its server pushes, when it has one.
    std::optional<QString> pushedResolver() const
    {
        // Only digits and dots match, so only an IPv4 resolver is reported.
        static const QRegularExpression line(QStringLiteral("Pushed resolver: ([0-9.]+)"));
        const auto match = line.match(m_output);
        return match.hasMatch() ? std::optional(match.captured(1)) : std::nullopt;
    }

    // SIGTERM, then: the process ended cleanly, and no namespace, link, rule, route, packet
    // filter table, process or file of it is left, and forwarding is as it was.
    void stopAndExpectNothingLeft()
    {
        // The pid and server are read before terminating, because QProcess reports process id 0
        // once the process has ended.
        const qint64 demoPid = pid();
        const auto server = vpnServer();
        m_process.terminate();
        ASSERT_TRUE(m_process.waitForFinished(int(kHangLimit.count())));
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_process.exitCode(), 0);
        EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/%1").arg(demoPid)));
        // Hidden entries are listed too, so a leftover dot-file also fails.
        EXPECT_EQ(
            QDir(m_temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
        // The folder path appears in the command line of any server the demo started from it, so
        // an empty list means all of them ended.
        EXPECT_EQ(processesNaming(m_temp.path()), QStringList());
        // The network checks apply only when the demo reported a VPN server, because the link,
        // table and rules are named after its pid.
        if (server) {
            EXPECT_FALSE(QFile::exists(QStringLiteral("/run/netns/") + server->namespaceName));
            EXPECT_FALSE(runIp({"link", "show", "vdemo" + std::to_string(demoPid)}));
            // Nor the rules of the demo's link, nor its table of routes.
            EXPECT_EQ(ipOutput({"rule", "show", "lookup", QString::number(demoPid)}), QByteArray());
            EXPECT_EQ(ipOutput({"route", "show", "table", QString::number(demoPid)}), QByteArray());
            EXPECT_FALSE(ipOutput({"rule", "show"}).contains(QByteArray::number(demoPid)));
            // Compared with the value `noteForwarding` read before the start, so the check holds
            // whether forwarding was on or off before.
            EXPECT_EQ(readFile(QStringLiteral("/proc/sys/net/ipv4/ip_forward")),
                      m_forwardingBefore);
            // Lists every ip-family packet filter table and expects no table named after the
            // demo's pid.
            auto session = killswitch::NftablesSession::open();
            ASSERT_TRUE(session);
            const auto tables =
                session->run(nlohmann::json::array({{{"list", {{"tables", {{"family", "ip"}}}}}}}));
            ASSERT_TRUE(tables.ok) << tables.error;
            EXPECT_EQ(tables.output.dump().find("velmo_demo_" + std::to_string(demoPid)),
                      std::string::npos);
        }
    }

    // Before the start: what the demo must put back.
    void noteForwarding()
    {
        // Must run before `start`, or the saved value would be the one the demo set.
        m_forwardingBefore = readFile(QStringLiteral("/proc/sys/net/ipv4/ip_forward"));
    }

private:
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Processes whose command line names `text`: the servers the demo started from its folder.
    static QStringList processesNaming(const QString& text)
    {
        QStringList found;
        const auto entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString& entry : entries) {
            // The command line is the NUL-separated arguments, searched as one byte array for the
            // folder path.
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
    QByteArray m_forwardingBefore;
};

// The real engine on the calling thread's namespace, connecting with one profile; stopped
// and gone with the object.
class EngineRun {
public:
    // Members are initialised in declaration order. The profile folder exists before the engine is
    // made from its path, and `stages` and `sent` exist before the streams that write to them.
    EngineRun()
        : m_engine(makeBedVpnService(m_profiles.path())),
          m_stageStream(
              m_engine->vpnStageStream([this](const QString& stage) { stages << stage; })),
          m_statusStream(m_engine->vpnStatusStream([this](const VpnStatusEvent& event) {
              // Only events that carry a status update the count; the others leave the last
              // reported value.
              if (event.status)
                  sent = parseVpnStatusByteCount(event.status->byteOut());
          }))
    {
    }
    ~EngineRun()
    {
        // Stop, then dispose, then cancel both streams, then drop the engine. The streams are
        // cancelled before the reset, so their callbacks, which capture `this`, cannot run during
        // the engine's teardown.
        runTask(m_engine->stopVpn(), kHangLimit);
        // The engine goes once its work has ended, a management connect the stop overtook too.
        runTask(m_engine->disposeAndWait(), kHangLimit);
        m_stageStream.cancel();
        m_statusStream.cancel();
        m_engine.reset();
    }
    EngineRun(const EngineRun&) = delete;
    EngineRun& operator=(const EngineRun&) = delete;

    bool connect(const VpnConfig& config)
    {
        // Success means the "connected" stage arrived within the hang limit. Every stage seen is
        // kept in `stages` for the failure message.
        runTask(m_engine->startVpn(config), kHangLimit);
        return waitUntil([&] { return stages.contains(QStringLiteral("connected")); }, kHangLimit);
    }
    QStringList pushedDnsServers() const { return m_engine->pushedDnsServers(); }

    QStringList stages;
    // Bytes sent into the tunnel, as the engine last reported them.
    std::optional<qint64> sent;

private:
    QTemporaryDir m_profiles;
    std::unique_ptr<LinuxVpnService> m_engine;
    Subscription m_stageStream;
    Subscription m_statusStream;
};

// The demo program over the real account, catalog, profile and lease clients.
class DemoServiceTest : public TunnelSessionFixture {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startDemo(true)); }

    // As root the demo runs in a world of the test's own, never on this machine's network.
    void startDemo(bool upstream)
    {
        QStringList arguments;
        // Only a root process can build namespaces. Without root the demo runs with its default
        // resolver and no world, and tests that need its VPN server skip.
        if (geteuid() == 0) {
            world = std::make_unique<DemoWorld>();
            std::string failure;
            ASSERT_TRUE(world->build(upstream, failure)) << failure;
            // The demo is told to use the world's resolver instead of one of this machine's.
            arguments = {QStringLiteral("--dns"), QString::fromLatin1(DemoWorld::kResolver)};
        }
        demo.noteForwarding();
        QString failure;
        ASSERT_TRUE(demo.start(failure, arguments)) << failure.toStdString();
        // Every client made after this, the fixture's services included, talks to this demo.
        ServiceEndpoints::setApiBaseOverride(demo.apiBase());
    }

    void signIn()
    {
        const auto result = runTask(service().loginDashboard(QStringLiteral("demo@velmovpn.test"),
                                                             QStringLiteral("demo-password")));
        ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
        // The result is kept because the public row later exchanges its tunnel session from
        // `signedIn.vpn`.
        signedIn = result;
    }

    QList<VpnServer> fleet()
    {
        const auto result =
            runTask(tunnel.fetchServerListIfChanged(std::nullopt, std::nullopt, false));
        // A failed or unchanged fetch gives an empty list, which the tests' own size and lookup
        // checks then catch.
        return result.servers.value_or(QList<VpnServer>());
    }

    ServerConfigFetchResult profileOf(const VpnServer& server)
    {
        // The delay function completes at once, so any pause the fetcher asks for costs no time.
        AuthServerConfigFetcher fetcher(
            service(), HttpClient::create(),
            [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
        AuthServerConfigFetcher::Request request;
        request.serverId = server.id;
        request.alias = server.alias;
        return runTask(fetcher.fetchServerConfig(std::move(request)));
    }

    // A row counts as partner only when its source is exactly "partner". The pointer points into
    // `servers`, so it is only valid while that list lives.
    static const VpnServer* firstWhere(const QList<VpnServer>& servers, bool partner)
    {
        for (const auto& server : servers)
            if ((server.source == QStringLiteral("partner")) == partner)
                return &server;
        return nullptr;
    }

    std::unique_ptr<DemoWorld> world;
    DemoProcess demo;
    AccountAuthResult signedIn;
};

TEST_F(DemoServiceTest, TheDemoAccountSignsInReadsTheFleetAndAProfileAndHoldsALease)
{
    // The demo prints its account email, which is the one `signIn` uses.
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
    // The lease API takes the server id as a number, so the catalog's string id is converted.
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

// Every kind of row of the fleet connects with the demo account over the real engine on the
// test's host, and through the tunnel the host reaches the internet behind it and resolves a
// name with the resolver the server pushed.
TEST_F(DemoServiceTest, EveryKindOfFleetRowConnectsAndTheTunnelReachesTheInternetAndItsNames)
{
    const auto server = demo.vpnServer();
    // No VPN server line means the demo could not start one, usually for lack of root. The demo is
    // still stopped and checked before the skip.
    if (!server) {
        const QString reason = demo.output();
        demo.stopAndExpectNothingLeft();
        GTEST_SKIP() << "needs root for the demo's VPN server: " << reason.toStdString();
    }
    const auto resolver = demo.pushedResolver();
    ASSERT_TRUE(resolver) << demo.output().toStdString();
    ASSERT_NO_FATAL_FAILURE(signIn());
    const auto servers = fleet();

    struct Row {
        const char* kind;
        bool partner;
    };
    for (const Row row : {Row{"public", false}, Row{"partner", true}}) {
        SCOPED_TRACE(row.kind);
        const VpnServer* chosen = firstWhere(servers, row.partner);
        ASSERT_TRUE(chosen);
        QString username;
        QString password;
        // A partner row signs in with the user and password that come with its profile. A public
        // row passes empty credentials and relies on the exchanged tunnel session instead.
        if (row.partner) {
            const auto profile = profileOf(*chosen);
            ASSERT_TRUE(profile.hasPartnerUserPass());
            username = *profile.username;
            password = *profile.password;
        } else {
            // A public row opens on the tunnel session of the account's primary profile.
            const auto exchanged = runTask(coordinator.exchangeOwnerSanctumSession(signedIn.vpn));
            ASSERT_TRUE(exchanged.success) << exchanged.message.value_or(QString()).toStdString();
            ASSERT_TRUE(tunnel.currentSession() && tunnel.currentSession()->configToken);
        }
        // The profile is fetched after the exchange, so a public row's profile is fetched with the
        // new session.
        const auto profile = profileOf(*chosen);
        ASSERT_TRUE(profile.isSuccess()) << profile.status;

        // One engine per row, destroyed at the end of the iteration, so the second row connects
        // only after the first has stopped.
        EngineRun engine;
        const bool connected = engine.connect(VpnConfig(QStringLiteral("Demo"), username, password,
                                                        *profile.ovpn, chosen->id, chosen->name));
        EXPECT_TRUE(connected) << engine.stages.join(QLatin1Char(',')).toStdString();
        if (connected) {
            EXPECT_EQ(engine.pushedDnsServers(), QStringList{*resolver});

            // A web server beyond the demo server, reached through the tunnel.
            const qint64 before = world->received();
            ASSERT_TRUE(waitUntil([&] { return engine.sent.has_value(); }, kHangLimit));
            const qint64 sentBefore = *engine.sent;
            QTcpSocket visitor;
            visitor.connectToHost(QHostAddress(QString::fromLatin1(DemoWorld::kWeb)),
                                  DemoWorld::kWebPort);
            ASSERT_TRUE(waitUntil(
                [&] { return visitor.state() == QAbstractSocket::ConnectedState; }, kHangLimit));
            // 20000 bytes must reach the web server, and the engine's outgoing counter must rise
            // by at least as much. That shows the traffic went into the tunnel.
            visitor.write(QByteArray(20000, 'x'));
            EXPECT_TRUE(waitUntil([&] { return world->received() >= before + 20000; }, kHangLimit));
            EXPECT_TRUE(waitUntil([&] { return engine.sent.value_or(0) >= sentBefore + 20000; },
                                  kHangLimit));
            // Masqueraded on the way: the internet sees the host, never the tunnel.
            ASSERT_FALSE(world->visitors().isEmpty());
            EXPECT_EQ(world->visitors().last(), QStringLiteral("198.51.100.2"));

            // A name through the pushed resolver, answered by the internet's resolver.
            QUdpSocket lookup;
            // Each row uses its own id, so an answer left over from one row cannot pass the other
            // row's id check.
            const std::uint16_t id = row.partner ? 0x5151 : 0x7070;
            lookup.writeDatagram(ResolverStandIn::query(QString::fromLatin1(DemoWorld::kName), id),
                                 QHostAddress(*resolver), 53);
            ASSERT_TRUE(waitUntil([&] { return lookup.hasPendingDatagrams(); }, kHangLimit));
            const QByteArray answer = lookup.receiveDatagram().data();
            EXPECT_EQ(ResolverStandIn::idOf(answer), id);
            EXPECT_EQ(ResolverStandIn::answeredAddress(answer),
                      QHostAddress(QString::fromLatin1(DemoWorld::kWeb)));
            // The internet's resolver must have been asked for the name last, so the answer came
            // through it.
            ASSERT_FALSE(world->resolver().askedNames().isEmpty());
            EXPECT_EQ(world->resolver().askedNames().last(), QString::fromLatin1(DemoWorld::kName));
        }
    }
    demo.stopAndExpectNothingLeft();
}

// The demo answers for the echo, geolocation and DNS-leak services from what it knows, in the
// shapes the location service and the leak test read, and a build against a service on this
// machine asks it for them.
TEST_F(DemoServiceTest, TheDemoAnswersForTheLocationAndLeakServices)
{
    // Only a build whose API base is this machine is checked. Its location origins and every leak
    // endpoint must then share that base's origin.
    const QUrl apiBase(QString::fromLatin1(build_settings::kApiBase));
    if (apiBase.host() == QStringLiteral("127.0.0.1")) {
        const QString origin = apiBase.adjusted(QUrl::RemovePath).toString();
        EXPECT_EQ(LocationService::configuredOrigins(), QStringList{origin});
        const auto endpoints = LeakTestEndpoints::fromBuildSettings();
        for (const auto& list : {endpoints.ipv4, endpoints.ipv6, endpoints.dns})
            for (const LeakTestEndpoint& endpoint : list)
                EXPECT_EQ(endpoint.url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString(),
                          origin);
    }
    const QString exitAddress =
        demo.vpnServer() ? demo.vpnServer()->address : QStringLiteral("192.0.2.1");

    LocationService location({demo.origin()});
    runTask(location.getCurrentLocation());
    EXPECT_EQ(location.ip(), exitAddress);
    // A place of the fleet.
    ASSERT_NO_FATAL_FAILURE(signIn());
    // A match needs the same country code and a location beginning with the row's city and a
    // comma. For example, a row with city "Oslo" matches "Oslo, Norway".
    bool ofTheFleet = false;
    for (const VpnServer& server : fleet())
        ofTheFleet = ofTheFleet || (server.countryCode == location.countryCode() &&
                                    location.location().startsWith(server.city.value_or(QString()) +
                                                                   QStringLiteral(", ")));
    EXPECT_TRUE(ofTheFleet) << location.location().toStdString();

    // An empty list when the demo pushes no resolver; the DNS check below then expects no
    // resolvers seen.
    const QStringList pushed =
        demo.pushedResolver() ? QStringList{*demo.pushedResolver()} : QStringList();
    // All three probe endpoint lists point at the demo. The DNS-server source returns the pushed
    // list, as an engine would after connecting.
    LeakDetectionProbe probe(
        HttpClient::create(),
        LeakTestEndpoints::on({demo.origin()}, {demo.origin()}, {demo.origin()}),
        [pushed]() -> QCoro::Task<QStringList> { co_return copyOf(pushed); });
    const LeakTestResult ipv4 = runTask(probe.testIPv4Leak());
    ASSERT_FALSE(ipv4.detectedIps.isEmpty()) << ipv4.toString().toStdString();
    for (const IpInfo& info : ipv4.detectedIps)
        EXPECT_EQ(info.ip, exitAddress);
    // No IPv6 address: as with a tunnel that keeps IPv6 out.
    const LeakTestResult ipv6 = runTask(probe.testIPv6Leak());
    EXPECT_TRUE(ipv6.detectedIps.isEmpty());
    EXPECT_EQ(ipv6.status, LeakTestStatus::protected_);
    const LeakTestResult dns = runTask(probe.testDNSLeak());
    EXPECT_EQ(dns.status, LeakTestStatus::protected_) << dns.toString().toStdString();
    QStringList seen;
    for (const DnsInfo& resolver : dns.detectedDns)
        seen << resolver.server;
    seen.removeDuplicates();
    // Repeated sightings of one resolver are merged first, so the probe must have seen exactly the
    // pushed resolvers.
    EXPECT_EQ(seen, pushed);

    demo.stopAndExpectNothingLeft();
}

TEST(DemoServiceArgumentsTest, ArgumentsItCannotUseStopItBeforeItMakesAnything)
{
    struct Case {
        QStringList arguments;
        const char* said;
    };
    const Case cases[] = {
        {{"--port", "0"}, "not a port: 0"},
        {{"--port=70000"}, "not a port: 70000"},
        {{"--dns", "resolver.example"}, "not an IPv4 address: resolver.example"},
        {{"--dns=2001:db8::53"}, "not an IPv4 address: 2001:db8::53"},
        {{"--help", "--port", "1"}, "unknown argument: --help"},
    };
    // Each case runs a fresh process and names the message expected on standard error. Exit code 2
    // with empty standard output shows the demo never printed "Ready." or made anything.
    for (const Case& c : cases) {
        QProcess demo;
        demo.start(QStringLiteral(VELMO_DEMO_SERVICE_PATH), c.arguments);
        ASSERT_TRUE(demo.waitForFinished(int(kHangLimit.count())));
        EXPECT_EQ(demo.exitCode(), 2) << c.said;
        EXPECT_TRUE(demo.readAllStandardError().contains(c.said)) << c.said;
        EXPECT_EQ(demo.readAllStandardOutput(), QByteArray()) << c.said;
    }
}

// The demo on a host with no way on to anywhere.
class DemoWithoutUpstreamTest : public DemoServiceTest {
protected:
    // Builds the world without the host's default route.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startDemo(false)); }
};

TEST_F(DemoWithoutUpstreamTest, AHostWithoutAnUpstreamRouteStillGetsTheTunnelAndIsTold)
{
    const auto server = demo.vpnServer();
    if (!server) {
        demo.stopAndExpectNothingLeft();
        GTEST_SKIP() << "needs root for the demo's VPN server";
    }
    EXPECT_TRUE(demo.output().contains(QLatin1String("No upstream route on this machine")))
        << demo.output().toStdString();
    ASSERT_NO_FATAL_FAILURE(signIn());
    const auto servers = fleet();
    const VpnServer* partnerServer = firstWhere(servers, true);
    ASSERT_TRUE(partnerServer);
    const auto profile = profileOf(*partnerServer);
    ASSERT_TRUE(profile.hasPartnerUserPass());
    {
        EngineRun engine;
        EXPECT_TRUE(
            engine.connect(VpnConfig(QStringLiteral("Demo"), *profile.username, *profile.password,
                                     *profile.ovpn, partnerServer->id, partnerServer->name)))
            << engine.stages.join(QLatin1Char(',')).toStdString();
    }
    demo.stopAndExpectNothingLeft();
}

} // namespace
} // namespace velmo::test
