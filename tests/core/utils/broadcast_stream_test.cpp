/*
 * Tests BroadcastStream and ListenerList. BroadcastStream queues added values and delivers them in
 * order on the event loop, each to the listeners subscribed when it was added, and reports a
 * throwing listener under the stream's name. ListenerList notifies synchronously and tolerates
 * listeners being added or removed during a notification.
 */
#include "core/utils/broadcast_stream.h"
#include "support/capture.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(BroadcastStream, DeliversLaterInOrderToTheListenersOfTheMoment)
{
    BroadcastStream<int> stream;
    std::vector<int> first;
    std::vector<int> late;
    auto a = stream.listen([&](int v) { first.push_back(v); });
    stream.add(1);
    stream.add(2);
    // b subscribes after 1 and 2 were added, so it gets only 3, even though delivery of all three
    // happens later.
    auto b = stream.listen([&](int v) { late.push_back(v); });
    stream.add(3);
    EXPECT_TRUE(first.empty()) << "delivery must wait for the event loop";
    test::drainEvents();
    EXPECT_EQ(first, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(late, (std::vector<int>{3}));
}

TEST(BroadcastStream, CancelledListenerHearsNothingMoreAndAThrowingOneIsReported)
{
    test::UncaughtErrorCapture uncaught;
    BroadcastStream<int> stream("numbers");
    std::vector<int> heard;
    auto thrower = stream.listen([](int) { throw std::runtime_error("listener failed"); });
    auto sub = stream.listen([&](int v) { heard.push_back(v); });
    stream.add(1);
    // The cancel comes after 1 was added but before delivery, so heard stays empty even for 1.
    sub.cancel();
    stream.add(2);
    test::drainEvents();
    EXPECT_TRUE(heard.empty());
    // There are two reports because the throwing listener fails on both 1 and 2.
    ASSERT_EQ(uncaught.reports().size(), 2u);
    EXPECT_EQ(uncaught.reports()[0].context, "numbers");
}

TEST(ListenerList, ToleratesChangesDuringNotification)
{
    ListenerList<int> list;
    QStringList calls;
    ListenerList<int>::Id second = 0;
    list.add([&](int v) {
        calls << QStringLiteral("a%1").arg(v);
        // During round one this listener removes b, which is then not called, and adds c, which is
        // not called in the same round.
        list.remove(second);
        list.add([&](int w) { calls << QStringLiteral("c%1").arg(w); });
    });
    second = list.add([&](int v) { calls << QStringLiteral("b%1").arg(v); });
    list.notify("test", 1);
    EXPECT_EQ(calls, QStringList{"a1"});
    calls.clear();
    // In round two, a runs first and c runs after it. a also adds another listener on every call.
    list.notify("test", 2);
    EXPECT_EQ(calls.front(), "a2");
    EXPECT_EQ(calls.at(1), "c2");
}

} // namespace
} // namespace velmo
