/*
 * Converts the connected-server record between its stored JSON and the Server model. fromJson
 * reads each member leniently through textOf, and toJson writes camel-case keys only. fromServer
 * and toServer copy the shared fields, filling in the flag and the active mark, which the two
 * types hold differently.
 */
#include "core/models/vpn_persisted_connected_server.h"

#include "core/models/json_fields.h"
#include "core/models/model.h"
#include "core/models/server.h"

#include "platform/json.h"

namespace velmo {

namespace {

// Absent and null members both give none. Any other value is turned into text by
// JsonFields::textForm, so it is never rejected for its kind.
std::optional<QString> textOf(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = JsonFields::member(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    return JsonFields::textForm(*value);
}

std::optional<QString> textOf(const nlohmann::json& object, const char* key,
                              const char* fallbackKey)
{
    // The primary key wins whenever it holds a non-null value. The fallback key is read only when
    // the primary one is missing or null.
    if (auto text = textOf(object, key))
        return text;
    return textOf(object, fallbackKey);
}

} // namespace

VpnPersistedConnectedServer VpnPersistedConnectedServer::fromJson(const nlohmann::json& object)
{
    VpnPersistedConnectedServer server;
    // Required texts default to empty instead of failing, so a partly stored record still loads.
    // The snapshot reader then drops the record when its id is empty.
    server.id = textOf(object, "id").value_or(QString());
    server.name = textOf(object, "name").value_or(QString());
    server.country = textOf(object, "country").value_or(QString());
    server.city = textOf(object, "city");
    server.countryCode = textOf(object, "countryCode", "country_code");
    server.alias = textOf(object, "alias").value_or(QString());
    server.flag = textOf(object, "flag").value_or(QString());
    server.flagUrl = textOf(object, "flagUrl", "flag_url");
    return server;
}

nlohmann::ordered_json VpnPersistedConnectedServer::toJson() const
{
    nlohmann::ordered_json json;
    json["id"] = id.toStdString();
    json["name"] = name.toStdString();
    json["country"] = country.toStdString();
    json["city"] = jsonTextOrNull(city);
    json["countryCode"] = jsonTextOrNull(countryCode);
    json["alias"] = alias.toStdString();
    json["flag"] = flag.toStdString();
    json["flagUrl"] = jsonTextOrNull(flagUrl);
    return json;
}

VpnPersistedConnectedServer VpnPersistedConnectedServer::fromServer(const Server& server)
{
    VpnPersistedConnectedServer persisted;
    persisted.id = server.id;
    persisted.name = server.name;
    persisted.country = server.country;
    persisted.city = server.city;
    persisted.countryCode = server.countryCode;
    persisted.alias = server.alias;
    // The stored flag is a plain text, so a server without a flag is stored as empty. toServer
    // turns that empty text back into the globe.
    persisted.flag = server.flag.value_or(QString());
    persisted.flagUrl = server.flagUrl;
    return persisted;
}

Server VpnPersistedConnectedServer::toServer() const
{
    Server server;
    server.id = id;
    server.name = name;
    server.country = country;
    server.city = city;
    server.alias = alias;
    server.countryCode = countryCode;
    server.flagUrl = flagUrl;
    // An empty flag, whether stored empty or absent from the JSON, becomes the globe.
    server.flag = flag.isEmpty() ? QStringLiteral("🌍") : flag;
    // Set regardless of what was stored, since the record holds no active flag.
    server.isActive = true;
    return server;
}

} // namespace velmo
