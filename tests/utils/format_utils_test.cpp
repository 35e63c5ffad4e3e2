/*
 * Runs table-driven checks of the formatting helpers: byte counts, data usage picked by kind,
 * durations split into years, months, days and a clock, and the responsive width classes with the
 * connect button size for each width. Each row is checked in a loop that streams its input on
 * failure, so a failing row names itself.
 */
#include "support/qt_printers.h"
#include "utils/format_utils.h"
#include "utils/responsive_utils.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using namespace std::chrono;

TEST(FormatUtils, WritesByteCountsWithOneDecimalInTheLargestUnit)
{
    // Zero and negative counts give "0 B" with no decimal, while every positive count keeps one
    // decimal in the largest unit up to TB, so 2^50 reads 1024.0 TB.
    const std::pair<qint64, const char*> cases[] = {
        {-5, "0 B"},
        {0, "0 B"},
        {1, "1.0 B"},
        {512, "512.0 B"},
        {1023, "1023.0 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048576, "1.0 MB"},
        {qint64(1) << 40, "1.0 TB"},
        {qint64(1) << 50, "1024.0 TB"},
    };
    for (const auto& [count, text] : cases)
        EXPECT_EQ(FormatUtils::formatBytes(count), text) << count;
}

TEST(FormatUtils, DataUsageTakesTheCounterOfItsKind)
{
    // The kind matches in any letter case and picks the first or second counter; an unknown kind
    // such as "total" gives "0 B".
    EXPECT_EQ(FormatUtils::formatDataUsage("Download", 2048, 1), "2.0 KB");
    EXPECT_EQ(FormatUtils::formatDataUsage("UPLOAD", 2048, 1), "1.0 B");
    EXPECT_EQ(FormatUtils::formatDataUsage("total", 2048, 1), "0 B");
}

TEST(FormatUtils, WritesDurationsByDaysMonthsAndYears)
{
    // A month counts as 30 days and a year as 365: 45 days and 1 hour give 1mo 15d 01:00:00, and
    // 400 days give 1y 35d. Leftover milliseconds are dropped, not rounded up.
    const std::pair<milliseconds, const char*> cases[] = {
        {0ms, "00:00:00"},
        {hours(1) + minutes(1) + seconds(1) + 999ms, "01:01:01"},
        {days(1) + hours(2) + minutes(3) + seconds(4), "1d 02:03:04"},
        {days(29) + hours(23), "29d 23:00:00"},
        {days(30), "1mo 0d 00:00:00"},
        {days(45) + hours(1), "1mo 15d 01:00:00"},
        {days(365), "1y 0d 00:00:00"},
        {days(400), "1y 35d 00:00:00"},
    };
    for (const auto& [duration, text] : cases)
        EXPECT_EQ(FormatUtils::formatDuration(duration), text) << duration.count();
}

TEST(ResponsiveUtils, SortsWidthsIntoSizeClasses)
{
    EXPECT_TRUE(ResponsiveUtils::isQuarterScreen(349.9));
    EXPECT_TRUE(ResponsiveUtils::isHalfScreen(350));
    EXPECT_TRUE(ResponsiveUtils::isHalfScreen(420));
    EXPECT_FALSE(ResponsiveUtils::isHalfScreen(600));
    EXPECT_TRUE(ResponsiveUtils::isThreeQuarterScreen(600));
    EXPECT_FALSE(ResponsiveUtils::isThreeQuarterScreen(1024));
    // The button size steps just above 600 and 1200, so exactly 600 still gets 168 and exactly
    // 1200 gets 220.
    const std::pair<qreal, int> sizes[] = {{420, 168}, {600, 168},  {600.5, 192},
                                           {800, 192}, {1200, 220}, {1200.5, 248}};
    for (const auto& [width, size] : sizes)
        EXPECT_EQ(ResponsiveUtils::getConnectButtonSize(width), size) << width;
}

} // namespace
} // namespace velmo
