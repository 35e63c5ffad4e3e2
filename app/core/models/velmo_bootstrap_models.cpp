/*
 * Reads the service's bootstrap document into its configuration and an optional update block, and
 * tolerates gaps. Every local helper treats an absent or null member as missing, so the defaults
 * declared in the structs stand. fromData is the entry point: it requires an object, hands
 * "config" (or nothing) to VelmoBootstrapConfig::fromJson, and parses "update" only when that
 * member is an object. Text fields accept any JSON kind through their text form, while flags
 * accept only a real boolean true.
 */
#include "core/models/velmo_bootstrap_models.h"

#include "core/models/json_fields.h"

#include "platform/json.h"

namespace velmo {

namespace {

// Null counts as absent here, so every helper below treats "key": null like a missing key.
const nlohmann::json* presentMember(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Any present value in its text form: numbers and flags become their JSON text.
std::optional<QString> textOf(const nlohmann::json& object, const char* key)
{
    const auto* value = presentMember(object, key);
    return value ? std::optional(JsonFields::textForm(*value)) : std::nullopt;
}

// Only the JSON value true counts; the text "true" does not.
bool isTrue(const nlohmann::json& object, const char* key)
{
    const auto* value = presentMember(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

const nlohmann::json* objectMember(const nlohmann::json& object, const char* key)
{
    // A present member of another kind, such as an array or text, is treated as absent.
    const auto* value = presentMember(object, key);
    return value && value->is_object() ? value : nullptr;
}

} // namespace

VelmoAttribution VelmoAttribution::fromJson(const nlohmann::json* json)
{
    VelmoAttribution attribution;
    // Returning early keeps the struct's defaults: provider "Community exits", no url and an empty
    // notice.
    if (!json || !json->is_object())
        return attribution;
    // provider keeps its default unless the key is present. A missing notice becomes empty text,
    // not the text of withDefaultNotice.
    if (auto provider = textOf(*json, "provider"))
        attribution.provider = *provider;
    attribution.url = textOf(*json, "url");
    attribution.notice = textOf(*json, "notice").value_or(QString());
    return attribution;
}

VelmoAttribution VelmoAttribution::withDefaultNotice()
{
    VelmoAttribution attribution;
    attribution.notice = QStringLiteral(
        "Connections use curated shared community exits. Best-effort privacy for everyday "
        "browsing; availability can vary.");
    return attribution;
}

VelmoBootstrapConfig VelmoBootstrapConfig::fromJson(const nlohmann::json* json)
{
    VelmoBootstrapConfig config;
    if (!json || !json->is_object())
        return config;
    // Only a JSON true turns maintenance on. The text "true" or the number 1 leaves it off.
    config.maintenance = isTrue(*json, "maintenance");
    config.announcement = textOf(*json, "announcement");
    // catalogSource keeps "vpngate" unless the key is present with a non-null value.
    if (auto source = textOf(*json, "catalog_source"))
        config.catalogSource = *source;
    // An absent or non-object attribution gets the default notice. An attribution object that
    // lacks a notice gets an empty one instead.
    const auto* attribution = objectMember(*json, "attribution");
    config.attribution = attribution ? VelmoAttribution::fromJson(attribution)
                                     : VelmoAttribution::withDefaultNotice();
    // A present features array replaces the default list as a whole. Any other kind keeps the
    // three defaults.
    if (const auto* features = presentMember(*json, "features"); features && features->is_array())
        config.features = JsonFields::textList(features);
    return config;
}

VelmoUpdateInfo VelmoUpdateInfo::fromJson(const nlohmann::json& json)
{
    // Unlike the config, the update block must be an object. fromData only calls this with one.
    JsonFields::requireObject(json, "the update block");
    VelmoUpdateInfo update;
    update.platform = textOf(json, "platform");
    update.currentVersion = textOf(json, "current_version");
    update.latestVersion = textOf(json, "latest_version");
    update.minVersion = textOf(json, "min_version");
    update.updateAvailable = isTrue(json, "update_available");
    update.isMandatory = isTrue(json, "is_mandatory");
    update.storeUrl = textOf(json, "store_url");
    update.message = textOf(json, "message");
    return update;
}

VelmoBootstrapResult VelmoBootstrapResult::fromData(const nlohmann::json& data)
{
    JsonFields::requireObject(data, "the bootstrap document");
    VelmoBootstrapResult result;
    result.config = VelmoBootstrapConfig::fromJson(objectMember(data, "config"));
    // A missing or non-object update block leaves result.update none, while config always gets a
    // value.
    if (const auto* update = objectMember(data, "update"))
        result.update = VelmoUpdateInfo::fromJson(*update);
    return result;
}

} // namespace velmo
