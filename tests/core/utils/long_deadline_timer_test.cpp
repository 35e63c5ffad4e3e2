#include "core/utils/long_deadline_timer.h"

#include "support/event_loop_waits.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velmo {
namespace {

struct LongTerm {
    const char* name;
    std::chrono::milliseconds term;
    // A point well inside the term where a wrapped int would have fired.
    std::chrono::milliseconds inside;
};

class LongDeadlineTimerTest : public ::testing::TestWithParam<LongTerm> {};

// Each arm is capped (short here, so the test sees the re-arms) and what is left is read on
// the clock: nothing fires before the term is over, once after.
TEST_P(LongDeadlineTimerTest, FiresOnceWhenTheClockReachesTheDeadline)
{
    const LongTerm& c = GetParam();
    test::FakeClock clock;
    LongDeadlineTimer timer(clock, 5ms);
    int fired = 0;
    timer.start(c.term, [&fired] { ++fired; });
    EXPECT_EQ(timer.remaining(), c.term);

    for (const auto step : {c.inside, c.term - c.inside - 1min}) {
        clock.advance(step);
        const int arms = timer.arms();
        // Re-armed after the clock moved: the timer looked and found the deadline ahead.
        ASSERT_TRUE(test::waitUntil([&] { return timer.arms() > arms + 1; }));
        EXPECT_EQ(fired, 0);
        EXPECT_TRUE(timer.isActive());
    }
    EXPECT_EQ(timer.remaining(), 1min);

    clock.advance(1min);
    ASSERT_TRUE(test::waitUntil([&] { return fired == 1; }));
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(timer.remaining(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Terms, LongDeadlineTimerTest,
                         ::testing::Values(LongTerm{"thirtyOneDays", 24h * 31, 24h * 7},
                                           // Wrapped into an int, 60 days fired after 10.3.
                                           LongTerm{"sixtyDays", 24h * 60, 24h * 10 + 8h}),
                         [](const auto& param) { return std::string(param.param.name); });

// A deadline within one arm runs on Qt's own time, whatever the clock says.
TEST(LongDeadlineTimer, AShortDeadlineFiresOnItsOwnArm)
{
    test::FakeClock clock;
    LongDeadlineTimer timer(clock);
    int fired = 0;
    timer.start(5ms, [&fired] { ++fired; });
    EXPECT_EQ(timer.currentArm(), 5ms);
    ASSERT_TRUE(test::waitUntil([&] { return fired == 1; }));
    EXPECT_EQ(timer.arms(), 1);
}

TEST(LongDeadlineTimer, ArmsQtsTimerWithinItsLimit)
{
    test::FakeClock clock;
    LongDeadlineTimer timer(clock);
    for (const auto term : {24h * 31, 24h * 60}) {
        timer.start(term, [] {});
        EXPECT_TRUE(timer.isActive());
        EXPECT_EQ(timer.currentArm(), LongDeadlineTimer::kLongestArm);
    }
    // A term of any size from a service: the deadline saturates and the arm stays capped.
    clock.advance(24h);
    timer.start(std::chrono::milliseconds::max(), [] {});
    EXPECT_EQ(timer.currentArm(), LongDeadlineTimer::kLongestArm);
    ASSERT_TRUE(timer.remaining());
    EXPECT_GT(*timer.remaining(), 24h * 365 * 1000);
    timer.start(90s, [] {});
    EXPECT_EQ(timer.currentArm(), 90s);
    timer.stop();
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(timer.currentArm(), 0ms);
}

} // namespace
} // namespace velmo
