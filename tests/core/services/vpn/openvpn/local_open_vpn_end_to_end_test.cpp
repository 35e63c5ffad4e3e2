#include "core/models/vpn_config.h"
#include "core/services/vpn/linux_vpn_service.h"
#include "core/services/vpn/openvpn/open_vpn_status_byte_parser.h"
#include "support/open_vpn_test_bed.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QUdpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using namespace test;

using Profile = OpenVpnTestBed::Profile;

// The engine against real OpenVPN servers, all inside network namespaces of this test.
class OpenVpnEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QString reason;
        s_bed = OpenVpnTestBed::create(reason).release();
        s_reason = reason;
    }
    static void TearDownTestSuite()
    {
        delete s_bed;
        s_bed = nullptr;
    }

    void SetUp() override
    {
        if (!s_bed)
            GTEST_SKIP() << "needs root and a real OpenVPN server: " << s_reason.toStdString();
        m_inClient = std::make_unique<OpenVpnTestBed::EnterClient>(*s_bed);
        ASSERT_TRUE(m_inClient->entered());
        ASSERT_TRUE(m_profiles.isValid());
        m_service = makeBedVpnService(m_profiles.path());
        m_stages = m_service->vpnStageStream([this](const QString& stage) { m_seen << stage; });
        m_status = m_service->vpnStatusStream([this](const VpnStatusEvent& event) {
            if (event.error)
                m_errors << *event.error;
            if (event.status)
                m_sent.push_back(parseVpnStatusByteCount(event.status->byteOut()));
        });
    }

    void TearDown() override
    {
        if (m_service) {
            runTask(m_service->stopVpn(), 30s);
            m_stages.cancel();
            m_status.cancel();
        }
        m_service.reset();
        // A management connect that the stop overtook gives up within its attempt limit.
        spinFor(400ms);
        m_inClient.reset();
    }

    void start(Profile kind, const QString& username = QString::fromLatin1(OpenVpnTestBed::kUser),
               const QString& password = QString::fromLatin1(OpenVpnTestBed::kPassword))
    {
        runTask(m_service->startVpn(VpnConfig(QStringLiteral("Test"), username, password,
                                              s_bed->profile(kind), QStringLiteral("1"),
                                              QStringLiteral("test-server"))),
                30s);
    }

    bool waitForStage(const char* stage, std::chrono::milliseconds limit = 30s)
    {
        return waitUntil([&] { return m_seen.contains(QLatin1String(stage)); }, limit);
    }

    QStringList credentialFiles() const
    {
        return QDir(m_profiles.path())
            .entryList({QStringLiteral("*-auth.txt")}, QDir::Files | QDir::Hidden);
    }

    // Datagrams to the server's tunnel address: they leave through the tunnel.
    static void sendThroughTunnel()
    {
        QUdpSocket socket;
        const QByteArray payload(1000, 'x');
        for (int index = 0; index < 20; ++index)
            socket.writeDatagram(
                payload, QHostAddress(QString::fromLatin1(OpenVpnTestBed::kTunnelServer)), 9);
    }

    inline static OpenVpnTestBed* s_bed = nullptr;
    inline static QString s_reason;
    std::unique_ptr<OpenVpnTestBed::EnterClient> m_inClient;
    QTemporaryDir m_profiles;
    std::unique_ptr<LinuxVpnService> m_service;
    Subscription m_stages;
    Subscription m_status;
    QStringList m_seen;
    QStringList m_errors;
    std::vector<qint64> m_sent;
};

TEST_F(OpenVpnEndToEnd, PasswordSignInConnectsCountsTrafficAndStopsCleanly)
{
    start(Profile::UserPassword);
    ASSERT_TRUE(waitForStage("connected")) << m_errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(m_seen.mid(0, 3),
              (QStringList{QStringLiteral("disconnected"), QStringLiteral("connecting"),
                           QStringLiteral("connected")}));
    EXPECT_TRUE(credentialFiles().isEmpty())
        << credentialFiles().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(runTask(m_service->isConnected()));
    EXPECT_EQ(m_service->pushedDnsServers(),
              QStringList{QString::fromLatin1(OpenVpnTestBed::kTunnelServer)});

    sendThroughTunnel();
    ASSERT_TRUE(waitUntil([&] { return !m_sent.empty() && m_sent.back() > 0; }, 20s));
    const qint64 first = m_sent.back();
    sendThroughTunnel();
    EXPECT_TRUE(waitUntil([&] { return m_sent.back() >= first + 20000; }, 20s));

    // The live client's own status file, rewritten every second, reads with the same parser.
    const auto statusCounters = [&] {
        QFile file(QDir(m_profiles.path()).filePath(QStringLiteral("openvpn-status.log")));
        if (!file.open(QIODevice::ReadOnly))
            return std::optional<OpenVpnByteCounters>();
        return OpenVpnStatusByteParser::parseLines(
            QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')));
    };
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto counters = statusCounters();
            return counters && counters->upload >= first + 20000 && counters->download > 0;
        },
        20s));

    runTask(m_service->stopVpn(), 30s);
    EXPECT_EQ(m_seen.last(), QStringLiteral("disconnected"));
    EXPECT_TRUE(m_service->pushedDnsServers().isEmpty());
    EXPECT_EQ(QProcess::execute(QStringLiteral("pgrep"), {QStringLiteral("-f"), m_profiles.path()}),
              1);
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(QLatin1Char('|')).toStdString();
}

TEST_F(OpenVpnEndToEnd, CertificateOnlyProfileConnects)
{
    start(Profile::CertificateOnly, QString(), QString());
    ASSERT_TRUE(waitForStage("connected")) << m_errors.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(credentialFiles().isEmpty());
    EXPECT_TRUE(m_service->pushedDnsServers().isEmpty());
}

TEST_F(OpenVpnEndToEnd, FailuresEndDisconnectedWithTheirTexts)
{
    struct Case {
        Profile profile;
        QString password;
        QString text;
    };
    const Case cases[] = {
        {Profile::UserPassword, QStringLiteral("wrong-password"),
         QStringLiteral("AUTH_FAILED: Authentication failed - please check your credentials and "
                        "try again.")},
        {Profile::WrongCa, QString::fromLatin1(OpenVpnTestBed::kPassword),
         QStringLiteral("TLS connection failed - server may be unreachable")},
        {Profile::SilentPort, QString::fromLatin1(OpenVpnTestBed::kPassword),
         QStringLiteral("TLS connection failed - server may be unreachable")},
    };
    for (const Case& failure : cases) {
        SCOPED_TRACE(failure.text.toStdString());
        m_seen.clear();
        m_errors.clear();
        start(failure.profile, QString::fromLatin1(OpenVpnTestBed::kUser), failure.password);
        ASSERT_TRUE(waitUntil([&] { return !m_errors.isEmpty(); }, 40s));
        EXPECT_EQ(m_errors.first(), failure.text);
        ASSERT_TRUE(waitForStage("disconnected"));
        EXPECT_FALSE(m_seen.contains(QStringLiteral("connected")));
        EXPECT_TRUE(waitUntil([&] {
            return QProcess::execute(QStringLiteral("pgrep"),
                                     {QStringLiteral("-f"), m_profiles.path()}) == 1;
        }));
    }
}

TEST_F(OpenVpnEndToEnd, OpenVpnKilledFromOutsideEndsTheConnection)
{
    start(Profile::UserPassword);
    ASSERT_TRUE(waitForStage("connected")) << m_errors.join(QLatin1Char('|')).toStdString();
    m_seen.clear();
    QProcess find;
    find.start(QStringLiteral("pgrep"), {QStringLiteral("-f"), m_profiles.path()});
    ASSERT_TRUE(find.waitForFinished());
    const qint64 pid = QString::fromUtf8(find.readAll()).trimmed().toLongLong();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    ASSERT_TRUE(waitForStage("disconnected"));
    ASSERT_TRUE(waitUntil([&] { return !m_errors.isEmpty(); }));
    EXPECT_EQ(m_errors.first(),
              QStringLiteral("VPN process terminated unexpectedly (exit code -9)"));
    EXPECT_FALSE(runTask(m_service->isConnected()));
}

} // namespace
} // namespace velmo
