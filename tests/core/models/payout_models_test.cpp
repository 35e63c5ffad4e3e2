/*
 * Pins how payout overviews are read: balances and requests in integer minor units bounded by
 * kMaxMinorAmount, eligibility and texts derived when they are missing, and range checks that
 * throw FormatError. It also covers withPrependedRequest, which returns a new overview with a
 * request added in front, and the helpers that convert, subtract and format amounts. Amounts are
 * read leniently, but out-of-range amounts and flags or currency of the wrong kind fail the read.
 */
#include "core/exceptions/platform_errors.h"
#include "core/models/payout_models.h"

#include "platform/json.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmo {
namespace {

using nlohmann::json;

TEST(PayoutModels, AnOverviewWithoutABalanceHasTheDefaultOne)
{
    // A non-array "requests" gives an empty list without throwing. The missing balance takes its
    // defaults: a threshold of 5000, not eligible and no text, with the currency set to USD.
    const auto overview = PayoutsOverview::fromJson({{"requests", "none"}});
    EXPECT_EQ(overview.balance, PayoutBalance{});
    EXPECT_EQ(overview.balance.thresholdMinor, 5000);
    EXPECT_FALSE(overview.balance.eligible);
    EXPECT_EQ(overview.balance.availableText, std::nullopt);
    EXPECT_TRUE(overview.requests.isEmpty());
    EXPECT_EQ(overview.currency, "USD");
}

TEST(PayoutModels, BalancesReadAmountsLenientlyAndComputeWhatIsMissing)
{
    struct Case {
        const char* name;
        json balance;
        qint64 available;
        bool eligible;
    };
    // An explicit eligible flag wins. Otherwise eligibility is computed as available >= threshold,
    // so 4999 is false and 5000 is true. Text "1250" is read, 12.9 is cut to 12, and the text
    // "12.5" or a boolean gives 0.
    const std::vector<Case> cases{
        {"serviceFlagWins", {{"available_minor", 9000}, {"eligible", false}}, 9000, false},
        {"belowDefaultMinimum", {{"available_minor", 4999}}, 4999, false},
        {"atDefaultMinimum", {{"available_minor", 5000}}, 5000, true},
        {"text", {{"available_minor", "1250"}}, 1250, false},
        {"fraction", {{"available_minor", 12.9}}, 12, false},
        {"fractionText", {{"available_minor", "12.5"}}, 0, false},
        {"flag", {{"available_minor", true}}, 0, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const auto overview = PayoutsOverview::fromJson({{"balance", row.balance}});
        EXPECT_EQ(overview.balance.availableMinor, row.available);
        EXPECT_EQ(overview.balance.eligible, row.eligible);
    }
    // Missing texts are built from the minor amount and the currency: 1250 in EUR gives "12.50
    // EUR", and the default threshold of 5000 gives "50.00 EUR".
    const auto euro =
        PayoutsOverview::fromJson({{"currency", "EUR"}, {"balance", {{"available_minor", 1250}}}});
    EXPECT_EQ(euro.balance.availableText, "12.50 EUR");
    EXPECT_EQ(euro.balance.thresholdText, "50.00 EUR");
    // Given texts are trimmed. A blank threshold text is replaced by the computed one, in the
    // default currency.
    const auto given = PayoutsOverview::fromJson(
        {{"balance", {{"formatted", {{"available", " $12.50 "}, {"threshold", " "}}}}}});
    EXPECT_EQ(given.balance.availableText, "$12.50");
    EXPECT_EQ(given.balance.thresholdText, "50.00 USD");
    // A blank or null currency falls back to USD.
    for (const json& blank : {json(""), json("   "), json(nullptr)})
        EXPECT_EQ(PayoutsOverview::fromJson({{"currency", blank}}).currency, "USD");
}

TEST(PayoutModels, StatusesMatchTheirLowerCasedName)
{
    // Statuses are lower-cased but not trimmed, so " paid" is unknown, as is any name with no
    // matching status.
    const std::vector<std::pair<std::optional<QString>, PayoutRequestStatus>> cases{
        {"PAID", PayoutRequestStatus::paid},         {"Pending", PayoutRequestStatus::pending},
        {" paid", PayoutRequestStatus::unknown},     {"cancelled", PayoutRequestStatus::unknown},
        {"", PayoutRequestStatus::unknown},          {std::nullopt, PayoutRequestStatus::unknown},
        {"rejected", PayoutRequestStatus::rejected},
    };
    for (const auto& [text, status] : cases)
        EXPECT_EQ(parsePayoutRequestStatus(text), status) << text.value_or("none").toStdString();
    // The id is read from the text "7", blank notes become nullopt, and created_at is read as UTC.
    const auto request = PayoutRequest::fromJson({{"id", "7"},
                                                  {"status", "processing"},
                                                  {"notes", "  "},
                                                  {"created_at", "2026-03-14T09:30:00Z"}});
    EXPECT_EQ(request.id, 7);
    EXPECT_EQ(request.status, PayoutRequestStatus::processing);
    EXPECT_EQ(request.notes, std::nullopt);
    EXPECT_EQ(request.createdAt, QDateTime(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC));
}

TEST(PayoutModels, FlagsAndCurrencyOfAnotherKindFailTheRead)
{
    // Unlike amounts, which fall back to 0, flags and currency of the wrong kind throw.
    for (const json& overview :
         {json{{"currency", 5}}, json{{"stripe_connect_ready", "yes"}},
          json{{"automatic_payouts_enabled", 1}}, json{{"balance", {{"eligible", "true"}}}}}) {
        SCOPED_TRACE(overview.dump());
        EXPECT_THROW(PayoutsOverview::fromJson(overview), FormatError);
    }
}

TEST(PayoutModels, AmountsOutsideTheirRangeFailTheRead)
{
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    // A negative amount, in any form, throws, including the text "-250" and the lowest qint64. So
    // does anything above kMaxMinorAmount, whether as the uint64 maximum or as the float 1e17.
    for (const json& overview :
         {json{{"balance", {{"available_minor", lowest}}}},
          json{{"balance", {{"available_minor", -1}}}},
          json{{"balance", {{"available_minor", "-250"}}}},
          json{{"balance", {{"available_minor", kMaxMinorAmount + 1}}}},
          json{{"balance", {{"available_minor", std::numeric_limits<std::uint64_t>::max()}}}},
          json{{"balance", {{"available_minor", 1e17}}}},
          json{{"balance", {{"threshold_minor", -5000}}}},
          json{{"requests", json::array({{{"id", 1}, {"amount_minor", -1}}})}}}) {
        SCOPED_TRACE(overview.dump());
        EXPECT_THROW(PayoutsOverview::fromJson(overview), FormatError);
    }
    // Both bounds are inclusive: kMaxMinorAmount and a zero threshold are accepted.
    const auto edges = PayoutsOverview::fromJson(
        {{"balance", {{"available_minor", kMaxMinorAmount}, {"threshold_minor", 0}}},
         {"requests", json::array({{{"amount_minor", kMaxMinorAmount}}})}});
    EXPECT_EQ(edges.balance.availableMinor, kMaxMinorAmount);
    EXPECT_EQ(edges.balance.thresholdMinor, 0);
    EXPECT_EQ(edges.requests.at(0).amountMinor, kMaxMinorAmount);

    // minorAmountDifference returns a - b, or nullopt when the result would overflow qint64.
    // Subtracting the lowest value from 5000 overflows, while -1 minus the lowest value is exactly
    // the maximum.
    EXPECT_EQ(minorAmountDifference(5000, 1250), 3750);
    EXPECT_EQ(minorAmountDifference(5000, lowest), std::nullopt);
    EXPECT_EQ(minorAmountDifference(lowest, 1), std::nullopt);
    EXPECT_EQ(minorAmountDifference(-1, lowest), std::numeric_limits<qint64>::max());
}

TEST(PayoutModels, APrependedRequestLeavesTheBalance)
{
    PayoutsOverview overview = PayoutsOverview::fromJson(
        {{"balance", {{"available_minor", 8000}, {"threshold_minor", 5000}}},
         {"requests", json::array({{{"id", 1}, {"status", "paid"}}})},
         {"stripe_connect_ready", true}});
    PayoutRequest request;
    request.id = 2;
    request.amountMinor = 3000;
    request.status = PayoutRequestStatus::pending;

    // The original overview is left unchanged. The copy's available amount drops by the request,
    // 8000 - 3000 = 5000, so eligibility is recomputed as true at the 5000 threshold. The
    // available text is not recomputed.
    const auto after = overview.withPrependedRequest(request);
    EXPECT_EQ(after.balance.availableMinor, 5000);
    EXPECT_TRUE(after.balance.eligible);
    ASSERT_EQ(after.requests.size(), 2);
    EXPECT_EQ(after.requests.at(0).id, 2);
    EXPECT_TRUE(after.hasPendingRequest());
    EXPECT_FALSE(overview.hasPendingRequest());
    EXPECT_TRUE(after.stripeConnectReady);
    EXPECT_EQ(after.balance.availableText, overview.balance.availableText);

    // A request above the balance clamps the available amount to 0, which makes the overview not
    // eligible.
    request.amountMinor = 9000;
    const auto emptied = overview.withPrependedRequest(request);
    EXPECT_EQ(emptied.balance.availableMinor, 0);
    EXPECT_FALSE(emptied.balance.eligible);
}

TEST(PayoutModels, MoneyMovesBetweenMajorAndMinorUnits)
{
    // Amounts round to the nearest minor unit, away from zero at the half. 1.005 gives 100 because
    // its double value lies just below the half. Formatting always shows two decimals, keeps the
    // sign and appends the currency code.
    EXPECT_EQ(payoutMajorToMinor(12.5), 1250);
    EXPECT_EQ(payoutMajorToMinor(0.005), 1);
    EXPECT_EQ(payoutMajorToMinor(1.005), 100);
    EXPECT_EQ(payoutMajorToMinor(-0.005), -1);
    EXPECT_EQ(formatPayoutFromMinor(5000, "USD"), "50.00 USD");
    EXPECT_EQ(formatPayoutFromMinor(7, "EUR"), "0.07 EUR");
    EXPECT_EQ(formatPayoutFromMinor(-1250, "USD"), "-12.50 USD");
}

} // namespace
} // namespace velmo
