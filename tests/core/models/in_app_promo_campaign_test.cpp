/*
 * Pins how InAppPromoCampaign::fromJson leniently reads campaign objects: id fallbacks, the
 * validity rule, trigger normalisation, text trimming and the choice of action link. The helpers
 * copy the valid baseline kValid and change one key, so each row differs from a valid campaign in
 * exactly one field. Malformed input never throws; bad values fall back to 0, to defaults or to an
 * invalid campaign.
 */
#include "core/models/in_app_promo_campaign.h"

#include <gtest/gtest.h>

#include "platform/json.h"

namespace velmo {
namespace {

using nlohmann::json;

// Valid baseline; the title and body are padded so that trimming can be checked.
const json kValid = {{"id", 7}, {"title", " Spring sale "}, {"body", " 20 % off "}};

// Takes the object by value and returns the changed copy, so kValid is never altered.
json with(json object, const char* key, json value)
{
    object[key] = std::move(value);
    return object;
}

json without(json object, const char* key)
{
    object.erase(key);
    return object;
}

// The id may be an integer or integer text. campaign_id is read only when id is missing or null;
// for example, a null id with campaign_id "15" gives 15. A fraction, non-numeric text or a boolean
// gives 0 rather than an error.
TEST(InAppPromoCampaignTest, ReadsIdsLeniently)
{
    const std::vector<std::pair<json, qint64>> cases{
        {kValid, 7},
        {with(kValid, "id", "12"), 12},
        {with(without(kValid, "id"), "campaign_id", 9), 9},
        {with(with(kValid, "id", nullptr), "campaign_id", "15"), 15},
        // "campaign_id" is only a fallback.
        {with(kValid, "campaign_id", 99), 7},
        {with(kValid, "id", 7.5), 0},
        {with(kValid, "id", "seven"), 0},
        {with(kValid, "id", true), 0},
        {without(kValid, "id"), 0},
    };
    for (const auto& [object, id] : cases)
        EXPECT_EQ(InAppPromoCampaign::fromJson(object).id, id) << object.dump();
}

// A campaign is valid only with an id above zero, a title that is not blank after trimming, and a
// body.
TEST(InAppPromoCampaignTest, ValidOnlyWithAPositiveIdATitleAndABody)
{
    const std::vector<std::pair<json, bool>> cases{
        {kValid, true},
        {with(kValid, "id", 0), false},
        {with(kValid, "id", -3), false},
        {with(kValid, "title", "   "), false},
        {with(kValid, "body", nullptr), false},
        {without(kValid, "body"), false},
        // A number is read in its text form.
        {with(kValid, "title", 2026), true},
    };
    for (const auto& [object, valid] : cases)
        EXPECT_EQ(InAppPromoCampaign::fromJson(object).isValid(), valid) << object.dump();
    // A top-level array reads as an invalid campaign instead of throwing.
    EXPECT_FALSE(InAppPromoCampaign::fromJson(json::array()).isValid());
}

// The trigger is trimmed and lower-cased, and only after_vpn_connect survives. Any other text or
// any non-text value becomes "immediate".
TEST(InAppPromoCampaignTest, TriggerIsAfterConnectOnlyWhenItSaysSo)
{
    const std::vector<std::pair<json, QString>> cases{
        {with(kValid, "in_app_trigger", "AFTER_VPN_CONNECT "), "after_vpn_connect"},
        {with(kValid, "in_app_trigger", "after_vpn_connect"), "after_vpn_connect"},
        {with(kValid, "in_app_trigger", "after connect"), "immediate"},
        {with(kValid, "in_app_trigger", 1), "immediate"},
        {kValid, "immediate"},
    };
    for (const auto& [object, trigger] : cases)
        EXPECT_EQ(InAppPromoCampaign::fromJson(object).inAppTrigger, trigger) << object.dump();
}

// All texts are trimmed. ctaLabelFromService is true because the label is not blank, and
// campaignId() gives the id as text. The deep link is preferred over cta_url as the action link.
TEST(InAppPromoCampaignTest, TextsTrimmedAndTheLinkPrefersTheDeepLink)
{
    json object = kValid;
    object["cta_label"] = "  Claim  ";
    object["cta_url"] = " https://velmo.example.test/offer ";
    object["deep_link"] = " support_tickets ";
    const InAppPromoCampaign campaign = InAppPromoCampaign::fromJson(object);
    EXPECT_EQ(campaign.title, "Spring sale");
    EXPECT_EQ(campaign.body, "20 % off");
    EXPECT_EQ(campaign.ctaLabel, "Claim");
    EXPECT_TRUE(campaign.ctaLabelFromService);
    EXPECT_EQ(campaign.campaignId(), "7");
    EXPECT_EQ(campaign.actionLink(), "support_tickets");

    // A blank deep link is dropped, so the action link falls back to the trimmed cta_url. A blank
    // label is replaced by "Learn more" and no longer counts as coming from the service.
    object["deep_link"] = "   ";
    object["cta_label"] = " ";
    const InAppPromoCampaign page = InAppPromoCampaign::fromJson(object);
    EXPECT_EQ(page.deepLink, std::nullopt);
    EXPECT_EQ(page.actionLink(), "https://velmo.example.test/offer");
    EXPECT_EQ(page.ctaLabel, "Learn more");
    EXPECT_FALSE(page.ctaLabelFromService);

    // With neither a deep link nor a cta_url, there is no action link.
    EXPECT_EQ(InAppPromoCampaign::fromJson(kValid).actionLink(), std::nullopt);
}

} // namespace
} // namespace velmo
