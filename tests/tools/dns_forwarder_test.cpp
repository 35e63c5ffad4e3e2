/*
 * Checks the demo DNS forwarder over loopback UDP. A ResolverStandIn or a plain test socket plays
 * the upstream, and Asker sockets play clients. `waitUntil` runs the event loop until a datagram
 * arrives or the wait gives up. Every socket binds port 0, so each test reads the ports the system
 * chose through `port()` or `localPort()`. The last test feeds resolver configuration text
 * straight to `reachableResolvers`.
 */
#include "dns_forwarder.h"
#include "support/event_loop_waits.h"
#include "support/resolver_stand_in.h"

#include <QNetworkDatagram>

#include <gtest/gtest.h>

#include <memory>

namespace velmo::test {
namespace {

using demo::DnsForwarder;

const QHostAddress kLoopback(QHostAddress::LocalHost);

// A client of the forwarder on its own loopback port.
class Asker {
public:
    // Port 0 gives each Asker its own free port, so two askers differ only by port.
    Asker() { m_socket.bind(kLoopback, 0); }

    void ask(const DnsForwarder& forwarder, const QString& name, std::uint16_t id)
    {
        m_socket.writeDatagram(ResolverStandIn::query(name, id), kLoopback, forwarder.port());
    }

    // The next answer, waiting for it; empty when none came.
    QByteArray answer()
    {
        // The wait is bounded, so a lost answer shows up as an empty array rather than a hung
        // test.
        if (!waitUntil([this] { return m_socket.hasPendingDatagrams(); }))
            return {};
        return m_socket.receiveDatagram().data();
    }

private:
    QUdpSocket m_socket;
};

TEST(DnsForwarderTest, AnswersGoBackToWhoeverAskedUnderTheirOwnIdEvenWhenTwoAskersShareOne)
{
    ResolverStandIn upstream(kLoopback, 0, QHostAddress(QStringLiteral("203.0.113.7")));
    ASSERT_TRUE(upstream.listening());
    DnsForwarder forwarder(kLoopback, 0, kLoopback, upstream.port());
    ASSERT_TRUE(forwarder.listening()) << forwarder.error().toStdString();

    Asker first;
    Asker second;
    // Both askers send id 4242, so the test passes only if the forwarder keeps the two questions
    // apart by something other than the client's id, and still returns 4242 on each answer.
    first.ask(forwarder, QStringLiteral("one.demo.test"), 4242);
    second.ask(forwarder, QStringLiteral("two.demo.test"), 4242);
    // Each Asker has its own socket with its own queue, so reading first before second does not
    // depend on which answer arrived first.
    const QByteArray firstAnswer = first.answer();
    const QByteArray secondAnswer = second.answer();

    EXPECT_EQ(ResolverStandIn::idOf(firstAnswer), 4242);
    EXPECT_EQ(ResolverStandIn::idOf(secondAnswer), 4242);
    EXPECT_EQ(ResolverStandIn::answeredAddress(firstAnswer),
              QHostAddress(QStringLiteral("203.0.113.7")));
    // Each got the answer to its own question.
    EXPECT_TRUE(firstAnswer.contains("one"));
    EXPECT_TRUE(secondAnswer.contains("two"));
    // The upstream saw each name once, in the order the askers sent them.
    EXPECT_EQ(upstream.askedNames(),
              QStringList({QStringLiteral("one.demo.test"), QStringLiteral("two.demo.test")}));
}

TEST(DnsForwarderTest, AnAnswerFromAnyoneButTheUpstreamIsNotPassedOn)
{
    // The upstream is a socket of the test, so that a stranger can answer first.
    QUdpSocket upstream;
    ASSERT_TRUE(upstream.bind(kLoopback, 0));
    DnsForwarder forwarder(kLoopback, 0, kLoopback, upstream.localPort());
    ASSERT_TRUE(forwarder.listening());
    Asker asker;
    asker.ask(forwarder, QStringLiteral("www.demo.test"), 7);
    // The forwarded query has to be read first: its sender port is where the forwarder listens for
    // upstream answers, and both replies below are sent there.
    ASSERT_TRUE(waitUntil([&] { return upstream.hasPendingDatagrams(); }));
    const QNetworkDatagram forwarded = upstream.receiveDatagram();
    const QByteArray query = forwarded.data();

    // The same answer from another port, then from the upstream with a mark of its own.
    QUdpSocket stranger;
    ASSERT_TRUE(stranger.bind(kLoopback, 0));
    // The stranger returns the forwarded query with its third byte changed, as the server-failure
    // answer below changes a query's first flag byte. It sends before the upstream, so it gets the
    // first chance to be passed on.
    QByteArray forged = query;
    forged[2] = char(0x81);
    stranger.writeDatagram(forged, kLoopback, quint16(forwarded.senderPort()));
    // The genuine reply carries a trailing mark, so the asker can tell which of the two datagrams
    // it was given.
    QByteArray genuine = forged;
    genuine.append("genuine");
    upstream.writeDatagram(genuine, kLoopback, quint16(forwarded.senderPort()));

    // `answer` reads only the first datagram, so seeing the mark here means the stranger's earlier
    // reply was not passed on, and the client's id 7 was restored.
    const QByteArray answer = asker.answer();
    EXPECT_EQ(ResolverStandIn::idOf(answer), 7);
    EXPECT_TRUE(answer.endsWith("genuine"));
}

TEST(DnsForwarderTest, WithoutAnUpstreamEveryQueryIsAnsweredServerFailure)
{
    // No upstream address at all, rather than an unreachable one.
    DnsForwarder forwarder(kLoopback, 0, std::nullopt);
    ASSERT_TRUE(forwarder.listening());
    Asker asker;
    asker.ask(forwarder, QStringLiteral("www.demo.test"), 99);
    const QByteArray answer = asker.answer();
    EXPECT_EQ(ResolverStandIn::idOf(answer), 99);
    EXPECT_EQ(ResolverStandIn::responseCode(answer), 2);
    // The expected bytes are the query itself with only the two flag bytes changed: the question
    // is echoed back with nothing added, and the response code reads 2.
    EXPECT_EQ(answer, [] {
        QByteArray expected = ResolverStandIn::query(QStringLiteral("www.demo.test"), 99);
        expected[2] = char(0x81);
        expected[3] = char(0x82);
        return expected;
    }());
}

TEST(DnsForwarderTest, TheUpstreamIsTheFirstResolverOfThisHostThatANamespaceCanReach)
{
    struct Case {
        const char* name;
        const char* resolvConf;
        const char* managerResolvConf;
        QStringList expected;
    };
    // Each case gives the resolver file text, the manager's list text and the expected addresses.
    // When a usable entry is listed, the manager's list is ignored, as in the second case. A file
    // with only a loopback stub falls back to the manager's list, and that case keeps only its
    // IPv4 address. An empty file gives nothing, even though the manager lists one.
    const Case cases[] = {
        {"plain list",
         "# a comment\nnameserver 192.0.2.10\nnameserver 192.0.2.11\n",
         "",
         {"192.0.2.10", "192.0.2.11"}},
        {"loopback entries are left out",
         "nameserver 127.0.0.1\nnameserver 192.0.2.10\n",
         "nameserver 192.0.2.99\n",
         {"192.0.2.10"}},
        {"a loopback stub reads the manager's list",
         "nameserver 127.0.0.53\noptions edns0\n",
         "nameserver 192.0.2.20\nnameserver 2001:db8::1\n",
         {"192.0.2.20"}},
        {"nothing listed", "", "nameserver 192.0.2.99\n", {}},
    };
    for (const Case& c : cases) {
        QStringList found;
        for (const QHostAddress& address : demo::reachableResolvers(
                 QString::fromLatin1(c.resolvConf), QString::fromLatin1(c.managerResolvConf)))
            found << address.toString();
        // The case name goes into the failure message because the loop runs every case under one
        // test.
        EXPECT_EQ(found, c.expected) << c.name;
    }
}

} // namespace
} // namespace velmo::test
