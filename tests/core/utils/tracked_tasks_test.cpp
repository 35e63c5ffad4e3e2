/*
 * Tests TrackedTasks, which runs the tasks it is given and counts those still running. It reports
 * a task's failure to the uncaught-error handler under the task's label. whenIdle completes only
 * once no tracked task remains, including tasks started while someone is waiting.
 */
#include "core/utils/tracked_tasks.h"
#include "support/capture.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmo {
namespace {

QCoro::Task<void> heldUntil(Completer<void> gate)
{
    co_await gate.wait();
}

QCoro::Task<void> failingAfter(Completer<void> gate)
{
    co_await gate.wait();
    throw std::runtime_error("tracked boom");
}

TEST(TrackedTasks, IdleSettlesOnlyOnceEveryTaskEndedHoweverItEnded)
{
    test::UncaughtErrorCapture uncaught;
    TrackedTasks tasks;
    // Idle at once with nothing running.
    test::runTask(tasks.whenIdle());

    Completer<void> first;
    Completer<void> second;
    // Each task waits on its own completer, so the test decides when each one ends.
    tasks.start(heldUntil(first), QStringLiteral("first"));
    tasks.start(failingAfter(second), QStringLiteral("second"));
    EXPECT_EQ(tasks.running(), 2);

    bool idle = false;
    auto waiting = [&]() -> QCoro::Task<void> {
        co_await tasks.whenIdle();
        idle = true;
    };
    startDetached(waiting(), QStringLiteral("idle waiter"));
    // Completing first ends its task at once. The count drops to 1 without an event loop turn.
    first.complete();
    EXPECT_EQ(tasks.running(), 1);
    EXPECT_FALSE(idle);

    // A task started while the owner waits is waited for too.
    Completer<void> third;
    tasks.start(heldUntil(third), QStringLiteral("third"));
    // second fails, and the failure counts as an ending and is reported. third is still running,
    // so idle stays false.
    second.complete();
    EXPECT_FALSE(idle);
    ASSERT_EQ(uncaught.reports().size(), 1u);
    EXPECT_EQ(uncaught.reports()[0].context, "second");
    EXPECT_EQ(uncaught.reports()[0].text, "tracked boom");

    third.complete();
    // When the last task ends, the idle waiter resumes within complete, so idle is true straight
    // away.
    EXPECT_TRUE(idle);
    EXPECT_EQ(tasks.running(), 0);
}

} // namespace
} // namespace velmo
