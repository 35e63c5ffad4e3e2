#include "ui/root/repaint_frames.h"

#include "core/state/frame_scheduler.h"
#include "support/event_loop_waits.h"
#include "support/run_task.h"

#include <QTest>

#include <gtest/gtest.h>

namespace velmo {
namespace {

using test::waitUntil;

// A root of our own with its own scheduler, so no other frame comes by.
class FrameCallbacksTest : public ::testing::Test {
protected:
    FrameCallbacksTest() : frames(new RepaintFrames(root, scheduler))
    {
        root.resize(200, 100);
        frames->makeCurrent();
    }

    void showRoot()
    {
        root.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
        ASSERT_TRUE(waitUntil([&] { return scheduler.phase() == FrameScheduler::Phase::idle; }));
    }

    FrameScheduler scheduler;
    QWidget root;
    RepaintFrames* frames;
};

TEST_F(FrameCallbacksTest, ACallbackAddedWhileIdleRunsAfterTheRepaintItAskedFor)
{
    showRoot();
    const int paintedBefore = frames->paintedFrames();
    int paintedWhenRun = -1;
    afterFrame(&root, [&] { paintedWhenRun = frames->paintedFrames(); });
    EXPECT_EQ(paintedWhenRun, -1) << "ran before any frame";
    // No other repaint is asked for: the callback's own request must bring one.
    ASSERT_TRUE(waitUntil([&] { return paintedWhenRun != -1; }));
    EXPECT_EQ(paintedWhenRun, paintedBefore + 1) << "ran without the repaint";
}

TEST_F(FrameCallbacksTest, ACallbackAddedDuringAFrameRunsAtItsEnd)
{
    showRoot();
    scheduler.beginFrame();
    bool ran = false;
    afterFrame(nullptr, [&] { ran = true; });
    scheduler.endFrame();
    EXPECT_TRUE(ran);
}

TEST_F(FrameCallbacksTest, AHiddenRootStillRunsItsCallbacks)
{
    ASSERT_FALSE(root.isVisible());
    bool ran = false;
    afterFrame(&root, [&] { ran = true; });
    ASSERT_TRUE(waitUntil([&] { return ran; })) << "waited for a paint that never comes";
    EXPECT_EQ(frames->paintedFrames(), 0);
    EXPECT_EQ(scheduler.phase(), FrameScheduler::Phase::idle);
}

TEST_F(FrameCallbacksTest, ACallbackWhoseGuardDiedIsSkipped)
{
    auto* view = new QObject;
    bool guardedRan = false;
    bool otherRan = false;
    afterFrame(view, [&] { guardedRan = true; });
    afterFrame(nullptr, [&] { otherRan = true; });
    delete view;
    ASSERT_TRUE(waitUntil([&] { return otherRan; }));
    EXPECT_FALSE(guardedRan);
}

TEST_F(FrameCallbacksTest, NextFrameTellsWhetherItsGuardLived)
{
    auto lived = test::launch(nextFrame(&root));
    EXPECT_FALSE(lived.isCompleted());
    ASSERT_TRUE(waitUntil([&] { return lived.isCompleted(); }));
    EXPECT_TRUE(lived.get());

    auto* view = new QObject;
    auto died = test::launch(nextFrame(view));
    delete view;
    ASSERT_TRUE(waitUntil([&] { return died.isCompleted(); }));
    EXPECT_FALSE(died.get());
}

} // namespace
} // namespace velmo
