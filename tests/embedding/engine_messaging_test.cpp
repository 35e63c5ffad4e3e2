/*
 * Tests the message path between the host's Engine and the application side, reached through the
 * EngineConnection singleton, with both in one process. Each test builds a view, a recording
 * tracker and an engine, and attaches the connection to the engine's API. It then sends method
 * calls either way and waits on the event loop for the answers. The cases cover echoed, failed,
 * unhandled and unanswered calls, and bytes that are no call. They also cover an engine destroyed
 * with a call pending, forwarded resource tracking, plugin registration order and next-frame
 * callbacks.
 */
#include "embedding/engine.h"
#include "embedding/engine_connection.h"
#include "embedding/method_channel.h"
#include "embedding/owned_resource_tracker.h"
#include "embedding/standard_method_codec.h"
#include "embedding/encodable_printers.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace velmo {
namespace {

// Records each tracker call in events as + or - followed by the pid or device name, so a test can
// compare the whole sequence in order.
class RecordingTracker final : public OwnedResourceTracker {
public:
    void trackChildProcess(std::int64_t pid) override { events << QStringLiteral("+%1").arg(pid); }
    void untrackChildProcess(std::int64_t pid) override
    {
        events << QStringLiteral("-%1").arg(pid);
    }
    void trackCreatedDevice(const QString& name) override { events << "+" + name; }
    void untrackCreatedDevice(const QString& name) override { events << "-" + name; }
    QStringList events;
};

// The host's engine with the application's side attached in this process, as the entry does.
class EngineMessaging : public ::testing::Test {
protected:
    // Members are built before this body runs, so the singleton is attached to this fixture's
    // engine before every test.
    EngineMessaging() { EXPECT_TRUE(app().attach(engine->api())); }

    static EngineConnection& app() { return EngineConnection::instance(); }

    // Calls from the given side and waits for the answer.
    static MethodReply call(BinaryMessenger& from, const QString& channel, const QString& method,
                            const EncodableValue& arguments = {})
    {
        std::optional<MethodReply> reply;
        MethodChannel(from, channel)
            .invokeMethod(method, arguments, [&](const MethodReply& answer) { reply = answer; });
        // The answer must come later from the event loop, never inside invokeMethod itself. A
        // reply that is already here fails the test.
        EXPECT_FALSE(reply) << "answered inside the call";
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }));
        // If the wait times out, the caller gets a no_reply error, so the comparison that follows
        // fails with a readable reply.
        return reply.value_or(MethodReply::error("no_reply", {}));
    }

    QWidget view;
    RecordingTracker tracker;
    // Declared after view and tracker, the engine is destroyed before them. It is held in a
    // unique_ptr so that one test can destroy it early.
    std::unique_ptr<Engine> engine = std::make_unique<Engine>(&view, &tracker);
};

TEST_F(EngineMessaging, CallsFromTheApplicationReachTheHostsHandler)
{
    MethodChannel channel(*engine, "test/echo");
    channel.setMethodCallHandler([](const MethodCall& call, MethodResult result) {
        if (call.method == "echo")
            result.success(call.arguments);
        else if (call.method == "fail")
            result.error("bad", "it failed", 42);
        else if (call.method == "ignore")
            return; // the last copy of the result goes unanswered
        else
            result.notImplemented();
    });
    const EncodableValue arguments = EncodableMap{{"list", EncodableList{1, "two", 3.0}}};

    EXPECT_EQ(call(app(), "test/echo", "echo", arguments), MethodReply::success(arguments));
    EXPECT_EQ(call(app(), "test/echo", "fail"), MethodReply::error("bad", "it failed", 42));
    EXPECT_EQ(call(app(), "test/echo", "Echo"), MethodReply::notImplemented());
    // A handler that returns without answering still produces a not-implemented reply.
    EXPECT_EQ(call(app(), "test/echo", "ignore"), MethodReply::notImplemented());
    // A channel that has no handler on the host side also answers not implemented.
    EXPECT_EQ(call(app(), "test/nobody", "echo"), MethodReply::notImplemented());
}

TEST_F(EngineMessaging, BytesThatAreNoCallGetAnError)
{
    MethodChannel channel(*engine, "test/echo");
    channel.setMethodCallHandler([](const MethodCall&, MethodResult result) { result.success(); });
    std::optional<MethodReply> reply;
    // The bytes are a string kind followed by one byte. Decoding the method name therefore runs
    // short of its four-byte length, and the engine answers with malformed_call.
    app().send("test/echo", QByteArray("\x06\xff", 2),
               [&](const QByteArray& answer) { reply = StandardMethodCodec::decodeReply(answer); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }));
    EXPECT_EQ(reply->kind, MethodReply::Kind::Error);
    EXPECT_EQ(reply->errorCode, "malformed_call");
    EXPECT_TRUE(reply->errorMessage.contains("4 bytes needed, 1 left"))
        << reply->errorMessage.toStdString();
}

TEST_F(EngineMessaging, CallsFromTheHostReachTheApplicationsHandler)
{
    MethodChannel appChannel(app(), "test/app");
    appChannel.setMethodCallHandler(
        [](const MethodCall& call, MethodResult result) { result.success(call.method + " seen"); });
    EXPECT_EQ(call(*engine, "test/app", "ping"), MethodReply::success("ping seen"));
    // Clearing the handler puts the channel back to answering not implemented.
    appChannel.setMethodCallHandler(nullptr);
    EXPECT_EQ(call(*engine, "test/app", "ping"), MethodReply::notImplemented());
}

TEST_F(EngineMessaging, AnEngineThatGoesAnswersWhatItStillHeld)
{
    std::vector<MethodResult> held;
    MethodChannel channel(*engine, "test/slow");
    // Copies of the result are stored in held, so the call stays unanswered for as long as they
    // exist.
    channel.setMethodCallHandler(
        [&](const MethodCall&, MethodResult result) { held.push_back(result); });
    std::optional<MethodReply> reply;
    MethodChannel(app(), "test/slow").invokeMethod("wait", {}, [&](const MethodReply& answer) {
        reply = answer;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !held.empty(); }));

    channel.setMethodCallHandler(nullptr);
    // The engine is reset and the stored results are then dropped. The pending call still gets a
    // not-implemented answer, and the connection reports itself detached.
    engine.reset();
    held.clear();
    EXPECT_FALSE(app().isAttached());
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }));
    EXPECT_EQ(*reply, MethodReply::notImplemented());
    // Without an engine every call is answered at once, from the loop.
    EXPECT_EQ(call(app(), "test/slow", "wait"), MethodReply::notImplemented());
}

TEST_F(EngineMessaging, PassesOnWhatTheApplicationMadeAndRegistersPluginsInOrder)
{
    app().trackChildProcess(4242);
    app().trackCreatedDevice("tun7");
    app().untrackCreatedDevice("tun7");
    app().untrackChildProcess(4242);
    // The tracker sees the application's track and untrack calls in the order they were made.
    EXPECT_EQ(tracker.events, QStringList({"+4242", "+tun7", "-tun7", "-4242"}));

    // Registrations are listed in call order. The returned registrar carries the name and the view
    // the engine was built with.
    engine->registrarForPlugin("First");
    const PluginRegistrar second = engine->registrarForPlugin("Second");
    EXPECT_EQ(second.registrationName, "Second");
    EXPECT_EQ(second.view, &view);
    EXPECT_EQ(engine->registeredPlugins(), QStringList({"First", "Second"}));
}

TEST_F(EngineMessaging, NextFrameCallbacksRunOnce)
{
    int runs = 0;
    engine->addNextFrameCallback([&] { ++runs; });
    engine->notifyFrameDrawn();
    // The second frame does not run the callback again.
    engine->notifyFrameDrawn();
    EXPECT_EQ(runs, 1);
}

} // namespace
} // namespace velmo
