/*
 * Tests three coroutine helpers. waitAtMost races a task against a time limit, measured in real
 * time or on an injected clock; at the limit it throws what the given factory returns, without
 * cancelling the task. startDetached reports a task's failure to the uncaught-error handler under
 * a context label. Completer is a one-shot result that many coroutines can await. The helpers
 * valueAfter and failAfter give tasks that succeed or throw after a delay.
 */
#include "core/exceptions/app_exceptions.h"
#include "core/utils/async_utils.h"
#include "core/utils/clocked_wait.h"
#include "support/capture.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velmo {
namespace {

QCoro::Task<int> valueAfter(std::chrono::milliseconds delay, int value)
{
    co_await delayFor(delay);
    co_return value;
}

QCoro::Task<void> failAfter(std::chrono::milliseconds delay, QString message)
{
    co_await delayFor(delay);
    throw std::runtime_error(message.toStdString());
}

// waitAtMost calls this factory at the limit. It builds a TimeoutException, so the tests can
// expect that type.
std::exception_ptr makeTimeout()
{
    return std::make_exception_ptr(TimeoutException("Operation timed out", 20ms));
}

TEST(WaitAtMost, GivesTheValueWhenTheTaskFinishesInTime)
{
    EXPECT_EQ(test::runTask(waitAtMost(valueAfter(1ms, 7), 1s, makeTimeout)), 7);
}

TEST(WaitAtMost, FailsAtTheLimitWithoutCancellingTheInnerWork)
{
    Completer<void> release;
    bool innerFinished = false;
    auto inner = [&]() -> QCoro::Task<void> {
        co_await release.wait();
        innerFinished = true;
    };
    // The wait throws at 10ms while inner still awaits release. Completing release afterwards
    // still runs inner to its end, which shows it was not cancelled.
    EXPECT_THROW(test::runTask(waitAtMost(inner(), 10ms, makeTimeout)), TimeoutException);
    EXPECT_FALSE(innerFinished);
    release.complete();
    EXPECT_TRUE(innerFinished);
}

TEST(WaitAtMost, PassesTheTaskFailureOnAndDropsALateOne)
{
    EXPECT_THROW(test::runTask(waitAtMost(failAfter(1ms, "boom"), 1s, makeTimeout)),
                 std::runtime_error);

    test::TraceCapture traces;
    Completer<void> release;
    auto lateFailure = [&]() -> QCoro::Task<void> {
        co_await release.wait();
        throw std::runtime_error("late");
    };
    // The failure that arrives after the 5ms limit is not rethrown. Instead it is traced with the
    // "ctx" context and its message.
    EXPECT_THROW(test::runTask(waitAtMost(lateFailure(), 5ms, makeTimeout, "ctx")),
                 TimeoutException);
    release.complete();
    EXPECT_TRUE(traces.contains("Late failure after time limit (ctx): late"));
}

TEST(WaitAtMost, NeverGivesUpBeforeItsLimit)
{
    // A coarse timer lands on a rounder instant, before the limit about half of the time;
    // a few rounds at different phases catch it.
    constexpr auto limit = 97ms;
    // Each round requires at least 97ms to have elapsed when the timeout is thrown. Completing
    // never afterwards lets the abandoned waiter end.
    for (int round = 0; round < 8; ++round) {
        Completer<void> never;
        QElapsedTimer elapsed;
        elapsed.start();
        auto waiter = [&]() -> QCoro::Task<void> { co_await never.wait(); };
        EXPECT_THROW(test::runTask(waitAtMost(waiter(), limit, makeTimeout)), TimeoutException);
        EXPECT_GE(elapsed.nsecsElapsed(), std::chrono::nanoseconds(limit).count())
            << "round " << round;
        never.complete();
    }
}

// On a clock the limit passes when the clock says so: a fake one standing still never ends
// the wait, moved past the limit it ends it within an arm of Qt's timer.
TEST(WaitAtMost, OnAClockGivesUpOnceTheClockPassesTheLimit)
{
    test::FakeClock clock;
    // The fake clock never moves, so the 10ms limit is never reached even though the task takes
    // 20ms of real time, and 7 comes back.
    EXPECT_EQ(test::runTask(waitAtMost(valueAfter(20ms, 7), 10ms, makeTimeout, clock, 2ms)), 7);

    Completer<void> release;
    auto inner = [&]() -> QCoro::Task<void> { co_await release.wait(); };
    // The wait is launched so the test can move the clock while it runs. Once the clock moves 10s,
    // the wait completes with the timeout.
    Completer<void> waited = test::launch(waitAtMost(inner(), 10s, makeTimeout, clock, 5ms));
    clock.advance(10s);
    ASSERT_TRUE(test::waitUntil([&] { return waited.isCompleted(); }));
    EXPECT_THROW(waited.get(), TimeoutException);
    release.complete();
}

TEST(StartDetached, ReportsTheFailureToTheUncaughtHandler)
{
    test::UncaughtErrorCapture uncaught;
    // failAfter throws after 1ms. The report carries the given label and the exception's message.
    startDetached(failAfter(1ms, "detached boom"), "background refresh");
    ASSERT_TRUE(test::waitUntil([&] { return !uncaught.reports().empty(); }));
    EXPECT_EQ(uncaught.reports()[0].context, "background refresh");
    EXPECT_EQ(uncaught.reports()[0].text, "detached boom");
}

TEST(Completer, ServesEveryWaiterAndKeepsTheFirstOutcome)
{
    Completer<int> completer;
    int sum = 0;
    // Each waiter takes the completer by value, yet both receive 5 and sum reaches 10, so copies
    // share one outcome.
    auto waiter = [](Completer<int> c, int& into) -> QCoro::Task<void> {
        into += co_await c.wait();
    };
    auto a = waiter(completer, sum);
    auto b = waiter(completer, sum);
    // Only the first complete returns true. A later complete or fail returns false and leaves the
    // value 5.
    EXPECT_TRUE(completer.complete(5));
    EXPECT_FALSE(completer.complete(9));
    EXPECT_FALSE(completer.fail(std::make_exception_ptr(std::runtime_error("late"))));
    EXPECT_EQ(sum, 10);
    EXPECT_EQ(completer.get(), 5);
}

} // namespace
} // namespace velmo
