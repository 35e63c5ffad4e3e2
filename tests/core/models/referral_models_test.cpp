/*
 * Tests how ReferralsOverview and its parts read a service answer: which keys are strict, so a
 * value of the wrong JSON kind throws FormatError, and which are lenient and fall back to a
 * default. It also checks how the money texts are chosen and how the shareable code, link and
 * message are derived from the read members. The helper item builds one code entry and the helper
 * read runs ReferralsOverview::fromJson. Each test builds its own small answer, so no state passes
 * between tests.
 */
#include "core/exceptions/platform_errors.h"
#include "core/models/payout_models.h"
#include "core/models/referral_models.h"

#include "platform/json.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmo {
namespace {

using nlohmann::json;

// Builds one entry of codes.items in the shape ReferralCodeItem::fromJson reads, giving only id,
// code and is_active.
json item(qint64 id, const char* code, bool active)
{
    return {{"id", id}, {"code", code}, {"is_active", active}};
}

// Every overview test goes through here, so a FormatError thrown by fromJson reaches the
// EXPECT_THROW checks unchanged.
ReferralsOverview read(const json& answer)
{
    return ReferralsOverview::fromJson(answer);
}

TEST(ReferralModels, TheCodeAndLinkComeFromTheirAlternateKeys)
{
    // The top-level code is blank, so the code nested under referral.referral_code wins, and a
    // present code overrides has_started false.
    const auto nested =
        read({{"referral", {{"referral_code", "ab12"}}}, {"has_started", false}, {"code", "  "}});
    EXPECT_EQ(nested.code, "ab12");
    EXPECT_TRUE(nested.hasStarted) << "a code means the programme started";
    EXPECT_EQ(nested.link, std::nullopt);
    EXPECT_EQ(nested.codes, std::nullopt);
    EXPECT_EQ(nested.shareableCode(), "ab12") << "without codes the overview's own";

    // The link is taken from referral_link_detail.url with its padding trimmed, and a link alone
    // also marks the programme as started.
    const auto fromDetail = read({{"referral_link_detail", {{"url", " https://x.test/r/jo "}}}});
    EXPECT_EQ(fromDetail.link, "https://x.test/r/jo");
    EXPECT_TRUE(fromDetail.hasStarted);

    // A null has_started reads as false, and with nothing else given the defaults show: USD, a
    // rate limit of 10 per hour, and a zero balance printed in that currency.
    const auto pending = read({{"has_started", nullptr}});
    EXPECT_FALSE(pending.hasStarted);
    EXPECT_EQ(pending.currency, "USD");
    EXPECT_EQ(pending.creationLimits.rateLimitPerHour, 10);
    EXPECT_EQ(pending.stats.rewardBalanceText, "0.00 USD");
}

TEST(ReferralModels, StrictKeysOfTheWrongKindFailTheReadLenientOnesFallBack)
{
    // Each answer gives a strict key the wrong JSON kind, for example a text or a number where a
    // boolean is read, or a number where the currency text is read. The read must throw rather
    // than fall back, and the dump names the failing answer.
    for (const json& answer :
         {json{{"has_started", "true"}}, json{{"code", "A"}, {"has_started", 1}},
          json{{"currency", 840}}, json{{"can_create_more", "yes"}},
          json{{"payout", {{"eligible", 1}}}}, json{{"program", {{"is_recurring", "false"}}}},
          json{{"codes", {{"can_create_more", 0}}}}})
        EXPECT_THROW(read(answer), FormatError) << answer.dump();

    // The same wrong kinds on lenient keys fall back instead: unreadable texts become none or the
    // default, numeric texts are parsed ("30" gives 30), and activity or code entries that are not
    // objects are dropped. Two of the four activity entries survive, and one of the two code
    // items.
    const auto lenient = read({{"currency", " "},
                               {"program", {{"discount_percent", "lots"}, {"cookie_days", "30"}}},
                               {"stats", {{"referrals_count", "many"}, {"total_referrals", 9}}},
                               {"recent_activity", {1, {{"label", 5}}, "x", {{"detail", " "}}}},
                               {"creation_limits", {{"rate_limit_per_hour", "x"}}},
                               {"payout", "none"},
                               {"codes", {{"items", {1, item(1, "A", true)}}}}});
    // A currency that is blank after trimming falls back to USD.
    EXPECT_EQ(lenient.currency, "USD");
    EXPECT_EQ(lenient.program.discountPercent, std::nullopt);
    EXPECT_EQ(lenient.program.cookieDays, 30);
    EXPECT_EQ(lenient.stats.referredCount, 0) << "an unreadable count does not fall back";
    ASSERT_EQ(lenient.recentActivity.size(), 2);
    // A numeric label is printed as text, a missing label reads as empty, and a blank detail reads
    // as none.
    EXPECT_EQ(lenient.recentActivity.at(0).label, "5");
    EXPECT_EQ(lenient.recentActivity.at(1).label, "");
    EXPECT_EQ(lenient.recentActivity.at(1).detail, std::nullopt);
    EXPECT_EQ(lenient.creationLimits.rateLimitPerHour, 10);
    EXPECT_EQ(lenient.payout, ReferralPayout{});
    ASSERT_TRUE(lenient.codes);
    EXPECT_EQ(lenient.codes->items.size(), 1);

    // Only a blank currency is replaced; any other text is kept exactly as sent, including its
    // padding and case.
    EXPECT_EQ(read({{"currency", " eur "}}).currency, " eur ") << "kept untrimmed";
    // A null discount_percent lets friend_discount supply the discount, and its text "12.5" is
    // parsed as a number.
    EXPECT_EQ(read({{"program", {{"discount_percent", nullptr}, {"friend_discount", "12.5"}}}})
                  .program.discountPercent,
              12.5);
}

TEST(ReferralModels, CodesSummaryLimitsAndFlags)
{
    struct Case {
        const char* name;
        json codes;
        qint64 max;
        std::optional<qint64> remaining;
        bool canCreateMore;
    };
    // Max defaults to 5 and is truncated from fractions (4.9 gives 4). limit stands in only when
    // max is missing or null; an unreadable max keeps 5. canCreateMore follows can_create_more
    // when given, else remaining > 0 when remaining is present, else total < max. So total 3
    // against limit 3 gives false, while remaining "2" gives true even with total 9.
    const std::vector<Case> cases{
        {"limitAtTotal", {{"limit", 3}, {"total", 3}}, 3, std::nullopt, false},
        {"defaultMax", {{"total", 2}}, 5, std::nullopt, true},
        {"noneRemaining", {{"remaining", 0}, {"total", 1}}, 5, 0, false},
        {"remainingText", {{"remaining", "2"}, {"total", 9}}, 5, 2, true},
        {"serviceFlagWins", {{"can_create_more", true}, {"remaining", 0}}, 5, 0, true},
        {"unreadableMaxKeepsDefault",
         {{"max", "x"}, {"limit", 1}, {"total", 2}},
         5,
         std::nullopt,
         true},
        {"nullMaxTakesLimit",
         {{"max", nullptr}, {"limit", 2}, {"total", 2}},
         2,
         std::nullopt,
         false},
        {"fractionTruncated", {{"max", 4.9}, {"total", 4}}, 4, std::nullopt, false},
    };
    // The case name is attached to each failure, so a failing row can be told apart in the loop.
    for (const auto& c : cases) {
        const auto codes = ReferralCodesSummary::fromJson(c.codes);
        EXPECT_EQ(codes.max, c.max) << c.name;
        EXPECT_EQ(codes.remaining, c.remaining) << c.name;
        EXPECT_EQ(codes.canCreateMore, c.canCreateMore) << c.name;
    }
}

TEST(ReferralModels, CodeItemFlagsReadLeniently)
{
    struct Case {
        json value;
        bool active;
    };
    // Texts "0" and "false" and numeric zero, 0.0 included, read false. The trimmed text " TRUE "
    // and the number 1 read true. Unrecognised values such as "maybe", null or an array keep the
    // default true.
    const std::vector<Case> cases{{"0", false},   {" TRUE ", true}, {"false", false},
                                  {1, true},      {0.0, false},     {"maybe", true},
                                  {json(), true}, {false, false},   {json::array(), true}};
    for (const auto& c : cases)
        EXPECT_EQ(ReferralCodeItem::fromJson({{"is_active", c.value}}).isActive, c.active)
            << c.value.dump();

    // The id text "7" is parsed, the code text is kept untrimmed, the flags read "1" and "0"
    // texts, and active 0 decides because is_active is missing.
    const auto code = ReferralCodeItem::fromJson({{"id", "7"},
                                                  {"code", " ab "},
                                                  {"active", 0},
                                                  {"is_bootstrap", "1"},
                                                  {"can_archive", "0"}});
    EXPECT_EQ(code.id, 7);
    EXPECT_EQ(code.code, " ab ") << "untrimmed";
    EXPECT_FALSE(code.isActive) << "\"active\" stands in for a missing \"is_active\"";
    EXPECT_TRUE(code.isBootstrap);
    EXPECT_FALSE(code.canArchive);
    // A null is_active counts as missing, so the active key decides.
    EXPECT_TRUE(ReferralCodeItem::fromJson({{"is_active", nullptr}, {"active", 1}}).isActive);
}

TEST(ReferralModels, MoneyTextsPreferTheFormattedThenMinorThenMajorAmounts)
{
    // Minor units are divided by 100 and printed with two decimals and the currency: 1234 gives
    // "12.34 USD" and 5 gives "0.05 USD". A major amount of 12.5 gives "12.50 USD".
    EXPECT_EQ(referralMinorUnitsText(1234, "USD"), "12.34 USD");
    EXPECT_EQ(referralMinorUnitsText(5, "USD"), "0.05 USD");
    EXPECT_EQ(referralMajorUnitsText(12.5, "USD"), "12.50 USD");

    // The balance number comes from reward_balance (9), and credits 77 is ignored because
    // reward_balance is present. The text prefers a formatted value, then the minor amount (250
    // gives "2.50 EUR"), then the major amount. The payout threshold has only a formatted text, so
    // its minor value stays none.
    const auto overview =
        read({{"currency", "EUR"},
              {"stats",
               {{"reward_balance", 9},
                {"reward_balance_minor", 250},
                {"credits", 77},
                {"pending", "1.5"},
                {"formatted", {{"pending", "€1,50"}}}}},
              {"payout", {{"available_minor", "4000"}, {"formatted", {{"threshold", "€50"}}}}}});
    EXPECT_EQ(overview.stats.rewardBalance, 9.0);
    EXPECT_EQ(overview.stats.rewardBalanceText, "2.50 EUR");
    EXPECT_EQ(overview.stats.pendingBalance, 1.5);
    EXPECT_EQ(overview.stats.pendingText, "€1,50");
    EXPECT_EQ(overview.payout.availableMinor, 4000);
    EXPECT_EQ(overview.payout.availableText, "40.00 EUR");
    EXPECT_EQ(overview.payout.thresholdMinor, std::nullopt);
    EXPECT_EQ(overview.payout.thresholdText, "€50");

    // A null reward_balance lets credits supply the balance, and with no minor or formatted value
    // the text is built from 12.5 in the default USD.
    const auto credits = read({{"stats", {{"reward_balance", nullptr}, {"credits", 12.5}}}});
    EXPECT_EQ(credits.stats.rewardBalanceText, "12.50 USD");
}

// A balance past a trillion is a misread answer, not a 300-digit text.
TEST(ReferralModels, ABalanceOutOfRangeFailsTheRead)
{
    // Minus one trillion is still inside the range, so it reads and prints in full.
    EXPECT_EQ(read({{"stats", {{"reward_balance", -1e12}}}}).stats.rewardBalanceText,
              "-1000000000000.00 USD");
    // Past that magnitude the read throws, whether the amount is a number or a text, and whether
    // it sits in reward_balance, credits or pending.
    for (const json& stats : {json{{"reward_balance", 1e300}}, json{{"reward_balance", "-2e12"}},
                              json{{"credits", 1.5e12}}, json{{"pending", 1e300}}})
        EXPECT_THROW(read({{"stats", stats}}), FormatError) << stats.dump();
}

TEST(ReferralModels, MinorAmountsOutsideTheirRangeFailTheRead)
{
    // Minor amounts must lie between 0 and kMaxMinorAmount. Anything below or above throws,
    // including the text "-100" and the extremes of qint64.
    for (const json& answer :
         {json{{"payout", {{"available_minor", std::numeric_limits<qint64>::min()}}}},
          json{{"payout", {{"threshold_minor", -1}}}},
          json{{"payout", {{"available_minor", kMaxMinorAmount + 1}}}},
          json{{"stats", {{"pending_minor", "-100"}}}},
          json{{"stats", {{"reward_balance_minor", std::numeric_limits<qint64>::max()}}}}})
        EXPECT_THROW(read(answer), FormatError) << answer.dump();

    // Both ends of the range are accepted: kMaxMinorAmount itself and 0.
    const auto edge =
        read({{"payout", {{"available_minor", kMaxMinorAmount}, {"threshold_minor", 0}}}});
    EXPECT_EQ(edge.payout.availableMinor, kMaxMinorAmount);
    EXPECT_EQ(edge.payout.thresholdMinor, 0);
}

TEST(ReferralModels, TheShareableCodeIsAnActiveOne)
{
    // AAA and BBB are active and CCC is archived; these three items serve the checks that follow.
    const json both{{"items", {item(1, "AAA", true), item(2, "BBB", true), item(3, "CCC", false)}}};
    // The overview's code matches the active BBB without regard to case, and the overview's own
    // spelling is returned.
    EXPECT_EQ(read({{"code", "bbb"}, {"codes", both}}).shareableCode(), "bbb");
    // The overview's code names the archived CCC, so the first active item, AAA, is offered
    // instead.
    EXPECT_EQ(read({{"code", "CCC"}, {"codes", both}}).shareableCode(), "AAA");
    EXPECT_EQ(read({{"codes", both}}).shareableCode(), "AAA");

    // With only an archived item there is no shareable code, so neither the given link nor a share
    // message is offered.
    const auto archived = read({{"code", "CCC"},
                                {"link", "https://x.test/r/jo"},
                                {"codes", {{"items", {item(3, "CCC", false)}}}}});
    EXPECT_TRUE(archived.hasArchivedCodesOnly());
    EXPECT_EQ(archived.shareableCode(), std::nullopt);
    EXPECT_EQ(archived.shareableLink(), std::nullopt);
    EXPECT_EQ(archived.shareMessage(), "");
    // An empty item list does not count as archived-only, and neither does a list that has active
    // items.
    EXPECT_FALSE(read({{"codes", {{"items", json::array()}}}}).hasArchivedCodesOnly());
    EXPECT_FALSE(read({{"codes", both}}).hasArchivedCodesOnly());
}

TEST(ReferralModels, TheShareableLinkNeverHoldsAPlaceholder)
{
    struct Case {
        const char* name;
        json answer;
        std::optional<QString> link;
    };
    const json detailJo{{"slug", "jo"}};
    // A link without placeholders is used as is. A link with a placeholder needs
    // share.link_format, whose {slug} and {code} are all replaced, with code AB and a slug taken
    // from the detail slug, from the link's ref query value ("jo") or from the detail url's ref
    // ("kim"). Without a format, the detail url is the second choice. When no slug is found, or
    // there is no shareable code, the link is none.
    const std::vector<Case> cases{
        {"plainLink", {{"code", "AB"}, {"link", "https://x.test/r/jo"}}, "https://x.test/r/jo"},
        {"refLinkItself",
         {{"code", "AB"}, {"link", "https://x.test/?ref=jo"}},
         "https://x.test/?ref=jo"},
        {"placeholderWithoutFormat",
         {{"code", "AB"}, {"link", "https://x.test/r/{slug}"}, {"referral_link_detail", detailJo}},
         std::nullopt},
        {"formatFilled",
         {{"code", "AB"},
          {"link", "https://x.test/r/{slug}"},
          {"referral_link_detail", detailJo},
          {"share", {{"link_format", "https://x.test/{slug}/{code}?again={slug}"}}}},
         "https://x.test/jo/AB?again=jo"},
        {"slugFromRef",
         {{"code", "AB"},
          {"link", "https://x.test/r/{code}?ref=jo"},
          {"share", {{"link_format", "https://x.test/{slug}?c={code}"}}}},
         "https://x.test/jo?c=AB"},
        {"slugFromDetailRef",
         {{"code", "AB"},
          {"link", "https://x.test/r/{code}"},
          {"referral_link_detail", {{"url", "https://x.test/{code}?ref=kim"}}},
          {"share", {{"link_format", "https://x.test/{slug}"}}}},
         "https://x.test/kim"},
        {"noSlugFound",
         {{"code", "AB"},
          {"link", "https://x.test/r/{slug}?ref={code}"},
          {"share", {{"link_format", "https://x.test/{slug}?c={code}"}}}},
         std::nullopt},
        {"detailUrlSecond",
         {{"code", "AB"},
          {"link", "https://x.test/{slug}"},
          {"referral_link_detail", {{"url", "https://x.test/d/jo"}}}},
         "https://x.test/d/jo"},
        {"noCodeNoLink",
         {{"link", "https://x.test/r/jo"}, {"codes", {{"items", json::array()}}}},
         std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.answer).shareableLink(), c.link) << c.name;
}

TEST(ReferralModels, TheShareMessageFillsTheLinkIntoTheTemplate)
{
    // Every {link} in message_template is replaced. Without a template the message is the link
    // alone. Without a link, the template is returned unfilled.
    const json link{{"code", "AB"}, {"link", "https://x.test/r/jo"}};
    json templated = link;
    templated["share"] = {{"message_template", "Join: {link} ({link})"}};
    EXPECT_EQ(read(templated).shareMessage(), "Join: https://x.test/r/jo (https://x.test/r/jo)");
    EXPECT_EQ(read(link).shareMessage(), "https://x.test/r/jo");
    EXPECT_EQ(
        read({{"code", "AB"}, {"share", {{"message_template", "Join: {link}"}}}}).shareMessage(),
        "Join: {link}");
}

TEST(ReferralModels, UpdatedItemsReplaceEveryCopyAndKeepTheCounts)
{
    // Id 1 appears twice, so the update must find both copies.
    const auto overview =
        read({{"codes",
               {{"total", 3},
                {"remaining", 2},
                {"items", {item(1, "A", true), item(2, "B", true), item(1, "A", true)}}}}});
    // The lookup returns a copy, and this copy is changed to archived.
    ReferralCodeItem archived = *overview.codeItemById(1);
    archived.isActive = false;
    const auto next = overview.withUpdatedCodeItem(archived);
    ASSERT_TRUE(next.codes);
    // Both copies with id 1 are replaced, while total and remaining keep their read values rather
    // than being recounted.
    EXPECT_EQ(next.codes->archivedItems().size(), 2);
    EXPECT_EQ(next.codes->activeItems().size(), 1);
    EXPECT_EQ(next.codes->total, 3);
    EXPECT_EQ(next.codes->remaining, 2);
    EXPECT_EQ(next.codeItemById(9), std::nullopt);
    const auto plain = read({{"code", "A"}});
    // Without a codes summary the update leaves the overview equal to before, and lookups give
    // none.
    EXPECT_EQ(plain.withUpdatedCodeItem(archived), plain);
    EXPECT_EQ(plain.codeItemById(1), std::nullopt);
}

} // namespace
} // namespace velmo
