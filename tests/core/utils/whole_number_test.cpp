/*
 * Checks that parseWholeNumber accepts only an optionally signed run of ASCII decimal digits, with
 * white space around it, that fits in qint64. Any other text gives an empty optional.
 */
#include "core/utils/whole_number.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(ParseWholeNumber, ReadsSignedDecimalDigitsOnly)
{
    // The two longest cases sit on either side of the qint64 maximum. The one just past it
    // overflows and is refused rather than wrapped.
    const std::vector<std::pair<QString, std::optional<qint64>>> cases{
        {"42", 42},
        {" 7\n", 7},
        {"+5", 5},
        {"-3", -3},
        {"007", 7},
        {"9223372036854775807", Q_INT64_C(9223372036854775807)},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"-", std::nullopt},
        {"4a2", std::nullopt},
        {"2.5", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"1 2", std::nullopt},
        {"١٢", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseWholeNumber(text), expected) << text.toStdString();
}

} // namespace
} // namespace velmo
