/*
 * Tests the country helpers. Code-to-name lookup ignores case but takes only exact codes.
 * Name-to-code lookup needs the exact spelling. A code is extracted from the leading letters of a
 * server name. The display label prefers the trimmed country over the server name.
 */
#include "core/utils/country_utils.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(CountryUtilsTest, NamesOfCodes)
{
    EXPECT_EQ(CountryUtils::getCountryNameFromCode("de"), "Germany");
    EXPECT_EQ(CountryUtils::getCountryNameFromCode("Ae"), "United Arab Emirates");
    // "UK", a three-letter code, an empty string, a leading space and an unknown code all give
    // "Unknown Location".
    for (const QString code : {"UK", "DEU", "", " DE", "XX"})
        EXPECT_EQ(CountryUtils::getCountryNameFromCode(code), "Unknown Location")
            << code.toStdString();
}

TEST(CountryUtilsTest, CodesOfNamesAsSpelt)
{
    EXPECT_EQ(CountryUtils::getCountryCodeFromName("Germany"), "DE");
    EXPECT_EQ(CountryUtils::getCountryCodeFromName("Czech Republic"), "CZ");
    for (const QString name : {"germany", "Germany ", "", "Atlantis"})
        EXPECT_EQ(CountryUtils::getCountryCodeFromName(name), "XX") << name.toStdString();
}

TEST(CountryUtilsTest, CodeFromTheStartOfAServerName)
{
    // Leading whitespace is skipped and the first two letters are read in any case. A leading
    // digit, the unknown "zz", a single letter, an empty name or a non-ASCII letter give "XX".
    const std::vector<std::pair<QString, QString>> cases{
        {"  de1 Frankfurt", "DE"},
        {"us-east", "US"},
        {"1de", "XX"},
        {"zz-1", "XX"},
        {"d", "XX"},
        {"", "XX"},
        {"éa", "XX"},
        {"\tGb london", "GB"},
    };
    for (const auto& [name, code] : cases)
        EXPECT_EQ(CountryUtils::extractCountryCodeFromServerName(name), code) << name.toStdString();
}

TEST(CountryUtilsTest, DisplayLabelPrefersTheCountry)
{
    // A blank country falls back to the server name. Both values are trimmed, and all-blank or
    // missing input gives an empty label.
    EXPECT_EQ(CountryUtils::getServerDisplayLabel(QString("Paris"), "  "), "Paris");
    EXPECT_EQ(CountryUtils::getServerDisplayLabel(QString(" Paris "), " France "), "France");
    EXPECT_EQ(CountryUtils::getServerDisplayLabel(QString("  "), " "), "");
    EXPECT_EQ(CountryUtils::getServerDisplayLabel(std::nullopt, ""), "");
}

} // namespace
} // namespace velmo
