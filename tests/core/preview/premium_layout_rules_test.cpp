/*
 * Table-driven tests of pure layout rules. They cover parsing a load percentage and mapping a load
 * percentage, a status word or connection counts to a signal level from 1 to 4. They also cover
 * clamping the lit bars, the IP line, splitting a metric into number and unit, section captions
 * and the choice of flag picture. The rules take optional strings, so the local text helper turns
 * a null C string into nullopt; this lets each table test an absent value beside an empty one.
 */
#include "core/models/server.h"
#include "core/models/vpn_server.h"
#include "core/preview/premium_layout_rules.h"
#include "core/utils/flag_image_url.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmo {
namespace {

using Rules = PremiumLayoutRules;

// Maps nullptr to nullopt, so a table can tell an absent value apart from the empty string.
std::optional<QString> text(const char* value)
{
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

TEST(PremiumLayoutRulesTest, ParsesLoadPercentageTexts)
{
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    // Spaces and percent signs before or after the number are ignored ("%%12.5" gives 12.5) and
    // exponent notation is accepted. Results are clamped to 0..100, so 150 gives 100 and -5 gives
    // 0. Separators inside the number, words, NaN, infinity and a value that overflows a double
    // give no value.
    const Case cases[] = {
        {"85%", 85.0},
        {" 25 % ", 25.0},
        {"%%12.5", 12.5},
        {"150", 100.0},
        {"-5", 0.0},
        {"1e1", 10.0},
        {"0", 0.0},
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {" % ", std::nullopt},
        {"high", std::nullopt},
        {"12 abc", std::nullopt},
        {"1,5", std::nullopt},
        {"8 5", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"1e999", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(none)");
        EXPECT_EQ(Rules::parseLoadPercentage(text(c.text)), c.expected);
    }
}

TEST(PremiumLayoutRulesTest, LoadPercentageAndStatusGiveLevelsAtTheirBounds)
{
    // Each band's upper bound is inclusive: up to 25 gives 4, up to 50 gives 3, up to 75 gives 2
    // and anything above gives 1, so 25.01 already falls to 3. Text that does not parse gives no
    // level.
    const std::pair<const char*, std::optional<int>> percentages[] = {
        {"0", 4},    {"25", 4},  {"25.01", 3},          {"50", 3}, {"50.5", 2}, {"75", 2},
        {"75.1", 1}, {"85%", 1}, {"abc", std::nullopt},
    };
    for (const auto& [value, level] : percentages) {
        SCOPED_TRACE(value);
        EXPECT_EQ(Rules::signalLevelFromLoadPercentage(text(value)), level);
    }

    // A status matches only as the whole trimmed text, regardless of case; "very busy" and
    // "lowest" contain known words but match nothing.
    const std::pair<const char*, std::optional<int>> statuses[] = {
        {"low", 4},
        {"Idle", 4},
        {" EXCELLENT ", 4},
        {"good", 4},
        {"medium", 3},
        {"moderate", 3},
        {"normal", 3},
        {"ok", 3},
        {" Busy ", 2},
        {"high", 2},
        {"elevated", 2},
        {"critical", 1},
        {"full", 1},
        {"overloaded", 1},
        {"saturated", 1},
        {"very busy", std::nullopt},
        {"lowest", std::nullopt},
        {"", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& [value, level] : statuses) {
        SCOPED_TRACE(value ? value : "(none)");
        EXPECT_EQ(Rules::signalLevelFromLoadStatus(text(value)), level);
    }
}

TEST(PremiumLayoutRulesTest, ServerLevelTakesTheFirstRuleThatYieldsOne)
{
    struct Case {
        const char* name;
        const char* percentage;
        const char* status;
        std::optional<qint64> current;
        std::optional<qint64> max;
        int expected;
    };
    // Rules are tried in order: percentage, then status, then current over maximum connections.
    // The counts fall into the same bands: 30 of 120 is exactly 25 % and gives 4, while 31 of 120
    // is about 25.8 % and gives 3. 300 of 120 is 250 % and still gives 1. A zero maximum or any
    // missing count leaves the default level of 3.
    const Case cases[] = {
        {"percentage wins over status", "85%", "low", 0, 100, 1},
        {"unparsable percentage falls to status", "n/a", " Busy ", 0, 100, 2},
        {"unknown status falls to counts", nullptr, "unknown", 30, 120, 4},
        {"25 % of connections", nullptr, nullptr, 30, 120, 4},
        {"just over 25 %", nullptr, nullptr, 31, 120, 3},
        {"over capacity is not clamped", nullptr, nullptr, 300, 120, 1},
        {"no room", nullptr, nullptr, 5, 0, 3},
        {"no current count", nullptr, nullptr, std::nullopt, 100, 3},
        {"no maximum", nullptr, nullptr, 10, std::nullopt, 3},
        {"nothing known", nullptr, nullptr, std::nullopt, std::nullopt, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VpnServer server;
        server.loadPercentage = text(c.percentage);
        server.loadStatus = text(c.status);
        server.currentConnections = c.current;
        server.maxConnections = c.max;
        EXPECT_EQ(Rules::signalLevelFromServer(server), c.expected);
    }
}

TEST(PremiumLayoutRulesTest, LitBarsAreClampedToTheMeter)
{
    // Bars are clamped to the four-bar meter, from 0 to 4.
    EXPECT_EQ(Rules::litSignalBars(7), 4);
    EXPECT_EQ(Rules::litSignalBars(-1), 0);
    EXPECT_EQ(Rules::litSignalBars(2), 2);
}

TEST(PremiumLayoutRulesTest, IpLinePrefersTheAddressThenTheHostName)
{
    struct Case {
        const char* ip;
        const char* host;
        const char* expected;
    };
    // Both fields are trimmed; a blank address falls back to the host name, and with neither the
    // line shows an em dash.
    const Case cases[] = {
        {" 10.0.0.1 ", "vpn1", "IP: 10.0.0.1"}, {"  ", " vpn1 ", "IP: vpn1"},
        {nullptr, "vpn1", "IP: vpn1"},          {" ", " ", "IP: \u2014"},
        {nullptr, nullptr, "IP: \u2014"},
    };
    for (const auto& c : cases) {
        VpnServer server;
        server.ipAddress = text(c.ip);
        server.hostname = text(c.host);
        EXPECT_EQ(Rules::serverIpLine(server), QString::fromUtf8(c.expected));
    }
}

TEST(PremiumLayoutRulesTest, SplitsSpeedValuesIntoNumberAndUnit)
{
    using Split = Rules::MetricValue;
    // Outer spaces are dropped and a leading number is split from the unit after it, with or
    // without a space between them ("1,024KB"); the unit is trimmed. Text that does not start with
    // a number, such as "MB 12", stays whole with an empty unit.
    const std::pair<const char*, Split> cases[] = {
        {"12.5 MB", {"12.5", "MB"}},
        {"0 B", {"0", "B"}},
        {"1,024KB", {"1,024", "KB"}},
        {" 7 ", {"7", ""}},
        {"-", {"-", ""}},
        {" \u2014 ", {"\u2014", ""}},
        {"", {"", ""}},
        {"MB 12", {"MB 12", ""}},
        {"3  Mbit/s ", {"3", "Mbit/s"}},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(Rules::splitMetricValue(QString::fromUtf8(value)), expected);
    }
}

TEST(PremiumLayoutRulesTest, SectionCaptionAddsTheTrailingPartOnlyWhenGiven)
{
    // The trailing part is joined with a bullet only when it is present and non-empty.
    EXPECT_EQ(Rules::sectionCaption("Servers", QString("12")), QString::fromUtf8("Servers • 12"));
    EXPECT_EQ(Rules::sectionCaption("Servers", QString()), "Servers");
    EXPECT_EQ(Rules::sectionCaption("Servers", std::nullopt), "Servers");
}

TEST(PremiumLayoutRulesTest, FlagBadgeTakesItsPictureInOrder)
{
    const QString globe = QString::fromUtf8("\U0001F30D");
    VpnServer catalogServer;
    catalogServer.flag = QString::fromUtf8("🇩🇪");
    catalogServer.flagUrl = QString("https://flags.example/de.png");
    Server screenServer;
    screenServer.flag = QString::fromUtf8("🇫🇷");
    screenServer.countryCode = QString("fr");

    using Source = Rules::FlagBadgeSource;
    // Priority: the catalog server's own URL and emoji, then the screen server's country code
    // turned into a flag URL, then the code passed last; the first field is true only for the
    // placeholder codes below.
    EXPECT_EQ(Rules::flagBadgeSource(&catalogServer, &screenServer, "us"),
              (Source{false, QString("https://flags.example/de.png"), QString::fromUtf8("🇩🇪")}));
    EXPECT_EQ(Rules::flagBadgeSource(nullptr, &screenServer, "us"),
              (Source{false, flagImageUrl(QString("fr")), QString::fromUtf8("🇫🇷")}));
    Server bare;
    // With nothing to go on, the badge has no URL and shows the globe.
    EXPECT_EQ(Rules::flagBadgeSource(nullptr, &bare, {}), (Source{false, std::nullopt, globe}));
    // A server without a flag of its own falls back to its country's.
    VpnServer unflagged;
    unflagged.countryCode = QString("ES");
    // An upper-case country code is lowercased for the URL and gives the matching flag emoji.
    EXPECT_EQ(Rules::flagBadgeSource(&unflagged, nullptr, {}),
              (Source{false, flagImageUrl(QString("es")), QString::fromUtf8("🇪🇸")}));

    EXPECT_EQ(Rules::flagBadgeSource(nullptr, nullptr, "de"),
              (Source{false, flagImageUrl(QString("de")), QString::fromUtf8("🇩🇪")}));
    // Makes the equality above meaningful: a two-letter code does give a URL, so that case is not
    // two nullopts matching.
    ASSERT_TRUE(flagImageUrl(QString("de")));
    // A code that is not two letters still shows a flag control, with no picture to fetch.
    EXPECT_EQ(Rules::flagBadgeSource(nullptr, nullptr, "deu"),
              (Source{false, std::nullopt, globe}));
    // The empty code and "xx" in any case set the first field and give neither URL nor emoji,
    // unlike "deu", which still shows the globe.
    for (const char* placeholder : {"", "xx", "Xx", "XX"})
        EXPECT_EQ(Rules::flagBadgeSource(nullptr, nullptr, placeholder),
                  (Source{true, std::nullopt, {}}))
            << placeholder;
}

} // namespace
} // namespace velmo
