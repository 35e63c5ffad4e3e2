/*
 * Tests OrderlyExit, which on a signal asks the application, over the messenger, to exit, and ends
 * the event loop with the signal number when that cannot or need not wait. HeldMessenger keeps
 * each request's reply callback until answer is called, so tests decide when and how the
 * application answers. The fixture's end callback records each code passed to it, and
 * OrderlyExitTimings sets how long an exit may take.
 */
#include "host/orderly_exit.h"

#include "embedding/binary_messenger.h"
#include "embedding/standard_method_codec.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <csignal>

namespace velmo {
namespace {

using namespace std::chrono_literals;

// The application's side of the channel: keeps each request and answers when told.
class HeldMessenger final : public BinaryMessenger {
public:
    void send(const QString& channel, const QByteArray& message, BinaryReply reply) override
    {
        // Records the channel and method name of each request, e.g. "com.velmovpn.app.desktop/exit
        // exitApplication".
        calls << channel + " " + StandardMethodCodec::decodeMethodCall(message).method;
        replies.push_back(std::move(reply));
    }
    void setMessageHandler(const QString&, BinaryMessageHandler) override {}
    void answer(const MethodReply& reply)
    {
        // Takes the list before answering, so a callback that sends again is not answered in the
        // same pass; notImplemented goes out as an empty message.
        for (const auto& waiting : std::exchange(replies, {}))
            waiting(reply.kind == MethodReply::Kind::NotImplemented
                        ? QByteArray()
                        : StandardMethodCodec::encodeReply(reply));
    }

    QStringList calls;
    std::vector<BinaryReply> replies;
};

// The orderly end over a held application; the event loop's end is recorded.
class OrderlyExitTest : public ::testing::Test {
protected:
    // The messenger getter may return null, standing for no application running.
    std::unique_ptr<OrderlyExit> make(BinaryMessenger* messenger, OrderlyExitTimings timings = {})
    {
        return std::make_unique<OrderlyExit>([messenger] { return messenger; },
                                             [this](int code) { ends << code; }, timings);
    }

    HeldMessenger application;
    QList<int> ends;
};

TEST_F(OrderlyExitTest, TheApplicationsExitEndsTheLoopAndASecondSignalCutsItShort)
{
    const auto exit = make(&application);
    exit->request(SIGTERM);
    EXPECT_EQ(application.calls, QStringList{"com.velmovpn.app.desktop/exit exitApplication"});
    // A successful answer leaves ending the loop to the application.
    application.answer(MethodReply::success({}));
    // The application ends the loop itself, by closing the window.
    EXPECT_TRUE(ends.isEmpty());
    EXPECT_EQ(exit->signalNumber(), SIGTERM);

    // A second signal ends the loop at once, with the first signal's number, and sends no new
    // request.
    exit->request(SIGINT);
    EXPECT_EQ(ends, QList<int>{SIGTERM});
    EXPECT_EQ(application.calls.size(), 1);
}

TEST_F(OrderlyExitTest, EndsAtOnceWithoutAnApplicationThatTakesTheRequest)
{
    struct Case {
        const char* name;
        bool running;
        std::optional<MethodReply> reply;
    };
    const Case cases[] = {
        {"no application", false, std::nullopt},
        {"nobody listens", true, MethodReply::notImplemented()},
        {"refused", true, MethodReply::error("failed", "no")},
    };
    // With no messenger, a notImplemented answer or an error, the loop ends with SIGHUP.
    for (const Case& c : cases) {
        ends.clear();
        const auto exit = make(c.running ? &application : nullptr);
        exit->request(SIGHUP);
        if (c.reply)
            application.answer(*c.reply);
        EXPECT_EQ(ends, QList<int>{SIGHUP}) << c.name;
    }
}

TEST_F(OrderlyExitTest, AnExitThatOutrunsItsLimitEndsTheLoop)
{
    // The application may take only 5 ms to exit after it has agreed to.
    const auto exit = make(&application, {.applicationExit = 5ms});
    exit->request(SIGTERM);
    application.answer(MethodReply::success({}));
    ASSERT_TRUE(test::waitUntil([&] { return !ends.isEmpty(); }));
    EXPECT_EQ(ends, QList<int>{SIGTERM});
    // A late answer changes nothing.
    application.answer(MethodReply::success({}));
    EXPECT_EQ(ends.size(), 1);
}

} // namespace
} // namespace velmo
