#include "platform/linux_tunnel_resolvers.h"
#include "platform/nftables_tunnel_resolvers.h"
#include "platform/resolved_tunnel_resolvers.h"
#include "platform/fake_resolve1.h"
#include "support/network_namespace.h"
#include "support/run_task.h"
#include "support/event_loop_waits.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace velmo {
namespace {

using test::kHangLimit;

using test::runTask;

// A private message bus of this test with a fake resolved on it.
class ResolvedOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(int(kHangLimit.count())) ||
            !m_daemon.waitForReadyRead(int(kHangLimit.count())))
            GTEST_SKIP() << "dbus-daemon cannot run here";
        const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        ResolvedTunnelResolvers::registerTypes();
        m_serviceSide = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("velmo-fake-resolved")));
        m_clientSide = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("velmo-resolved-client")));
        ASSERT_TRUE(m_serviceSide->isConnected() && m_clientSide->isConnected());
        ASSERT_TRUE(
            m_serviceSide->registerObject(QString::fromLatin1(ResolvedTunnelResolvers::kPath),
                                          &m_fake, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(
            m_serviceSide->registerService(QString::fromLatin1(ResolvedTunnelResolvers::kService)));
    }

    void TearDown() override
    {
        m_serviceSide.reset();
        m_clientSide.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("velmo-fake-resolved"));
        QDBusConnection::disconnectFromBus(QStringLiteral("velmo-resolved-client"));
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    ResolvedTunnelResolvers resolvers(std::optional<int> index = 7)
    {
        return ResolvedTunnelResolvers(*m_clientSide, [index](const QString& device) {
            return device == QLatin1String("tun-test") ? index : std::nullopt;
        });
    }

    QProcess m_daemon;
    test::FakeResolve1 m_fake;
    std::unique_ptr<QDBusConnection> m_serviceSide;
    std::unique_ptr<QDBusConnection> m_clientSide;
};

TEST_F(ResolvedOnPrivateBus, TheTunnelLinkTakesEveryLookupUntilReverted)
{
    auto linkResolvers = resolvers();
    EXPECT_TRUE(runTask(linkResolvers.isRunning()));

    runTask(linkResolvers.use(
        QStringLiteral("tun-test"),
        {QStringLiteral("10.8.0.1"), QStringLiteral("fd00::53"), QStringLiteral("10.8.0.2")}));
    EXPECT_EQ(m_fake.calls, (QStringList{QStringLiteral("SetLinkDNS 7 10.8.0.1/2,10.8.0.2/2"),
                                         QStringLiteral("SetLinkDomains 7 .:routing"),
                                         QStringLiteral("SetLinkDefaultRoute 7 true")}));

    runTask(linkResolvers.release(QStringLiteral("tun-test")));
    EXPECT_EQ(m_fake.calls.last(), QStringLiteral("RevertLink 7"));
    // Without the device there is no link to revert.
    runTask(linkResolvers.release(QStringLiteral("gone")));
    EXPECT_EQ(m_fake.calls.size(), 4);
}

TEST_F(ResolvedOnPrivateBus, ARefusalOrAMissingDeviceFailsTheUseAndReleaseStillEnds)
{
    auto linkResolvers = resolvers();
    m_fake.refuse = true;
    EXPECT_THROW(
        runTask(linkResolvers.use(QStringLiteral("tun-test"), {QStringLiteral("10.8.0.1")})),
        TunnelResolversError);
    EXPECT_EQ(m_fake.calls, QStringList{QStringLiteral("SetLinkDNS 7 10.8.0.1/2")});
    EXPECT_NO_THROW(runTask(linkResolvers.release(QStringLiteral("tun-test"))));
    EXPECT_THROW(runTask(linkResolvers.use(QStringLiteral("gone"), {QStringLiteral("10.8.0.1")})),
                 TunnelResolversError);
    EXPECT_THROW(
        runTask(linkResolvers.use(QStringLiteral("tun-test"), {QStringLiteral("fd00::53")})),
        TunnelResolversError);
}

// resolved steers lookups only when the C library asks its stub and nothing else.
TEST_F(ResolvedOnPrivateBus, ResolvedIsUsedOnlyWhereTheSystemAsksItsStub)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the redirect's side needs root for a network namespace";
    test::NetworkNamespace scratch("velmo-dns-" + std::to_string(getpid()));
    std::string reason;
    ASSERT_TRUE(scratch.create(reason)) << reason;
    const test::EnterNamespace inside(scratch.fd());
    ASSERT_TRUE(inside.entered());
    QTemporaryDir dir;
    const auto machine = [&](const QByteArray& resolvConf) {
        QFile file(dir.filePath(QStringLiteral("resolv.conf")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(resolvConf);
        file.close();
        return LinuxTunnelResolvers({std::make_shared<ResolvedTunnelResolvers>(resolvers()),
                                     std::make_shared<NftablesTunnelResolvers>(), file.fileName()});
    };
    const NftablesTunnelResolvers table;

    auto stub = machine("# managed\nnameserver 127.0.0.53\noptions edns0\n");
    runTask(stub.use(QStringLiteral("tun-test"), {QStringLiteral("10.8.0.1")}));
    EXPECT_EQ(m_fake.calls.size(), 3);
    EXPECT_FALSE(table.isInForce());

    auto direct = machine("nameserver 127.0.0.53\nnameserver 192.168.1.1\n");
    runTask(direct.use(QStringLiteral("tun-test"), {QStringLiteral("10.8.0.1")}));
    EXPECT_EQ(m_fake.calls.size(), 3);
    EXPECT_TRUE(table.isInForce());

    runTask(direct.release(QStringLiteral("tun-test")));
    EXPECT_FALSE(table.isInForce());
    EXPECT_EQ(m_fake.calls.last(), QStringLiteral("RevertLink 7"));
}

TEST(LinuxTunnelResolvers, SendsLookupsToStubOnlyWhenEveryServerIsTheStub)
{
    const std::vector<std::pair<QByteArray, bool>> cases = {
        {"nameserver 127.0.0.53\noptions edns0 trust-ad\nsearch lan\n", true},
        {"# comment\n nameserver\t127.0.0.54\n", true},
        {"nameserver 127.0.0.53\nnameserver 10.0.0.1\n", false},
        {"nameserver 10.255.255.53\n", false},
        {"", false},
    };
    for (const auto& [content, expected] : cases)
        EXPECT_EQ(LinuxTunnelResolvers::sendsLookupsToStub(content), expected) << content.data();
}

TEST(TunnelResolvers, PassOnlyIpv4AddressesEachOnce)
{
    EXPECT_EQ(TunnelResolvers::ipv4Only({QStringLiteral(" 10.8.0.1 "), QStringLiteral("fd00::1"),
                                         QStringLiteral("10.8.0.1"), QStringLiteral("x; drop")}),
              QStringList{QStringLiteral("10.8.0.1")});
}

} // namespace
} // namespace velmo
