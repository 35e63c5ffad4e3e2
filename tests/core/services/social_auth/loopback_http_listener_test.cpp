/*
 * Tests the loopback HTTP listener over real TCP sockets, sending bytes to it the way a browser
 * would. The fixture builds one listener on first use, binds it to a free port and records each
 * request its handler sees; the handler answers every request with 200 and the body "handled". The
 * tests check how a GET is decoded and answered, that malformed or oversized heads get 400 without
 * reaching the handler, that a stalled connection is dropped without blocking others, and that
 * close frees the port.
 */
#include "core/services/social_auth/loopback_http_listener.h"

#include "core/exceptions/platform_errors.h"
#include "loopback_browser.h"
#include "support/run_task.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace velmo {
namespace {

using test::browserGet;
using test::runTask;
using test::sendRaw;

class LoopbackHttpListenerTest : public ::testing::Test {
protected:
    // The head time limit is cut to 100 ms so the slow-request test ends quickly; it has to be set
    // here because the listener copies the timings when it is built.
    LoopbackHttpListenerTest() { timings.requestHeadLimit = std::chrono::milliseconds(100); }

    // The listener is built on the first call, using whatever `timings` holds at that moment;
    // every later call returns that same listener.
    LoopbackHttpListener& listener()
    {
        if (!m_listener) {
            m_listener = std::make_unique<LoopbackHttpListener>(
                [this](const LoopbackHttpListener::Request& request) {
                    requests.push_back(request);
                    return LoopbackHttpListener::Answer{200, "text/plain", "handled"};
                },
                timings);
            // Port 0 lets the system pick a free port; port() reports the one it bound.
            m_listener->listen(0);
        }
        return *m_listener;
    }

    test::LoopbackAnswer send(const QByteArray& bytes)
    {
        // Port and bytes are coroutine parameters, so the coroutine frame holds its own copies
        // while runTask drives it.
        return runTask([](quint16 port, QByteArray raw) -> QCoro::Task<test::LoopbackAnswer> {
            co_return co_await sendRaw(port, raw).wait();
        }(listener().port(), bytes));
    }

    LoopbackHttpListener::Timings timings;
    std::vector<LoopbackHttpListener::Request> requests;

private:
    std::unique_ptr<LoopbackHttpListener> m_listener;
};

TEST_F(LoopbackHttpListenerTest, AGetReachesTheHandlerDecodedAndTheAnswerClosesTheConnection)
{
    // The target covers a %20 in the path, an encoded slash and UTF-8 bytes in the query, and a
    // repeated key; queryItemValue returns the first "x", which is "1/2" and not "3".
    const auto answer = runTask(browserGet(listener().port(), "/a%20b/c?x=1%2F2&y=%C3%A9&x=3"));

    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/a b/c");
    EXPECT_EQ(requests[0].query.queryItemValue("x", QUrl::FullyDecoded), "1/2");
    EXPECT_EQ(requests[0].query.queryItemValue("y", QUrl::FullyDecoded), QString::fromUtf8("é"));
    EXPECT_EQ(answer.status(), 200);
    EXPECT_EQ(answer.body(), "handled");
    // 7 is the byte length of "handled".
    EXPECT_TRUE(answer.raw.contains("\r\nContent-Length: 7\r\n"));
    EXPECT_TRUE(answer.raw.contains("\r\nConnection: close\r\n"));
}

TEST_F(LoopbackHttpListenerTest, WhatIsNotAWellFormedGetIsRefusedWithoutReachingTheHandler)
{
    // Each case must get a 400, and none may reach the handler, as the check after the loop
    // confirms.
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"junk", "\x16\x03\x01\x02\x05 hello\r\n\r\n"},
        {"another method", "POST /cb HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"no version", "GET /cb\r\n\r\n"},
        {"another protocol", "GET /cb SPDY/3\r\n\r\n"},
        {"an absolute target", "GET http://127.0.0.1/cb HTTP/1.1\r\n\r\n"},
        {"a raw space in the target", "GET /c b HTTP/1.1\r\n\r\n"},
        {"a head past the limit", "GET /cb HTTP/1.1\r\nX-Pad: " +
                                      QByteArray(LoopbackHttpListener::kMaxRequestHeadBytes, 'a') +
                                      "\r\n\r\n"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(send(bytes).status(), 400);
    }
    EXPECT_TRUE(requests.empty());

    const QByteArray fitting = "GET /cb HTTP/1.1\r\nX-Pad: ";
    // The pad is sized so the whole head is exactly kMaxRequestHeadBytes: fitting.size() + (limit
    // - fitting.size() - 4) + 4 for the closing CRLFCRLF. A head at the limit is accepted, while
    // the case above goes past it and is refused.
    const QByteArray atTheLimit =
        fitting + QByteArray(LoopbackHttpListener::kMaxRequestHeadBytes - fitting.size() - 4, 'a') +
        "\r\n\r\n";
    EXPECT_EQ(send(atTheLimit).status(), 200);
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(LoopbackHttpListenerTest, ASlowRequestIsDroppedAndOthersAreStillServed)
{
    // The head never ends; the listener's own limit is the only timer here.
    auto slow = sendRaw(listener().port(), "GET /cb HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    // This request is served while the slow one still holds its connection open.
    const auto answer = runTask(browserGet(listener().port(), "/cb"));
    EXPECT_EQ(answer.status(), 200);

    ASSERT_TRUE(test::waitUntil([&] { return slow.isCompleted(); }));
    // An empty answer means the listener closed the connection without writing any status line.
    EXPECT_TRUE(slow.get().raw.isEmpty()) << "closed without an answer";
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(LoopbackHttpListenerTest, ABoundPortIsRefusedAndCloseFreesThePortAndDropsConnections)
{
    const quint16 port = listener().port();
    // The second listener asks for the port the first one already holds and has to throw
    // SocketError.
    LoopbackHttpListener second([](const auto&) { return LoopbackHttpListener::Answer{}; });
    EXPECT_THROW(second.listen(port), SocketError);

    // The head has no blank line, so it stays incomplete; the 20 ms spin gives the listener time
    // to accept the connection before close().
    auto open = sendRaw(port, "GET /cb HTTP/1.1\r\n");
    test::spinFor(std::chrono::milliseconds(20));
    listener().close();
    ASSERT_TRUE(test::waitUntil([&] { return open.isCompleted(); }));
    EXPECT_TRUE(open.get().raw.isEmpty());

    // Binding the same port again shows that close() released it.
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, port));
}

} // namespace
} // namespace velmo
