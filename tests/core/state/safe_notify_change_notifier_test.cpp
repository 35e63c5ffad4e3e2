/*
 * Tests a change notifier that calls its listeners at once while the frame scheduler is idle or in
 * post-frame callbacks, but holds requests made during the transient, mid-frame microtask and
 * persistent callback phases until the frame ends. The fixture builds a holder on a scheduler and
 * registers two counting listeners. Each test moves the scheduler between phases and checks the
 * counts. Several requests inside one frame collapse into one call per listener. A deferred
 * request is dropped if no listener remains when the frame ends, and it is not delivered to a
 * holder destroyed during the frame.
 */
#include "core/state/safe_notify_change_notifier.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using Phase = FrameScheduler::Phase;

// Derives from the notifier so the tests have a concrete type to build on the fixture's scheduler.
class Holder : public SafeNotifyChangeNotifier {
public:
    explicit Holder(FrameScheduler& scheduler) : SafeNotifyChangeNotifier(scheduler) {}
};

class SafeNotifyChangeNotifierTest : public ::testing::Test {
protected:
    FrameScheduler scheduler;
    // Declared after the scheduler so the scheduler exists before the holder takes it. The
    // unique_ptr lets a test destroy the holder in the middle of a frame.
    std::unique_ptr<Holder> holder = std::make_unique<Holder>(scheduler);
    int first = 0;
    int second = 0;
    // The ids are kept so a test can remove both listeners. Members initialise in declaration
    // order, so the holder already exists here.
    ChangeNotifier::Id firstId = holder->addListener([this] { ++first; });
    ChangeNotifier::Id secondId = holder->addListener([this] { ++second; });
};

TEST_F(SafeNotifyChangeNotifierTest, NotifiesAtOnceWhenIdleOrAfterTheFrame)
{
    holder->notifyListeners();
    EXPECT_EQ(first, 1);

    // The post-frame callbacks phase counts as after the frame, so this request is also delivered
    // at once and both counters reach 2.
    scheduler.setPhase(Phase::postFrameCallbacks);
    holder->notifyListeners();
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 2);
}

TEST_F(SafeNotifyChangeNotifierTest, ManyRequestsDuringAFrameReachEachListenerOnceAfterIt)
{
    for (const Phase phase :
         {Phase::transientCallbacks, Phase::midFrameMicrotasks, Phase::persistentCallbacks}) {
        SCOPED_TRACE(static_cast<int>(phase));
        // The counters are reset so each phase is checked from zero.
        first = second = 0;
        scheduler.setPhase(phase);
        holder->notifyListeners();
        holder->notifyListeners();
        holder->notifyListeners();
        EXPECT_EQ(first, 0) << "nothing may be heard inside the frame";

        // Three requests made inside the frame produce exactly one call per listener when the
        // frame ends.
        scheduler.endFrame();
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 1);
    }

    // A request in a later frame is deferred again rather than treated as already delivered, so
    // first goes from 1 to 2 only at endFrame.
    scheduler.beginFrame();
    holder->notifyListeners();
    scheduler.endFrame();
    EXPECT_EQ(first, 2) << "the next frame defers a new notification";
}

TEST_F(SafeNotifyChangeNotifierTest, TheDeferredNotificationIsDroppedWithoutListeners)
{
    scheduler.beginFrame();
    holder->notifyListeners();
    // Both listeners are removed while the notification is still pending, so it finds nobody when
    // the frame ends.
    holder->removeListener(firstId);
    holder->removeListener(secondId);
    int late = 0;
    scheduler.endFrame();

    // This listener joins after the dropped notification. An empty frame must not replay that
    // notification, so late stays 0.
    holder->addListener([&] { ++late; });
    scheduler.beginFrame();
    scheduler.endFrame();
    EXPECT_EQ(late, 0);
    EXPECT_EQ(first + second, 0);

    scheduler.beginFrame();
    holder->notifyListeners();
    scheduler.endFrame();
    EXPECT_EQ(late, 1) << "a dropped notification leaves nothing pending";
}

TEST_F(SafeNotifyChangeNotifierTest, AHolderDestroyedDuringTheFrameIsNotTouchedAfterIt)
{
    scheduler.beginFrame();
    holder->notifyListeners();
    // The holder is destroyed while its notification is pending; endFrame must not call into it.
    holder.reset();
    EXPECT_NO_THROW(scheduler.endFrame());
    EXPECT_EQ(first + second, 0);
}

} // namespace
} // namespace velmo
