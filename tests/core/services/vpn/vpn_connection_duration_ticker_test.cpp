/*
 * Checks that the duration ticker publishes on its stream only when the whole second of its
 * source's value changes, that each start or restart publishes at once, and that dispose ends it
 * for good. The fixture subscribes in its constructor, and its source counts reads and adds 1500ms
 * to a fake clock, so seconds move only when a test advances the clock.
 */
#include "core/services/vpn/vpn_connection_duration_ticker.h"

#include "support/fake_clock.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velmo {
namespace {

// The ticker's source reads a fake clock, so whole seconds change only when the test says;
// the ticks themselves run fast.
class VpnConnectionDurationTickerTest : public ::testing::Test {
protected:
    VpnConnectionDurationTickerTest()
    {
        m_subscription = ticker.stream().listen(
            [this](const std::chrono::milliseconds& value) { heard.push_back(value); });
    }

    // Lets the timer tick a few more times, then delivers what they published.
    void tick(int count = 3)
    {
        // Waits on source reads, not on published values, because a tick inside the same second
        // publishes nothing.
        const int target = reads + count;
        ASSERT_TRUE(test::waitUntil([&] { return reads >= target; }));
        // Deliveries are queued, so they reach heard only after pending events are drained.
        test::drainEvents();
    }

    test::FakeClock clock;
    int reads = 0;
    VpnConnectionDurationTicker ticker{[this] {
                                           ++reads;
                                           return std::chrono::milliseconds(clock.monotonicMs()) +
                                                  1500ms;
                                       },
                                       {.interval = 1ms}};
    std::vector<std::chrono::milliseconds> heard;

private:
    // Declared last, so it is destroyed first and the listener is dropped before heard and the
    // ticker go away.
    Subscription m_subscription;
};

TEST_F(VpnConnectionDurationTickerTest, PublishesOncePerWholeSecond)
{
    ticker.start();
    EXPECT_TRUE(ticker.isActive());
    tick();
    EXPECT_EQ(heard, (std::vector{1500ms}));

    // From 1500ms (second 1), 400ms more gives 1900ms, still second 1, so nothing new is heard;
    // another 200ms gives 2100ms in second 2, which is published.
    clock.advance(400ms);
    tick();
    EXPECT_EQ(heard, (std::vector{1500ms}));

    clock.advance(200ms);
    tick();
    EXPECT_EQ(heard, (std::vector{1500ms, 2100ms}));
}

TEST_F(VpnConnectionDurationTickerTest, EveryStartPublishesAtOnce)
{
    ticker.start();
    test::drainEvents();
    // A second start, and an ensureRunning on a running ticker, add no value.
    ticker.start();
    ticker.ensureRunning();
    test::drainEvents();
    EXPECT_EQ(heard, (std::vector{1500ms}));

    // Restart publishes again even though the value has not changed.
    ticker.restart();
    test::drainEvents();
    EXPECT_EQ(heard, (std::vector{1500ms, 1500ms}));

    ticker.stop();
    EXPECT_FALSE(ticker.isActive());
    ticker.ensureRunning();
    EXPECT_TRUE(ticker.isActive());
    test::drainEvents();
    EXPECT_EQ(heard.size(), 3u);
}

TEST_F(VpnConnectionDurationTickerTest, PublishesNothingAfterDispose)
{
    ticker.start();
    test::drainEvents();
    ticker.dispose();
    EXPECT_FALSE(ticker.isActive());
    // After dispose, start and restart leave the ticker inactive, and five seconds of clock plus
    // real spinning deliver nothing.
    ticker.start();
    ticker.restart();
    EXPECT_FALSE(ticker.isActive());
    clock.advance(5s);
    test::spinFor(20ms);
    EXPECT_EQ(heard, (std::vector{1500ms}));
}

} // namespace
} // namespace velmo
