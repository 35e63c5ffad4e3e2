/*
 * Checks the referral programme widgets: how a benefit label is split around its per-cent figure,
 * when the programme hero is shown and how many benefit cards it builds, and how the payout banner
 * turns a payout into a progress fraction, a headline, an amount and a button label. The label
 * cases run once. The hero and banner tests run once per language given to the parameterised
 * fixture and compare against that language's localized strings, apart from a pair of English-only
 * headline checks.
 */
#include "ui/screens/referrals/referrals_program_widgets.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/settings_buttons.h"

#include "core/providers/localization_host.h"
#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmo {
namespace {

using settings_kit::KitText;

// Only the first per-cent figure is pulled out, spaces before the sign are dropped and the
// remaining words are rejoined with single spaces, while a comma decimal stays as written. When no
// words remain the secondary part is empty. A label with no figure becomes the whole primary part,
// the empty label included.
TEST(ReferralLabel, SplitsThePerCentFigureFromTheWordsAroundIt)
{
    struct Case {
        QString label;
        ParsedReferralLabel parsed;
    };
    const std::vector<Case> cases{
        {"Save 20 % on every plan", {"20%", "Save on every plan"}},
        {"12.5% recurring", {"12.5%", "recurring"}},
        {"Up to 7,5  % off, then 10%", {"7,5%", "Up to off, then 10%"}},
        {"  30%  ", {"30%", std::nullopt}},
        {"One free month", {"One free month", std::nullopt}},
        {"", {"", std::nullopt}},
    };
    // The label is streamed on failure so a mismatch names its case.
    for (const auto& c : cases)
        EXPECT_EQ(parseReferralLabel(c.label), c.parsed) << c.label.toStdString();
}

// The hero and the banner in English and Arabic.
class ReferralsProgramWidgetsTest : public ::testing::TestWithParam<const char*> {
protected:
    const AppLocalizations& l10n() const { return host.l10n(); }

    // Built from the test parameter, so each instantiated language supplies its own strings for
    // the expectations.
    LocalizationHost host{QString::fromLatin1(GetParam())};
};

// Each case pins whether the hero should show and how many cards it builds. A cookie window alone
// shows it with no cards. A zero discount, or a discount label with no percentage, adds no card. A
// commission label adds one card even when the discount has only a label.
TEST_P(ReferralsProgramWidgetsTest, TheHeroShowsTheBenefitsItHas)
{
    ReferralProgram cookieOnly;
    cookieOnly.cookieDays = 30;
    ReferralProgram zeroDiscount;
    zeroDiscount.discountPercent = 0;
    zeroDiscount.discountLabel = QStringLiteral("Save 0%");
    ReferralProgram labelOnly;
    labelOnly.discountLabel = QStringLiteral("Save 20 %");
    ReferralProgram both;
    both.discountPercent = 20;
    both.discountLabel = QStringLiteral("Save 20 % on every plan");
    both.commissionLabel = QStringLiteral("One month free");
    ReferralProgram reward;
    reward.commissionLabel = QStringLiteral("12.5% recurring");
    reward.discountLabel = QStringLiteral("Save 20 %");

    struct Case {
        const char* name;
        ReferralProgram program;
        bool shown;
        int cards;
    };
    for (const Case& c :
         {Case{"cookieOnly", cookieOnly, true, 0}, Case{"zeroDiscount", zeroDiscount, false, 0},
          Case{"labelOnly", labelOnly, false, 0}, Case{"both", both, true, 2},
          Case{"reward", reward, true, 1}}) {
        EXPECT_EQ(ReferralsProgramHero::shouldShow(c.program), c.shown) << c.name;
        ReferralsProgramHero hero(c.program, l10n());
        const auto cards = hero.findChildren<ReferralBenefitCard*>("referralBenefitCard");
        EXPECT_EQ(cards.size(), c.cards) << c.name;
        // The picture is built in every case, while the cookie-days text exists exactly when the
        // programme has a cookie window.
        EXPECT_NE(hero.findChild<QWidget*>("referralsHeroPicture"), nullptr) << c.name;
        EXPECT_EQ(hero.findChild<QWidget*>("referralsCookieDays") != nullptr,
                  c.program.cookieDays.has_value())
            << c.name;
    }

    // With two cards the first is not large, and a label without a per-cent figure keeps its whole
    // text as the primary part.
    ReferralsProgramHero twoCards(both, l10n());
    const auto cards = twoCards.findChildren<ReferralBenefitCard*>("referralBenefitCard");
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards.at(0)->parsed().primary, "20%");
    EXPECT_FALSE(cards.at(0)->large());
    EXPECT_EQ(cards.at(1)->parsed().primary, "One month free") << "no per-cent: the whole label";

    // A lone card is drawn large and carries the split commission label.
    ReferralsProgramHero single(reward, l10n());
    const auto alone = single.findChildren<ReferralBenefitCard*>("referralBenefitCard");
    ASSERT_EQ(alone.size(), 1);
    EXPECT_TRUE(alone.at(0)->large());
    EXPECT_EQ(alone.at(0)->parsed(), (ParsedReferralLabel{"12.5%", "recurring"}));

    // The cookie text is the localized day-count string for 30.
    ReferralsProgramHero window(cookieOnly, l10n());
    EXPECT_EQ(window.findChild<KitText*>("referralsCookieDays")->text(),
              l10n().referralsCookieDays(30));
}

TEST_P(ReferralsProgramWidgetsTest, TheBannerFollowsProgressAndEligibility)
{
    struct Case {
        const char* name;
        ReferralPayout payout;
        double progress;
        QString headline;
        std::optional<QString> amount;
        QString button;
    };
    // Builds a payout whose texts follow its minor amounts unless an available text is given; the
    // expectations show referralMinorUnitsText writing two decimals of the major unit, so 9000
    // gives 90.00 USD.
    const auto payout = [](bool eligible, std::optional<qint64> percent,
                           std::optional<qint64> available, std::optional<qint64> threshold,
                           std::optional<QString> availableText = std::nullopt) {
        ReferralPayout p;
        p.eligible = eligible;
        p.progressPercent = percent;
        p.availableMinor = available;
        p.thresholdMinor = threshold;
        p.availableText =
            availableText ? availableText
                          : (available ? std::optional(referralMinorUnitsText(*available, "USD"))
                                       : std::nullopt);
        p.thresholdText =
            threshold ? std::optional(referralMinorUnitsText(*threshold, "USD")) : std::nullopt;
        return p;
    };
    const std::vector<Case> cases{
        {"percentOver", payout(true, 140, 9000, 5000), 1.0,
         l10n().referralsPayoutEligible("50.00 USD"), "90.00 USD",
         l10n().referralsPayoutCtaReady()},
        {"percentNegative", payout(false, -5, 1000, 5000), 0.0,
         l10n().referralsPayoutMoreToMinimum("40.00 USD"), "10.00 USD",
         l10n().referralsPayoutCtaView()},
        {"half", payout(false, std::nullopt, 2500, 5000), 0.5,
         l10n().referralsPayoutMoreToMinimum("25.00 USD"), "25.00 USD",
         l10n().referralsPayoutCtaView()},
        {"atThresholdNotEligible", payout(false, std::nullopt, 5000, 5000), 1.0,
         l10n().referralsPayoutProgress("50.00 USD", "50.00 USD"), "50.00 USD",
         l10n().referralsPayoutCtaView()},
        {"nothingKnown", payout(false, std::nullopt, std::nullopt, 5000), 0.0,
         l10n().referralsPayoutProgress("", "50.00 USD"), std::nullopt,
         l10n().referralsPayoutCtaView()},
        {"zeroThreshold", payout(false, std::nullopt, 100, 0), 0.0,
         l10n().referralsPayoutProgress("1.00 USD", "0.00 USD"), "1.00 USD",
         l10n().referralsPayoutCtaView()},
        // What is missing does not fit the type: no figure rather than a wrapped one.
        {"lowestAvailable",
         payout(false, std::nullopt, std::numeric_limits<qint64>::min(), 5000, "-1 USD"), 0.0,
         l10n().referralsPayoutProgress("-1 USD", "50.00 USD"), "-1 USD",
         l10n().referralsPayoutCtaView()},
    };
    for (const auto& c : cases) {
        int pressed = 0;
        // Each banner gets its own counter, so the click check sees exactly one call from this
        // banner's button.
        ReferralsPayoutBanner banner(
            c.payout, "USD", [&pressed] { ++pressed; }, l10n());
        EXPECT_DOUBLE_EQ(banner.shownProgress(), c.progress) << c.name;
        EXPECT_EQ(banner.findChild<QWidget*>("referralsPayoutProgress") != nullptr, c.progress > 0)
            << c.name;
        EXPECT_EQ(banner.headlineText(), c.headline) << c.name;
        EXPECT_EQ(banner.amountText(), c.amount) << c.name;
        EXPECT_EQ(banner.button()->config().label, c.button) << c.name;
        banner.button()->click();
        EXPECT_EQ(pressed, 1) << c.name;
    }
    // The English wording is checked literally only for English; other languages rely on the
    // localized expectations above.
    if (QString::fromLatin1(GetParam()) == QLatin1String("en")) {
        EXPECT_EQ(
            ReferralsPayoutBanner::headline(payout(false, std::nullopt, 4000, 5000), "USD", l10n()),
            "10.00 USD more to minimum payout");
        EXPECT_EQ(
            ReferralsPayoutBanner::headline(payout(true, std::nullopt, 6000, 5000), "USD", l10n()),
            QString::fromUtf8("Ready for payout — minimum 50.00 USD"));
    }
}

// Runs the hero and banner tests once in English and once in Arabic.
INSTANTIATE_TEST_SUITE_P(Languages, ReferralsProgramWidgetsTest, ::testing::Values("en", "ar"));

} // namespace
} // namespace velmo
