/*
 * Builds catalog rows that vary in shape the way the service's rows do. Server rows mix key names,
 * value types and nesting by index, and draw their places from a fixed table. The rows are
 * followed by display-only catalog and preview rows. `serverCatalogBody` wraps any row list in the
 * success envelope, with optional revisions. `catalogRow` makes one small row that a test can
 * extend.
 */
#include "support/server_catalog.h"

#include <array>
#include <cctype>
#include <string>

namespace velmo::test {

namespace {

using nlohmann::json;

// One place a server can stand in, with its country code, country name and city.
struct Location {
    const char* code;
    const char* name;
    const char* city;
};

// The first twelve are the catalog's usual places; a worldwide catalog uses them all.
constexpr std::size_t kUsualLocations = 12;
// Several countries appear more than once with different cities.
constexpr std::array<Location, 48> kLocations{{
    {"DE", "Germany", "Frankfurt"},
    {"US", "United States", "New York"},
    {"NL", "Netherlands", "Amsterdam"},
    {"FR", "France", "Paris"},
    {"GB", "United Kingdom", "London"},
    {"SG", "Singapore", "Singapore"},
    {"JP", "Japan", "Tokyo"},
    {"FI", "Finland", "Helsinki"},
    {"CA", "Canada", "Toronto"},
    {"SE", "Sweden", "Stockholm"},
    {"AU", "Australia", "Sydney"},
    {"BR", "Brazil", "Sao Paulo"},
    {"US", "United States", "Los Angeles"},
    {"DE", "Germany", "Berlin"},
    {"CH", "Switzerland", "Zurich"},
    {"AT", "Austria", "Vienna"},
    {"ES", "Spain", "Madrid"},
    {"IT", "Italy", "Milan"},
    {"PL", "Poland", "Warsaw"},
    {"CZ", "Czechia", "Prague"},
    {"NO", "Norway", "Oslo"},
    {"DK", "Denmark", "Copenhagen"},
    {"IE", "Ireland", "Dublin"},
    {"BE", "Belgium", "Brussels"},
    {"PT", "Portugal", "Lisbon"},
    {"RO", "Romania", "Bucharest"},
    {"US", "United States", "Chicago"},
    {"US", "United States", "Miami"},
    {"CA", "Canada", "Vancouver"},
    {"MX", "Mexico", "Mexico City"},
    {"AR", "Argentina", "Buenos Aires"},
    {"CL", "Chile", "Santiago"},
    {"ZA", "South Africa", "Johannesburg"},
    {"AE", "United Arab Emirates", "Dubai"},
    {"IN", "India", "Mumbai"},
    {"HK", "Hong Kong", "Hong Kong"},
    {"KR", "South Korea", "Seoul"},
    {"TW", "Taiwan", "Taipei"},
    {"AU", "Australia", "Melbourne"},
    {"NZ", "New Zealand", "Auckland"},
    {"GB", "United Kingdom", "Manchester"},
    {"FR", "France", "Marseille"},
    {"JP", "Japan", "Osaka"},
    {"TR", "Turkey", "Istanbul"},
    {"IL", "Israel", "Tel Aviv"},
    {"GR", "Greece", "Athens"},
    {"HU", "Hungary", "Budapest"},
    {"UA", "Ukraine", "Kyiv"},
}};

// Lowers ASCII letters. The cast to unsigned char keeps bytes above 127 valid for `std::tolower`.
std::string lower(std::string text)
{
    for (auto& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

json serverRow(int index, bool partner, bool worldwide)
{
    // Worldwide, a stride prime to the table's size spreads neighbouring rows over the places,
    // and the slug names the row, as two cities can share a country.
    const std::size_t places = worldwide ? kLocations.size() : kUsualLocations;
    // 7 shares no factor with 48, so the stride visits every place once in 48 rows. Index 1 lands
    // on Helsinki, and index 2 on Zurich.
    const Location& location = kLocations[std::size_t(index) * (worldwide ? 7 : 1) % places];
    // In the usual places, index 13 is the second round of twelve, so it goes to New York with
    // number 2 and slug "us-2".
    const int number = index / int(places) + 1;
    const std::string code = lower(location.code);
    const std::string slug = code + "-" + std::to_string(worldwide ? index + 1 : number);
    const std::string hostname = slug + ".vpn.velmovpn.invalid";

    json row = json::object();
    if (partner) {
        // Partner rows arrive keyed by their stable key only, with no numeric identifier.
        row["stable_key"] = "partner|" + slug;
        row["hostname"] = hostname;
    } else {
        // Every third row has a numeric id and the others a text id: index 3 gets 1003, and index
        // 4 gets "srv-4".
        row["id"] = index % 3 == 0 ? json(1000 + index) : json("srv-" + std::to_string(index));
        row["name"] = std::string(location.city) + " #" + std::to_string(number);
        row["alias"] = slug;
        row["hostname"] = hostname;
    }
    // Even rows nest the country as an object; odd rows give its name and code flat.
    if (index % 2 == 0)
        row["country"] = {{"code", location.code}, {"name", location.name}};
    else {
        row["country"] = location.name;
        row["country_code"] = location.code;
    }
    row["city"] = location.city;
    // Every fourth row uses "ip" and the rest "ip_address". The address spells the index in its
    // last three bytes, so index 300 becomes 10.0.1.44.
    row[index % 4 == 0 ? "ip" : "ip_address"] = "10." + std::to_string(index / 65536 % 256) + "." +
                                                std::to_string(index / 256 % 256) + "." +
                                                std::to_string(index % 256);
    // Every fifth row gives the port as text. The others give 1194 or 1195 by parity, so index 3
    // gets 1195.
    row["port"] = index % 5 == 0 ? json("1194") : json(1194 + index % 2);
    row["protocol"] = index % 2 == 0 ? "udp" : "tcp";
    // Every seventeenth row, index 0 included, is inactive and unhealthy.
    row["is_active"] = index % 17 != 0;
    row["has_config"] = true;
    // Every third row sends a fractional ping under "ping", and the others send whole milliseconds
    // as text under "ping_ms".
    if (index % 3 == 0)
        row["ping"] = 20.5 + index % 90;
    else
        row["ping_ms"] = std::to_string(15 + index % 120);
    row["load_percentage"] = index % 100;
    row["load_status"] = index % 100 < 70 ? "normal" : "high";
    row["status_color"] = index % 100 < 70 ? "#22c55e" : "#f59e0b";
    row["max_connections"] = 250;
    row[index % 2 == 0 ? "current_connections" : "sessions"] = index % 250;
    row["features"] = json::array({"p2p", "streaming"});
    row["config_version"] = "v" + std::to_string(1 + index % 4);
    row["updated_at"] = "2026-03-01T12:00:00Z";
    // Every eleventh row, index 0 included, is premium.
    row["type"] = index % 11 == 0 ? "premium" : "standard";
    row["tier"] = index % 11 == 0 ? "premium" : "free";
    row["health"] = {{"ok", index % 17 != 0}};
    if (partner)
        row["source"] = "partner";
    return row;
}

// Display rows have no hostname or address, and only the usual twelve places. Their audience
// follows the prefix.
json displayRow(const std::string& prefix, int index)
{
    const Location& location = kLocations[std::size_t(index) % kUsualLocations];
    return {{"id", prefix + lower(location.code) + "-" + std::to_string(index)},
            {"name", location.name},
            {"country", {{"code", location.code}, {"name", location.name}}},
            {"is_active", true},
            {"audience", prefix == "preview-" ? "preview" : "production"}};
}

} // namespace

json realisticServerRows(const ServerCatalogShape& shape)
{
    json rows = json::array();
    // With `partnerEvery` at 3, rows 2, 5 and 8 are partner rows. Zero or less gives none.
    for (int i = 0; i < shape.count; ++i)
        rows.push_back(
            serverRow(i, shape.partnerEvery > 0 && i % shape.partnerEvery == shape.partnerEvery - 1,
                      shape.worldwide));
    for (int i = 0; i < shape.catalogDisplayRows; ++i)
        rows.push_back(displayRow("catalog-", i));
    for (int i = 0; i < shape.previewRows; ++i)
        rows.push_back(displayRow("preview-", i));
    return rows;
}

// Each revision appears only when given.
json serverCatalogBody(const json& rows, std::optional<QString> serversRevision,
                       std::optional<QString> configsRevision)
{
    json data = {{"servers", rows}};
    if (serversRevision)
        data["servers_revision"] = serversRevision->toStdString();
    if (configsRevision)
        data["configs_revision"] = configsRevision->toStdString();
    return {{"success", true}, {"data", std::move(data)}};
}

nlohmann::json catalogRow(const QString& id, const char* countryCode, const char* countryName,
                          nlohmann::json extra)
{
    nlohmann::json result{{"id", id.toStdString()},
                          {"name", ("Server " + id.toUpper()).toStdString()},
                          {"country", {{"code", countryCode}, {"name", countryName}}},
                          {"hostname", (id + ".vpn.example").toStdString()},
                          {"ip", "198.51.100.7"},
                          {"port", 1194},
                          {"protocol", "udp"},
                          {"config_version", "v1"}};
    // `update` replaces top-level members whole, so an extra "country" takes the place of the
    // nested object rather than merging with it.
    result.update(extra);
    return result;
}

} // namespace velmo::test
