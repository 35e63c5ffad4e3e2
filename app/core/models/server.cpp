/*
 * Turns a Server into an ordered JSON row, a log text and two derived values. toJson writes the
 * fields in a fixed key order, with the ping under "ping_ms". The flag URL and the partner test
 * are not worked out here: they are handed to helpers from the utils layer, keyed by flagUrl and
 * countryCode, and by alias and source.
 */
#include "core/models/server.h"

#include "core/models/json_writing.h"
#include "core/utils/flag_image_url.h"
#include "core/utils/partner_catalog.h"

#include "platform/json.h"

namespace velmo {

namespace {

using nlohmann::ordered_json;

// Turns a missing text into the word null, so each log line keeps the same shape whatever is set.
QString printed(const std::optional<QString>& text)
{
    return text.value_or(QStringLiteral("null"));
}

} // namespace

ordered_json Server::toJson() const
{
    // ordered_json keeps insertion order, so the key order of the output is the order of the
    // assignments below.
    ordered_json row = ordered_json::object();
    row["id"] = id.toStdString();
    row["name"] = name.toStdString();
    row["country"] = country.toStdString();
    row["city"] = jsonOrNull(city);
    row["flag"] = jsonOrNull(flag);
    row["flag_url"] = jsonOrNull(flagUrl);
    row["alias"] = alias.toStdString();
    row["is_active"] = isActive;
    row["ping_ms"] = jsonOrNull(ping);
    row["hostname"] = jsonOrNull(hostname);
    row["ip_address"] = jsonOrNull(ipAddress);
    row["country_code"] = jsonOrNull(countryCode);
    row["port"] = jsonOrNull(port);
    row["protocol"] = jsonOrNull(protocol);
    row["load_percentage"] = jsonOrNull(loadPercentage);
    row["load_status"] = jsonOrNull(loadStatus);
    row["status_color"] = jsonOrNull(statusColor);
    row["max_connections"] = jsonOrNull(maxConnections);
    row["current_connections"] = jsonOrNull(currentConnections);
    row["features"] = jsonOrNull(features);
    // Unlike the other optional members, source and tier are left out of the row when unset
    // instead of going through jsonOrNull.
    if (source)
        row["source"] = source->toStdString();
    if (tier)
        row["tier"] = tier->toStdString();
    return row;
}

QString Server::toString() const
{
    // Only the first nine fields are printed; host, port, load, features, source and tier never
    // show in the log text.
    return QStringLiteral("Server(id: %1, name: %2, country: %3, city: %4, flag: %5, flagUrl: %6, "
                          "alias: %7, isActive: %8, ping: %9)")
        .arg(id, name, country, printed(city), printed(flag), printed(flagUrl), alias,
             isActive ? QStringLiteral("true") : QStringLiteral("false"),
             ping ? QString::number(*ping) : QStringLiteral("null"));
}

std::optional<QString> Server::effectiveFlagUrl() const
{
    return flagImageUrlOr(flagUrl, countryCode);
}

bool Server::isPartner() const
{
    return PartnerCatalog::isPartnerRow(alias, source);
}

} // namespace velmo
