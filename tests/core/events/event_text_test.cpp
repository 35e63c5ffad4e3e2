/*
 * Checks the text that durationText, doubleText and valueText give for event values, each test
 * walking a table of inputs and the strings they must produce. Durations, doubles and nested
 * QVariant maps and lists are covered, down to sign, limit and empty cases.
 */
#include "core/events/event_text.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmo {
namespace {

using namespace std::chrono_literals;

TEST(EventText, DurationsReadHoursAndPaddedMinutesSecondsAndMicroseconds)
{
    // Hours are not wrapped at 24 and the sign leads the whole text; the minimum microsecond count
    // must format without overflowing, giving more than two billion hours.
    const std::vector<std::pair<std::chrono::microseconds, QString>> cases = {
        {0us, "0:00:00.000000"},
        {90500ms, "0:01:30.500000"},
        {25h + 1us, "25:00:00.000001"},
        {-1500ms, "-0:00:01.500000"},
        {-(3h + 2min), "-3:02:00.000000"},
        {std::chrono::microseconds::min(), "-2562047788:00:54.775808"},
    };
    for (const auto& [duration, expected] : cases)
        EXPECT_EQ(durationText(duration), expected);
}

TEST(EventText, DoublesReadBackExactlyAndAlwaysShowAFractionOrExponent)
{
    // Plain notation holds from 0.000001 up to 123456.789, while 1e-7 and 1e21 switch to exponent
    // form with an explicit sign; whole numbers gain ".0" so the text still reads as a double.
    const std::vector<std::pair<double, QString>> cases = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {1.0, "1.0"},
        {-42.0, "-42.0"},
        {123456.789, "123456.789"},
        {0.000001, "0.000001"},
        {1e-7, "1e-7"},
        {1.5e300, "1.5e+300"},
        {1e21, "1e+21"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(doubleText(value), expected);
}

TEST(EventText, ValuesOfEveryKindNestInsideMapsAndLists)
{
    EXPECT_EQ(valueText(QVariant()), "null");
    EXPECT_EQ(valueText(QVariant::fromValue(nullptr)), "null");
    EXPECT_EQ(valueText(QVariant(qint64(-5))), "-5");
    EXPECT_EQ(valueText(QVariantMap{}), "{}");
    EXPECT_EQ(valueText(QVariantList{}), "[]");
    // The null QVariant inside the list prints as null, and the empty QString under "c" prints as
    // nothing, which leaves "c: " at the end.
    EXPECT_EQ(valueText(QVariantMap{{"a", QVariantList{QVariantMap{{"b", false}}, QVariant()}},
                                    {"c", QString()}}),
              "{a: [{b: false}, null], c: }");
}

} // namespace
} // namespace velmo
