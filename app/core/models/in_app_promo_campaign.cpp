/*
 * Reads a promo campaign through JsonFields' lenient readers, so a malformed member falls back to
 * its default instead of throwing. It then answers whether the campaign can be shown and which
 * link its button follows.
 */
#include "core/models/in_app_promo_campaign.h"

#include "core/models/json_fields.h"

#include "platform/json.h"

namespace velmo {

namespace {

QString trimmedText(const nlohmann::json& object, const char* key)
{
    // Numbers and other kinds are taken in their JSON text form and trimmed, and blank text
    // becomes empty.
    return JsonFields::optionalText(object, key).value_or(QString());
}

// "id", else "campaign_id" when "id" is absent or null; 0 for anything that is no integer.
qint64 campaignIdOf(const nlohmann::json& object)
{
    const nlohmann::json* id = JsonFields::member(object, "id");
    // A null "id" falls back to "campaign_id". For example, {"id":null,"campaign_id":"7"} gives 7.
    const char* key = id && !id->is_null() ? "id" : "campaign_id";
    return JsonFields::looseInteger(object, key).value_or(0);
}

} // namespace

InAppPromoCampaign InAppPromoCampaign::fromJson(const nlohmann::json& object)
{
    InAppPromoCampaign campaign;
    // Checked first because the JsonFields readers throw on a non-object container. A non-object
    // gives the default campaign, which isValid rejects.
    if (!object.is_object())
        return campaign;
    campaign.id = campaignIdOf(object);
    campaign.title = trimmedText(object, "title");
    campaign.body = trimmedText(object, "body");
    if (const auto label = JsonFields::optionalText(object, "cta_label")) {
        campaign.ctaLabel = *label;
        campaign.ctaLabelFromService = true;
    }
    campaign.ctaUrl = JsonFields::optionalText(object, "cta_url");
    campaign.deepLink = JsonFields::optionalText(object, "deep_link");
    // Any trigger text other than after_vpn_connect, in any letter case, keeps immediate.
    if (trimmedText(object, "in_app_trigger").toLower() == InAppPromoTrigger::afterVpnConnect)
        campaign.inAppTrigger = InAppPromoTrigger::afterVpnConnect;
    return campaign;
}

bool InAppPromoCampaign::isValid() const
{
    // A campaign with id 0, as a missing or unreadable id gives, is never valid.
    return id > 0 && !title.trimmed().isEmpty() && !body.trimmed().isEmpty();
}

std::optional<QString> InAppPromoCampaign::actionLink() const
{
    // An empty link counts as absent, so an empty deep link passes over to the web page.
    if (deepLink && !deepLink->isEmpty())
        return deepLink;
    if (ctaUrl && !ctaUrl->isEmpty())
        return ctaUrl;
    return std::nullopt;
}

} // namespace velmo
