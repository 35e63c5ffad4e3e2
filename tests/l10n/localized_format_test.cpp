/*
 * Checks the locale-aware number, size and duration formatters against exact strings for English,
 * Arabic and French. Each test fetches a language's localizations by code and passes the result,
 * or a bare code, to `LocalizedFormat`.
 */
#include "l10n/app_localizations.h"
#include "l10n/localized_format.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmo {
namespace {

using namespace std::chrono_literals;

// Sizes, counts and running times come out in the language's own digits with the unit after
// the number in reading order: Arabic-Indic digits and Arabic units in Arabic.
TEST(LocalizedFormat, SizesPickTheUnitAtEachBoundaryInTheLanguagesDigits)
{
    // The result is dereferenced below, so these lookups must find all three languages.
    const auto en = lookupAppLocalizations(u"en");
    const auto ar = lookupAppLocalizations(u"ar");
    const auto fr = lookupAppLocalizations(u"fr");
    // Each size sits on or next to a unit boundary. 1048575 bytes is 1023.999 KB, which is rounded
    // after the unit is chosen, so it prints as "1024.0 KB" and not "1.0 MB".
    const struct {
        qint64 bytes;
        QString english;
        QString arabic;
    } cases[] = {
        {0, QStringLiteral("0 B"), QStringLiteral("٠ بايت")},
        {1023, QStringLiteral("1023 B"), QStringLiteral("١٠٢٣ بايت")},
        {1024, QStringLiteral("1.0 KB"), QStringLiteral("١٫٠ ك.ب")},
        {1048575, QStringLiteral("1024.0 KB"), QStringLiteral("١٠٢٤٫٠ ك.ب")},
        {1048576, QStringLiteral("1.0 MB"), QStringLiteral("١٫٠ م.ب")},
        {48338534, QStringLiteral("46.1 MB"), QStringLiteral("٤٦٫١ م.ب")},
        {1073741824, QStringLiteral("1.0 GB"), QStringLiteral("١٫٠ ج.ب")},
        {5368709120, QStringLiteral("5.0 GB"), QStringLiteral("٥٫٠ ج.ب")},
    };
    // 5368709120 does not fit in 32 bits, which is why the field is `qint64`.
    for (const auto& c : cases) {
        EXPECT_EQ(LocalizedFormat::size(*en, c.bytes), c.english) << c.bytes;
        EXPECT_EQ(LocalizedFormat::size(*ar, c.bytes), c.arabic) << c.bytes;
    }
    // 1572864 / 1048576 = 1.5; French gives a decimal comma and its own unit abbreviation.
    EXPECT_EQ(LocalizedFormat::size(*fr, 1572864), QStringLiteral("1,5 Mo"));
}

TEST(LocalizedFormat, CountsAndRunningTimesUseTheLanguagesDigits)
{
    const auto en = lookupAppLocalizations(u"en");
    const auto ar = lookupAppLocalizations(u"ar");
    EXPECT_EQ(LocalizedFormat::count(*en, 1234), QStringLiteral("1234"));
    EXPECT_EQ(LocalizedFormat::count(*ar, 1234), QStringLiteral("١٢٣٤"));
    // An unknown code such as "xx" still formats, with ASCII digits and a leading minus sign.
    EXPECT_EQ(LocalizedFormat::count(u"xx", -7), QStringLiteral("-7"));

    // 3661 s is 1 h, 1 min and 1 s, so every field of the clock is non-zero.
    const std::chrono::milliseconds hour = 3661s;
    EXPECT_EQ(LocalizedFormat::duration(*en, 0ms), QStringLiteral("00:00:00"));
    EXPECT_EQ(LocalizedFormat::duration(*en, hour), QStringLiteral("01:01:01"));
    EXPECT_EQ(LocalizedFormat::duration(*ar, hour), QStringLiteral("٠١:٠١:٠١"));
    EXPECT_EQ(LocalizedFormat::duration(*en, 24h + 2h + 3min + 4s), QStringLiteral("1d 02:03:04"));
    // 45 days print as 1 month and 15 days, so a month counts as 30 days here.
    EXPECT_EQ(LocalizedFormat::duration(*en, 45 * 24h + 1h), QStringLiteral("1mo 15d 01:00:00"));
    // 400 days print as 1 year and 35 days. The 35 left over after the year stay as days instead
    // of becoming a month and 5 days.
    EXPECT_EQ(LocalizedFormat::duration(*en, 400 * 24h), QStringLiteral("1y 35d 00:00:00"));
    EXPECT_EQ(LocalizedFormat::duration(*ar, 24h + 2h + 3min + 4s), QStringLiteral("١ ي ٠٢:٠٣:٠٤"));
}

} // namespace
} // namespace velmo
