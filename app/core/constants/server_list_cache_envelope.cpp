/*
 * Converts a cached server list to and from JSON. toJsonMap writes the servers, a local timestamp,
 * the count, the optional revision and etag, the scope and the current API base. fromJsonMap
 * requires a non-empty servers array and reads each server, and withServers fills the other
 * fields, where missing or null members are allowed. matchesCurrentApi compares the recorded base
 * with the current one.
 */
#include "core/constants/server_list_cache_envelope.h"

#include "core/http/service_endpoints.h"
#include "core/models/json_fields.h"

#include "platform/json.h"

namespace velmo {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Missing and null members both give none; any other value goes through JsonFields::textForm.
std::optional<QString> textForm(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return JsonFields::textForm(*it);
}

// Local time with milliseconds and no offset, which parseTimestamp reads back as local time.
QString localTimestamp(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Unparseable text gives none rather than an invalid time.
std::optional<QDateTime> parseTimestamp(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time.toLocalTime();
}

} // namespace

QString toString(ServerListAuthScope scope)
{
    return scope == ServerListAuthScope::bearer ? QStringLiteral("ServerListAuthScope.bearer")
                                                : QStringLiteral("ServerListAuthScope.anonymous");
}

ordered_json ServerListCacheEnvelope::toJsonMap(const Clock& clock) const
{
    ordered_json rows = ordered_json::array();
    for (const auto& server : servers)
        rows.push_back(server.toJson());
    ordered_json map = ordered_json::object();
    map["servers"] = std::move(rows);
    map["timestamp"] = localTimestamp(timestamp.value_or(clock.now())).toStdString();
    map["count"] = servers.size();
    // Empty revision and etag are left out just like missing ones.
    if (serversRevision && !serversRevision->isEmpty())
        map["serversRevision"] = serversRevision->toStdString();
    if (etag && !etag->isEmpty())
        map["etag"] = etag->toStdString();
    map["authScope"] = authScope == ServerListAuthScope::bearer ? "bearer" : "anonymous";
    map["apiBaseUrl"] = ServiceEndpoints::apiBase().toStdString();
    return map;
}

std::optional<ServerListCacheEnvelope> ServerListCacheEnvelope::fromJsonMap(const json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto rows = value.find("servers");
    if (rows == value.end() || !rows->is_array() || rows->empty())
        return std::nullopt;

    QList<VpnServer> servers;
    servers.reserve(qsizetype(rows->size()));
    for (const auto& row : *rows)
        servers.append(VpnServer::fromJson(row));
    return withServers(value, std::move(servers));
}

ServerListCacheEnvelope ServerListCacheEnvelope::withServers(const json& value,
                                                             QList<VpnServer> servers)
{
    ServerListCacheEnvelope envelope;
    envelope.servers = std::move(servers);
    envelope.timestamp = parseTimestamp(textForm(value, "timestamp"));
    envelope.serversRevision = textForm(value, "serversRevision");
    envelope.etag = textForm(value, "etag");
    const auto scope = value.find("authScope");
    // Anything but the exact string "bearer", or no member at all, reads as anonymous.
    envelope.authScope = scope != value.end() && *scope == "bearer"
                             ? ServerListAuthScope::bearer
                             : ServerListAuthScope::anonymous;
    // Older caches spelt the base in snake case.
    envelope.apiBaseUrl = textForm(value, "apiBaseUrl");
    if (!envelope.apiBaseUrl)
        envelope.apiBaseUrl = textForm(value, "api_base_url");
    return envelope;
}

bool ServerListCacheEnvelope::matchesCurrentApi() const
{
    // Trailing slashes are stripped from the recorded base only; an empty or missing base never
    // matches.
    const QString recorded =
        ServiceEndpoints::withoutTrailingSlashes(apiBaseUrl.value_or(QString()));
    return !recorded.isEmpty() && recorded == ServiceEndpoints::apiBase();
}

} // namespace velmo
