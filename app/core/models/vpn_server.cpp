/*
 * Reads one server row of the service's JSON into a VpnServer and writes it back as an ordered
 * row. Reading accepts several spellings of some keys, a country given as an object or as a text,
 * and members that are missing or null. Missing display fields are filled through fallback chains.
 * The present and firstPresent helpers treat a null member as absent, so a null key falls through
 * to the next spelling. The two fingerprints join chosen fields with '|' into one text, so servers
 * can be compared by endpoint or by everything shown.
 */
#include "core/models/vpn_server.h"

#include "core/exceptions/platform_errors.h"
#include "core/models/json_fields.h"
#include "core/models/json_writing.h"
#include "core/utils/flag_image_url.h"
#include "core/utils/partner_catalog.h"
#include "core/utils/vpn_server_id.h"
#include "core/utils/whole_number.h"

#include "platform/json.h"

#include <cmath>
#include <initializer_list>
#include <limits>

namespace velmo {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The member when present and not null.
const json* present(const json& row, const char* key)
{
    // A member holding JSON null counts as absent, so firstPresent moves on to the next key
    // instead of stopping at the null.
    const auto it = row.find(key);
    return it == row.end() || it->is_null() ? nullptr : &*it;
}

// The first of the keys that is present and not null.
const json* firstPresent(const json& row, std::initializer_list<const char*> keys)
{
    // Keys are tried in the order given: with {"id", "stable_key"}, a null "id" and a stable_key
    // of "x", the result is the stable_key member.
    for (const char* key : keys)
        if (const json* value = present(row, key))
            return value;
    return nullptr;
}

std::optional<QString> textOf(const json* value)
{
    if (!value)
        return std::nullopt;
    return JsonFields::textForm(*value);
}

std::optional<QString> textOf(const json& row, std::initializer_list<const char*> keys)
{
    return textOf(firstPresent(row, keys));
}

// An integer as it is, another number cut toward zero, anything else through its text. A
// number beyond 64 bits reads as none rather than overflowing.
std::optional<qint64> integerOf(const json* value)
{
    if (!value)
        return std::nullopt;
    // This check comes first because nlohmann also reports unsigned numbers as is_number_integer;
    // reading 2^63 through get<qint64> would wrap it to a negative value.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        // For example, 9223372036854775808 (2^63) is one past the largest qint64 and reads as
        // none.
        if (number > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(number);
    }
    if (value->is_number_integer())
        return value->get<qint64>();
    if (value->is_number_float()) {
        // Cutting toward zero turns -3.7 into -3 and 3.7 into 3.
        const double cut = std::trunc(value->get<double>());
        // The bounds are exactly -2^63 and 2^63 as doubles. The negated form also rejects NaN,
        // because every comparison with NaN is false, and it rejects both infinities.
        if (!(cut >= -9223372036854775808.0 && cut < 9223372036854775808.0))
            return std::nullopt;
        return qint64(cut);
    }
    // Any other kind, such as a text or a boolean, is handed to parseWholeNumber in its text form.
    return parseWholeNumber(JsonFields::textForm(*value));
}

std::optional<qint64> integerOf(const json& row, std::initializer_list<const char*> keys)
{
    return integerOf(firstPresent(row, keys));
}

std::optional<QString> filled(std::optional<QString> text)
{
    // An empty text counts as missing, so the name and alias chains move on to their next source.
    // An absent value stays absent.
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

// Flags drawn for the service's own locations; every other code shows the globe.
QString flagEmojiFor(const std::optional<QString>& countryCode)
{
    // Only these ten codes get a drawn flag.
    static const QStringList withFlag{"de", "ma", "fi", "us", "sg", "fr", "jp", "kr", "th", "vn"};
    // Lowercased so that "DE" matches "de". An absent code becomes an empty text, which is not in
    // the list and so gives the globe.
    const QString code = countryCode.value_or(QString()).toLower();
    if (!withFlag.contains(code))
        return QString::fromUcs4(U"\U0001F30D");
    // Each letter is offset from the regional indicator for A: "de" gives A+3 and A+4, and that
    // pair renders as the flag. Every listed code has two letters, so at(1) is always in range.
    const char32_t indicators[] = {U'\U0001F1E6' + (code.at(0).unicode() - u'a'),
                                   U'\U0001F1E6' + (code.at(1).unicode() - u'a')};
    return QString::fromUcs4(indicators, 2);
}

bool readIsActive(const json& row)
{
    // Only "is_active" and "has_config" decide whether the server is active.
    const json* isActive = present(row, "is_active");
    const json* hasConfig = present(row, "has_config");
    // Either one holding true makes the server active, even if the other is false.
    if ((isActive && *isActive == true) || (hasConfig && *hasConfig == true))
        return true;
    // With neither present the server counts as active. If either is present but not true, for
    // example is_active false with has_config absent, it is inactive.
    return !isActive && !hasConfig;
}

std::optional<QStringList> readFeatures(const json& row)
{
    // An absent or null "features" gives none rather than an empty list.
    const json* features = present(row, "features");
    if (!features)
        return std::nullopt;
    if (!features->is_array())
        throw FormatError(QStringLiteral("\"features\" is not a list"));
    QStringList list;
    for (const auto& feature : *features) {
        // A single entry that is not a text fails the whole row, not just that entry.
        if (!feature.is_string())
            throw FormatError(QStringLiteral("\"features\" holds a value that is not a text"));
        list << QString::fromStdString(feature.get_ref<const std::string&>());
    }
    return list;
}

} // namespace

VpnServer VpnServer::fromJson(const json& row)
{
    // The row must be an object before any field is read.
    JsonFields::requireObject(row, "a server row");
    VpnServer server;

    // The stable key is read apart from the id because the name, alias and source fallbacks use it
    // even when the id came from "id".
    const std::optional<QString> stableKey = textOf(row, {"stable_key"});
    // "id" wins over "stable_key". With neither present, the id keeps its default.
    if (const json* id = firstPresent(row, {"id", "stable_key"}))
        server.id = VpnServerId::parse(*id);

    std::optional<QString> countryName;
    // The country comes as an object {name, code} or as a plain text. In the text form, the code
    // always comes from "country_code".
    const json* country = present(row, "country");
    if (country && country->is_object()) {
        countryName = textOf(*country, {"name"});
        server.countryCode = textOf(*country, {"code"});
        // An object without "code" still takes the top-level "country_code".
        if (!server.countryCode)
            server.countryCode = textOf(row, {"country_code"});
    } else {
        // An empty country text is ignored, as is any other kind of value.
        if (country && country->is_string() && !country->get_ref<const std::string&>().empty())
            countryName = QString::fromStdString(country->get_ref<const std::string&>());
        server.countryCode = textOf(row, {"country_code"});
    }
    // The shown country falls back to the code: a row holding only {"country_code": "fi"} shows
    // "fi".
    server.country = countryName.value_or(QString());
    if (server.country.isEmpty())
        server.country = server.countryCode.value_or(QString());

    server.hostname = textOf(row, {"hostname"});
    // Order: name, hostname, country name, stable key, else empty. Name and country name are
    // skipped when empty, but the hostname is taken whenever it is present.
    if (auto name = filled(textOf(row, {"name"})))
        server.name = *name;
    else if (server.hostname)
        server.name = *server.hostname;
    else if (auto fromCountry = filled(countryName))
        server.name = *fromCountry;
    else
        server.name = stableKey.value_or(QString());

    // Order: alias, stable key, hostname, else empty.
    if (auto alias = filled(textOf(row, {"alias"})))
        server.alias = *alias;
    else if (auto key = filled(stableKey))
        server.alias = *key;
    else
        server.alias = server.hostname.value_or(QString());

    server.city = textOf(row, {"city"});
    server.flag = textOf(row, {"flag"});
    // The flag is derived only when the row has none; a present empty "flag" stays empty, and the
    // same holds for "flag_url".
    if (!server.flag)
        server.flag = flagEmojiFor(server.countryCode);
    server.flagUrl = textOf(row, {"flag_url"});
    if (!server.flagUrl)
        server.flagUrl = flagImageUrl(server.countryCode);
    server.isActive = readIsActive(row);
    // "ping_ms" wins over "ping"; likewise "ip" over "ip_address" and "current_connections" over
    // "sessions".
    server.pingMs = integerOf(row, {"ping_ms", "ping"});
    // A row without "type" reads as "standard".
    server.type = textOf(row, {"type"}).value_or(QStringLiteral("standard"));
    server.ipAddress = textOf(row, {"ip", "ip_address"});
    server.port = integerOf(row, {"port"});
    server.protocol = textOf(row, {"protocol"});
    server.loadPercentage = textOf(row, {"load_percentage"});
    server.loadStatus = textOf(row, {"load_status"});
    server.statusColor = textOf(row, {"status_color"});
    server.maxConnections = integerOf(row, {"max_connections"});
    server.currentConnections = integerOf(row, {"current_connections", "sessions"});
    server.features = readFeatures(row);
    server.configVersion = textOf(row, {"config_version", "configVersion"});
    // The first present of four keys wins, so a row with only "last_seen_at" takes that time.
    server.configUpdatedAt =
        textOf(row, {"config_updated_at", "configUpdatedAt", "updated_at", "last_seen_at"});
    server.audience = textOf(row, {"audience"});
    // healthOk is set only when "health" is an object holding a boolean "ok". Otherwise it stays
    // absent.
    if (const json* health = present(row, "health"); health && health->is_object()) {
        const auto ok = health->find("ok");
        if (ok != health->end() && ok->is_boolean())
            server.healthOk = ok->get<bool>();
    }
    server.source = textOf(row, {"source"});
    // The source is inferred from the stable key only when the row gives no "source" and a stable
    // key exists.
    if (!server.source && stableKey)
        server.source = PartnerCatalog::inferSourceFromStableKey(*stableKey);
    server.tier = textOf(row, {"tier"});
    return server;
}

ordered_json VpnServer::toJson() const
{
    // Each field is written under one spelling only, such as "ip_address" and "ping_ms", whichever
    // key it was read from.
    ordered_json row = ordered_json::object();
    row["id"] = id.toStdString();
    row["name"] = name.toStdString();
    row["country"] = country.toStdString();
    row["city"] = jsonOrNull(city);
    row["flag"] = jsonOrNull(flag);
    row["flag_url"] = jsonOrNull(flagUrl);
    row["alias"] = alias.toStdString();
    row["is_active"] = isActive;
    row["ping_ms"] = jsonOrNull(pingMs);
    row["type"] = type.toStdString();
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
    row["config_version"] = jsonOrNull(configVersion);
    row["config_updated_at"] = jsonOrNull(configUpdatedAt);
    // These four are left out when absent, whereas the fields above are written as null.
    if (audience)
        row["audience"] = audience->toStdString();
    if (healthOk)
        row["health"] = ordered_json{{"ok", *healthOk}};
    if (source)
        row["source"] = source->toStdString();
    if (tier)
        row["tier"] = tier->toStdString();
    return row;
}

VpnServer VpnServer::copyWith(std::optional<QString> newAudience,
                              std::optional<bool> newIsActive) const
{
    VpnServer copy = *this;
    // An absent argument keeps the current value, so this cannot clear an audience back to absent.
    if (newAudience)
        copy.audience = std::move(newAudience);
    if (newIsActive)
        copy.isActive = *newIsActive;
    return copy;
}

std::optional<QString> VpnServer::effectiveFlagUrl() const
{
    return flagImageUrlOr(flagUrl, countryCode);
}

bool VpnServer::isPublicAudience() const
{
    // An absent audience counts as "production". The text is trimmed and lowercased, so " Preview
    // " is public.
    const QString value = audience.value_or(QStringLiteral("production")).trimmed().toLower();
    return value == u"production" || value == u"preview";
}

QString VpnServer::endpointFingerprint() const
{
    // Absent parts become empty texts: hostname "a", no IP, port 443 and protocol "udp" give
    // "a||443|udp".
    return QStringList{hostname.value_or(QString()), ipAddress.value_or(QString()),
                       port ? QString::number(*port) : QString(), protocol.value_or(QString())}
        .join(u'|');
}

QString VpnServer::displayFingerprint() const
{
    // The endpoint fingerprint is included, so any change to the endpoint also changes this one.
    return QStringList{id,
                       name,
                       alias,
                       country,
                       type,
                       isActive ? QStringLiteral("true") : QStringLiteral("false"),
                       audience.value_or(QString()),
                       source.value_or(QString()),
                       tier.value_or(QString()),
                       endpointFingerprint()}
        .join(u'|');
}

} // namespace velmo
