/*
 * Checks two host helpers: entryPointArguments, which turns argc and argv into the arguments after
 * the program name, and isInDragStrip, which tells whether a window point lies in its top strip.
 */
#include "host/drag_strip.h"
#include "host/entry_point_arguments.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(EntryPointArguments, HandsOverWhatFollowsTheProgramName)
{
    const char* none[] = {"VelmoVPN"};
    EXPECT_TRUE(entryPointArguments(1, none).isEmpty());

    const char* two[] = {"VelmoVPN", "--minimized", "velmo://connect?server=de 1"};
    EXPECT_EQ(entryPointArguments(3, two),
              QStringList({"--minimized", "velmo://connect?server=de 1"}));

    // Text that is not UTF-8 keeps its place as an empty string.
    const char* broken[] = {"VelmoVPN", "a\xff", "Zürich", "\xc3"};
    EXPECT_EQ(entryPointArguments(4, broken), QStringList({"", "Zürich", ""}));
}

TEST(DragStrip, CoversTheTopSixtyOneRowsAcrossTheWholeWidth)
{
    // Both edges count: x runs from 0 to 630 inclusive and y from 0 to 60, so {630, 60} is inside
    // while {631, 10} and {0, 61} are not.
    const int right = 630;
    const struct {
        QPoint point;
        bool inStrip;
    } cases[] = {
        {{0, 0}, true},    {{630, 60}, true}, {{315, 30}, true},  {{0, 61}, false},
        {{10, -1}, false}, {{-1, 10}, false}, {{631, 10}, false}, {{10, 842}, false},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(isInDragStrip(testCase.point, right), testCase.inStrip)
            << testCase.point.x() << "," << testCase.point.y();
}

} // namespace
} // namespace velmo
