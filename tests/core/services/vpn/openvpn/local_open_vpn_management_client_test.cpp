/*
 * Drives LocalOpenVpnManagementClient against a ManagementStandIn socket peer, a FakeClock and a 1
 * ms retry pause. The tests pin the order of the conversation. The password answer is the only
 * thing written before the interface greets; after the greeting the client sends bytecount 2 and
 * state on, and a HOLD is answered with hold release and a fresh bytecount. The tests also cover
 * counter parsing across split reads, the throttle on unforced counter requests, the
 * connected-state callback, connect retry and give-up on the fake clock, a disconnect ending a
 * pending connect, and the 65536-byte line limit.
 */
#include "core/services/vpn/openvpn/local_open_vpn_management_client.h"
#include "support/capture.h"
#include "support/fake_clock.h"
#include "support/management_stand_in.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using test::ManagementStandIn;

class LocalOpenVpnManagementClientTest : public testing::Test {
protected:
    // Only the retry pause is shortened, so connect retries spin quickly; the other limits keep
    // their defaults, and the give-up and throttle tests measure those on the fake clock.
    LocalOpenVpnManagementClient::Timings timings()
    {
        LocalOpenVpnManagementClient::Timings t;
        t.retryPause = 1ms;
        return t;
    }
    LocalOpenVpnManagementClient::ByteCountCallback recorder()
    {
        // Each byte-count callback becomes one (in, out) pair in m_counts, in arrival order.
        return [this](qint64 in, qint64 out) { m_counts.emplace_back(in, out); };
    }

    // The client reads time from this clock for throttling and giving up; tests move it by hand
    // with advance().
    test::FakeClock m_clock;
    std::vector<std::pair<qint64, qint64>> m_counts;
};

TEST_F(LocalOpenVpnManagementClientTest, AnswersThePromptReleasesTheHoldAndPassesCounters)
{
    ManagementStandIn openvpn;
    LocalOpenVpnManagementClient client(recorder(), m_clock, timings());
    EXPECT_TRUE(test::runTask(client.connect(openvpn.port(), "pw-123")));
    ASSERT_TRUE(openvpn.waitForPeer());

    // The prompt arrives split over two writes with a pause between them, so the client must
    // buffer partial input until the whole "ENTER PASSWORD:" prompt is in.
    openvpn.send("ENTER PASS");
    test::spinFor(20ms);
    openvpn.send("WORD:");
    ASSERT_TRUE(openvpn.received("pw-123\r\n"));

    // Once the password is accepted and the INFO greeting arrives, the client asks for counters
    // every 2 seconds and for state notifications; received() compares the whole transcript so
    // far.
    openvpn.send("SUCCESS: password is correct\r\n>INFO:OpenVPN Management Interface Version 5 "
                 "-- type 'help' for more info\r\n");
    ASSERT_TRUE(openvpn.received("pw-123\r\nbytecount 2\r\nstate on\r\n"));

    // Answering a HOLD writes hold release and then asks for counters again.
    openvpn.send(">HOLD:Waiting for hold release:0\r\n");
    ASSERT_TRUE(
        openvpn.received("pw-123\r\nbytecount 2\r\nstate on\r\nhold release\r\nbytecount 2\r\n"));

    // The BYTECOUNT line is split over writes and first ends in a bare CR, so no count may be
    // reported before its LF arrives.
    openvpn.send(">BYTE");
    test::spinFor(20ms);
    openvpn.send("COUNT:1234,5678\r");
    test::spinFor(20ms);
    EXPECT_TRUE(m_counts.empty()) << "no line before its line feed";
    // Only the last of these lines yields a count. A missing out value, a missing in value, a
    // non-number and a negative number are dropped, the non-UTF-8 LOG line is skipped without
    // dropping the connection, and the spaces around 1024 and 2048 are trimmed.
    openvpn.send("\n>BYTECOUNT:,5\r\n>BYTECOUNT:12\r\n>BYTECOUNT:x,1\r\n>BYTECOUNT:-3,1\r\n"
                 ">LOG:\xff\xfe not UTF-8\r\n>BYTECOUNT: 1024 , 2048 \r\n");

    using Pair = std::pair<qint64, qint64>;
    ASSERT_TRUE(test::waitUntil([&] { return m_counts.size() >= 2; }));
    EXPECT_EQ(m_counts, (std::vector<Pair>{{1234, 5678}, {1024, 2048}}));
}

// OpenVPN reads whatever comes before its greeting as the password: the engine's request for
// the counters right after connecting waits for it.
TEST_F(LocalOpenVpnManagementClientTest, AsksForCountersOnlyAfterThePasswordWasTaken)
{
    // The peer is built with an expected password, and refusals() counts the answers it turned
    // down.
    ManagementStandIn openvpn(0, QByteArray("pw-123"));
    LocalOpenVpnManagementClient client(recorder(), m_clock, timings());
    ASSERT_TRUE(test::runTask(client.connect(openvpn.port(), "pw-123")));
    // This request comes right after connect, yet it must not be written before the password; the
    // transcript shows it after the password, once.
    client.enableByteCount();

    ASSERT_TRUE(openvpn.received("pw-123\r\nbytecount 2\r\nstate on\r\n"))
        << openvpn.transcript().toStdString();
    // Zero refusals shows no counter command was read as part of the password.
    EXPECT_EQ(openvpn.refusals(), 0);
    openvpn.send(">BYTECOUNT:10,20\r\n");
    ASSERT_TRUE(test::waitUntil([&] { return !m_counts.empty(); }));
    EXPECT_EQ(m_counts.front(), std::make_pair(qint64(10), qint64(20)));
}

// Nothing but the answer goes before the greeting, and a refused answer is not repeated.
TEST_F(LocalOpenVpnManagementClientTest, SendsNothingToAnInterfaceThatDidNotGreet)
{
    // With no password the client writes nothing at all; with a wrong one it writes it once and
    // never again after the refusal.
    struct Case {
        const char* name;
        std::optional<QByteArray> expected;
        QString given;
        QByteArray transcript;
    };
    const Case cases[] = {
        {"no password to answer with", QByteArray("pw-123"), QString(), ""},
        {"a refused password", QByteArray("pw-123"), QStringLiteral("wrong"), "wrong\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManagementStandIn openvpn(0, c.expected);
        LocalOpenVpnManagementClient client(recorder(), m_clock, timings());
        ASSERT_TRUE(test::runTask(client.connect(openvpn.port(), c.given)));
        ASSERT_TRUE(openvpn.waitForPeer());
        if (!c.given.isEmpty()) {
            // Waiting for the refusal puts the forced request below after it.
            ASSERT_TRUE(test::waitUntil([&] { return openvpn.refusals() == 1; }));
        }
        // Neither this forced request nor the HOLD below may cause a write, because the interface
        // never greeted; the transcript check after disconnect proves it.
        client.enableByteCount(true);
        // The counter line after the hold shows that the hold was read.
        m_counts.clear();
        openvpn.send(">HOLD:Waiting for hold release:0\r\n>BYTECOUNT:1,2\r\n");
        ASSERT_TRUE(test::waitUntil([&] { return !m_counts.empty(); }));

        // Closing the socket makes the peer's transcript final before it is compared.
        client.disconnect();
        ASSERT_TRUE(openvpn.peerClosed());
        EXPECT_EQ(openvpn.transcript(), c.transcript);
        EXPECT_EQ(openvpn.refusals(), c.given.isEmpty() ? 0 : 1);
    }
}

// Unforced requests within 3 s of the last one sent are dropped. At 2999 ms the call sends
// nothing, and a CONNECTED state then forces one. 2999 ms after that forced one a call is still
// throttled, and 1 ms later, 3000 ms after it, a call goes out.
TEST_F(LocalOpenVpnManagementClientTest, ThrottlesUnforcedRequestsForThreeSeconds)
{
    ManagementStandIn openvpn;
    LocalOpenVpnManagementClient client(recorder(), m_clock, timings());
    EXPECT_TRUE(test::runTask(client.connect(openvpn.port(), {})));
    ASSERT_TRUE(openvpn.waitForPeer());

    client.enableByteCount();
    // The earlier enableByteCount was held until this greeting, which sends the counter and state
    // requests.
    openvpn.send(">INFO:OpenVPN Management Interface Version 5\r\n");
    ASSERT_TRUE(openvpn.received("bytecount 2\r\nstate on\r\n"));
    m_clock.advance(2999ms);
    client.enableByteCount();
    openvpn.send(">STATE:1773475503,CONNECTED,SUCCESS,10.8.0.2,198.51.100.7,1194,,\r\n");
    ASSERT_TRUE(openvpn.received("bytecount 2\r\nstate on\r\nbytecount 2\r\n"))
        << "a connected state forces";
    m_clock.advance(2999ms);
    client.enableByteCount();
    m_clock.advance(1ms);
    client.enableByteCount();

    EXPECT_TRUE(openvpn.received("bytecount 2\r\nstate on\r\nbytecount 2\r\nbytecount 2\r\n"))
        << openvpn.transcript().toStdString();
}

// The state notifications are asked for with the counters; a start that completed with errors
// is not a tunnel to report up.
TEST_F(LocalOpenVpnManagementClientTest, HearsTheTunnelConnectedFromTheStateNotification)
{
    ManagementStandIn openvpn(0, QByteArray("pw-123"));
    LocalOpenVpnManagementClient client(recorder(), m_clock, timings());
    int connected = 0;
    client.onTunnelConnected([&connected] { ++connected; });
    ASSERT_TRUE(test::runTask(client.connect(openvpn.port(), "pw-123")));
    ASSERT_TRUE(openvpn.received("pw-123\r\nbytecount 2\r\nstate on\r\n"))
        << openvpn.transcript().toStdString();

    // Only CONNECTED with SUCCESS fires the callback: ASSIGN_IP and CONNECTED,ERROR are ignored,
    // so the count ends at exactly 1.
    openvpn.send(">STATE:1773475500,ASSIGN_IP,,10.8.0.2,,,,\r\n"
                 ">STATE:1773475501,CONNECTED,ERROR,10.8.0.2,198.51.100.7,1194,,\r\n"
                 ">STATE:1773475503,CONNECTED,SUCCESS,10.8.0.2,198.51.100.7,1194,,\r\n");

    ASSERT_TRUE(test::waitUntil([&] { return connected > 0; }));
    EXPECT_EQ(connected, 1);
}

TEST_F(LocalOpenVpnManagementClientTest, RetriesUntilTheInterfaceListens)
{
    // Nothing listens on the reserved port yet, so connect keeps retrying every retryPause.
    const quint16 port = LocalOpenVpnManagementClient::reservePort();
    LocalOpenVpnManagementClient client(recorder(), m_clock, timings());
    const Completer<bool> connected = test::launch(client.connect(port, {}));
    test::spinFor(30ms);
    ASSERT_FALSE(connected.isCompleted());

    // Opening the listener on that port lets the next retry succeed.
    ManagementStandIn openvpn(port);

    ASSERT_TRUE(test::waitUntil([&] { return connected.isCompleted(); }));
    EXPECT_TRUE(connected.get());
    EXPECT_TRUE(client.isConnected());
}

TEST_F(LocalOpenVpnManagementClientTest, GivesUpWhenTheInterfaceStaysUnreachable)
{
    const quint16 port = LocalOpenVpnManagementClient::reservePort();
    LocalOpenVpnManagementClient client(recorder(), m_clock, timings());
    const Completer<bool> connected = test::launch(client.connect(port, {}));
    test::spinFor(30ms);
    // On the fake clock the connect is still pending at 14999 ms; the next millisecond reaches the
    // give-up point and connect resolves false.
    m_clock.advance(14999ms);
    test::spinFor(30ms);
    ASSERT_FALSE(connected.isCompleted());

    m_clock.advance(1ms);

    ASSERT_TRUE(test::waitUntil([&] { return connected.isCompleted(); }));
    EXPECT_FALSE(connected.get());
    EXPECT_FALSE(client.isConnected());
}

TEST_F(LocalOpenVpnManagementClientTest, DisconnectEndsAPendingConnectAndClosesTheConnection)
{
    const quint16 port = LocalOpenVpnManagementClient::reservePort();
    // Only the disconnect can end the attempt's wait within the test.
    LocalOpenVpnManagementClient::Timings slowAttempts = timings();
    // An hour-long attemptLimit keeps the one attempt waiting, so only the disconnect can end it.
    slowAttempts.attemptLimit = std::chrono::hours(1);
    LocalOpenVpnManagementClient client(recorder(), m_clock, slowAttempts);
    const Completer<bool> pending = test::launch(client.connect(port, {}));
    test::spinFor(10ms);
    client.disconnect();
    ASSERT_TRUE(test::waitUntil([&] { return pending.isCompleted(); }));
    EXPECT_FALSE(pending.get());

    // The same client connects again after its earlier connect was ended.
    ManagementStandIn openvpn;
    EXPECT_TRUE(test::runTask(client.connect(openvpn.port(), {})));
    ASSERT_TRUE(openvpn.waitForPeer());
    client.disconnect();
    EXPECT_TRUE(openvpn.peerClosed());
    // After disconnect a counter request reconnects nothing.
    client.enableByteCount();
    EXPECT_FALSE(client.isConnected());
}

TEST_F(LocalOpenVpnManagementClientTest, ALineThatNeverEndsDropsTheConnectionWithALogLine)
{
    test::LogCapture logs;
    ManagementStandIn openvpn;
    LocalOpenVpnManagementClient client(recorder(), m_clock, timings());
    EXPECT_TRUE(test::runTask(client.connect(openvpn.port(), {})));
    ASSERT_TRUE(openvpn.waitForPeer());

    // A long line that ends is read whole, and the next one after it.
    openvpn.send(">LOG:" + QByteArray(60 * 1024, 'a') + "\r\n>BYTECOUNT:1,2\r\n");
    // A 60 KiB line is under the 65536-byte limit, so it is read whole and the BYTECOUNT after it
    // is still parsed.
    ASSERT_TRUE(test::waitUntil([&] { return m_counts.size() == 1; }));
    EXPECT_TRUE(client.isConnected());

    // A 1 MiB line with no line feed passes the limit: the client closes the connection and logs
    // the fixed message.
    openvpn.send(">LOG:" + QByteArray(1024 * 1024, 'x'));
    ASSERT_TRUE(openvpn.peerClosed());
    EXPECT_FALSE(client.isConnected());
    EXPECT_TRUE(logs.contains(
        QStringLiteral("OpenVPN management line longer than 65536 bytes; connection dropped")))
        << logs.messages().join(u'\n').toStdString();
}

} // namespace
} // namespace velmo
