/*
 * Turns the adapter query's JSON object into a TunnelDetails value, and a TunnelDetails back into
 * JSON for the status screen. Each field is read with pick, which tries a first key and then a
 * fallback key. The value is then coerced by the field's kind: name fields must be text or null,
 * the MTU may be an integer, a float or numeric text, and list fields take an array or a single
 * value. toJson writes every field in a fixed key order, with null for an absent value and an
 * empty array for an empty list.
 */
#include "core/services/vpn/details/tunnel_details.h"

#include "core/exceptions/platform_errors.h"
#include "core/utils/client_platform.h"

#include <cmath>

namespace velmo {

namespace {

// The value of the first key, else of the fallback key; null when neither holds one.
const nlohmann::json& pick(const nlohmann::json& object, const char* key,
                           const char* fallback = nullptr)
{
    // A static, so the reference returned for a missing key stays valid after the call.
    static const nlohmann::json null;
    const auto first = object.find(key);
    // A null under the first key falls through to the fallback. A value under the fallback is
    // returned even when it is null, which gives the same result as the null below.
    if (first != object.end() && !first->is_null())
        return *first;
    if (fallback) {
        const auto second = object.find(fallback);
        if (second != object.end())
            return *second;
    }
    return null;
}

QString textOf(const nlohmann::json& value)
{
    if (value.is_null())
        return {};
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // Non-text values come out as their JSON text: 1500 becomes "1500" and true becomes "true".
    return QString::fromStdString(value.dump());
}

std::optional<QString> optionalText(const nlohmann::json& value, const char* field)
{
    if (value.is_null())
        return std::nullopt;
    // Name fields accept only text or null, so a number under interfaceName aborts the whole
    // conversion.
    if (!value.is_string())
        throw FormatError(
            QStringLiteral("Tunnel details field %1 is not text").arg(QString::fromLatin1(field)));
    return QString::fromStdString(value.get<std::string>());
}

std::optional<qint64> wholeNumber(const nlohmann::json& value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The bound keeps the cast inside qint64, whose largest value is about 9.22e18. Truncation
        // goes toward zero: 1500.7 gives 1500 and -2.9 gives -2.
        if (!std::isfinite(number) || std::abs(number) >= 9.0e18)
            return std::nullopt;
        return static_cast<qint64>(std::trunc(number));
    }
    // Surrounding spaces are trimmed, so " 1500 " gives 1500. Text that is not whole, such as
    // "15x" or "1500.5", gives none.
    if (value.is_string()) {
        bool ok = false;
        const qint64 number =
            QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return number;
    }
    return std::nullopt;
}

QStringList textList(const nlohmann::json& value)
{
    if (value.is_null())
        return {};
    if (!value.is_array())
        return {textOf(value)};
    QStringList texts;
    for (const nlohmann::json& element : value) {
        QString text = textOf(element);
        // Null elements and empty strings are dropped, because textOf gives empty text for both.
        if (!text.isEmpty())
            texts.append(std::move(text));
    }
    return texts;
}

nlohmann::ordered_json optionalJson(const std::optional<QString>& text)
{
    return text ? nlohmann::ordered_json(text->toStdString()) : nlohmann::ordered_json();
}

nlohmann::ordered_json listJson(const QStringList& texts)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const QString& text : texts)
        list.push_back(text.toStdString());
    return list;
}

} // namespace

TunnelDetails TunnelDetails::fromWindowsJson(const nlohmann::json& object)
{
    TunnelDetails details;
    // The platform comes from the build, never from the object.
    details.platform = QString::fromLatin1(kClientPlatform);
    details.interfaceName = optionalText(pick(object, "interfaceName", "name"), "interfaceName");
    details.mtu = wholeNumber(pick(object, "mtu", "NlMtu"));
    details.addresses = textList(pick(object, "addresses", "IPAddresses"));
    details.dnsServers = textList(pick(object, "dnsServers", "DnsServers"));
    // Routes have no fallback key.
    details.routes = textList(pick(object, "routes"));
    details.adapterName = optionalText(pick(object, "adapterName", "Name"), "adapterName");
    details.interfaceDescription = optionalText(
        pick(object, "interfaceDescription", "InterfaceDescription"), "interfaceDescription");
    details.status = optionalText(pick(object, "status", "Status"), "status");
    return details;
}

nlohmann::ordered_json TunnelDetails::toJson() const
{
    nlohmann::ordered_json json;
    json["platform"] = platform.toStdString();
    json["interfaceName"] = optionalJson(interfaceName);
    // A missing MTU is written as null, like the optional text fields.
    json["mtu"] = mtu ? nlohmann::ordered_json(*mtu) : nlohmann::ordered_json();
    json["addresses"] = listJson(addresses);
    json["dnsServers"] = listJson(dnsServers);
    json["routes"] = listJson(routes);
    json["adapterName"] = optionalJson(adapterName);
    json["interfaceDescription"] = optionalJson(interfaceDescription);
    json["status"] = optionalJson(status);
    return json;
}

} // namespace velmo
