/*
 * Tests FrameScheduler's phases: beginFrame enters persistentCallbacks, and endFrame runs the
 * queued post-frame callbacks in the postFrameCallbacks phase and returns to idle. Callbacks
 * queued while that queue runs wait for the next frame, and a throwing callback is reported
 * without stopping the rest. Nested FrameScopes begin and end only one frame.
 */
#include "core/state/frame_scheduler.h"
#include "support/capture.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using Phase = FrameScheduler::Phase;

TEST(FrameScheduler, RunsPostFrameCallbacksOnceAtTheEndOfTheFrame)
{
    test::UncaughtErrorCapture uncaught;
    FrameScheduler scheduler;
    std::vector<Phase> seenIn;
    bool addedLateRan = false;

    scheduler.beginFrame();
    EXPECT_EQ(scheduler.phase(), Phase::persistentCallbacks);
    scheduler.addPostFrameCallback([&] {
        seenIn.push_back(scheduler.phase());
        // Queued while the post-frame queue is running, so it must not run until the next frame.
        scheduler.addPostFrameCallback([&] { addedLateRan = true; });
    });
    // Placed between two recording callbacks to show the third still runs after the exception.
    scheduler.addPostFrameCallback([] { throw std::runtime_error("callback failed"); });
    scheduler.addPostFrameCallback([&] { seenIn.push_back(scheduler.phase()); });
    EXPECT_TRUE(seenIn.empty());

    scheduler.endFrame();
    EXPECT_EQ(seenIn, (std::vector<Phase>{Phase::postFrameCallbacks, Phase::postFrameCallbacks}));
    EXPECT_EQ(uncaught.reports().size(), 1u) << "a throwing callback is reported, not propagated";
    EXPECT_EQ(scheduler.phase(), Phase::idle);
    EXPECT_FALSE(addedLateRan) << "a callback added after the frame ended waits for the next";

    // An otherwise empty frame flushes the callback left over from the previous one.
    scheduler.beginFrame();
    scheduler.endFrame();
    EXPECT_TRUE(addedLateRan);
    EXPECT_EQ(seenIn.size(), 2u) << "callbacks run only once";
}

TEST(FrameScope, OnlyTheOutermostScopeBeginsAndEndsTheFrame)
{
    FrameScheduler scheduler;
    int ran = 0;
    {
        FrameScope outer(scheduler);
        scheduler.addPostFrameCallback([&] { ++ran; });
        {
            // Leaving the inner scope neither ends the frame nor runs callbacks.
            FrameScope inner(scheduler);
        }
        EXPECT_EQ(scheduler.phase(), Phase::persistentCallbacks);
        EXPECT_EQ(ran, 0);
    }
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(scheduler.phase(), Phase::idle);
}

} // namespace
} // namespace velmo
