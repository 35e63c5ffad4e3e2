/*
 * Reads leak-test answers from JSON into records, writes records back to JSON and text, and folds
 * three probe results into one overall status. Each answer field is read through optionalText,
 * which takes the first of several alternative keys holding a non-null value and throws
 * FormatError when that value is not text. LeakProtectionStatus is never changed in place:
 * copyWith returns a new status with the given fields replaced.
 */
#include "core/services/vpn/leak/leak_records.h"

#include "core/exceptions/platform_errors.h"

namespace velmo {

namespace {

// The first of the keys that holds a value; null when none does.
const nlohmann::json& firstPresent(const nlohmann::json& object,
                                   std::initializer_list<const char*> keys)
{
    // Static, so the reference returned when no key matches stays valid after the call.
    static const nlohmann::json null;
    for (const char* key : keys) {
        const auto found = object.find(key);
        if (found != object.end() && !found->is_null())
            return *found;
    }
    return null;
}

std::optional<QString> optionalText(const nlohmann::json& object,
                                    std::initializer_list<const char*> keys)
{
    const nlohmann::json& value = firstPresent(object, keys);
    if (value.is_null())
        return std::nullopt;
    // The message names the first key of the list, whichever key held the value. For example,
    // {"ip": 5} reports "ip".
    if (!value.is_string())
        throw FormatError(QStringLiteral("Leak test answer field %1 is not text")
                              .arg(QString::fromLatin1(*keys.begin())));
    return QString::fromStdString(value.get<std::string>());
}

QString shown(const std::optional<QString>& text)
{
    // An absent value appears as the word null in toString text.
    return text.value_or(QStringLiteral("null"));
}

QString shown(bool flag)
{
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

nlohmann::ordered_json jsonOf(const std::optional<QString>& text)
{
    // An absent value is written as JSON null, so the key is always present in the output.
    return text ? nlohmann::ordered_json(text->toStdString()) : nlohmann::ordered_json();
}

} // namespace

QString nameOf(LeakType type)
{
    switch (type) {
    case LeakType::ipv4:
        return QStringLiteral("ipv4");
    case LeakType::ipv6:
        return QStringLiteral("ipv6");
    case LeakType::dns:
        return QStringLiteral("dns");
    }
    // Reached only for a value outside the enumerators; it gives an empty name.
    return {};
}

QString nameOf(LeakTestStatus status)
{
    switch (status) {
    case LeakTestStatus::notTested:
        return QStringLiteral("notTested");
    case LeakTestStatus::testing:
        return QStringLiteral("testing");
    case LeakTestStatus::protected_:
        return QStringLiteral("protected");
    case LeakTestStatus::leaking:
        return QStringLiteral("leaking");
    case LeakTestStatus::error:
        return QStringLiteral("error");
    }
    return {};
}

QString toString(LeakType type)
{
    return QStringLiteral("LeakType.") + nameOf(type);
}

QString toString(LeakTestStatus status)
{
    return QStringLiteral("LeakTestStatus.") + nameOf(status);
}

IpInfo IpInfo::fromJson(const nlohmann::json& object, LeakType family)
{
    IpInfo info;
    // A missing address becomes an empty string rather than an error.
    info.ip = optionalText(object, {"ip", "query", "origin"}).value_or(QString());
    info.country = optionalText(object, {"country", "country_name"});
    info.city = optionalText(object, {"city", "city_name"});
    // "org" is an alias for both isp and organization, so {"org": "X"} alone fills both with X.
    // isVpnServer is not read and stays false.
    info.isp = optionalText(object, {"isp", "org"});
    info.organization = optionalText(object, {"org", "organization"});
    info.type = family;
    return info;
}

// ordered_json keeps the keys in the order written. type is stored as its toString form, such as
// "LeakType.ipv6".
nlohmann::ordered_json IpInfo::toJson() const
{
    nlohmann::ordered_json json;
    json["ip"] = ip.toStdString();
    json["country"] = jsonOf(country);
    json["city"] = jsonOf(city);
    json["isp"] = jsonOf(isp);
    json["organization"] = jsonOf(organization);
    json["isVpnServer"] = isVpnServer;
    json["type"] = velmo::toString(type).toStdString();
    return json;
}

QString IpInfo::toString() const
{
    return QStringLiteral("IpInfo(ip: %1, country: %2, city: %3, isp: %4, isVpnServer: %5, "
                          "type: %6)")
        .arg(ip, shown(country), shown(city), shown(isp), shown(isVpnServer),
             velmo::toString(type));
}

DnsInfo DnsInfo::fromJson(const nlohmann::json& object)
{
    DnsInfo info;
    // isVpnDns is not read from the answer and stays false.
    info.server = optionalText(object, {"server", "dns"}).value_or(QString());
    info.country = optionalText(object, {"country"});
    info.isp = optionalText(object, {"isp"});
    return info;
}

nlohmann::ordered_json DnsInfo::toJson() const
{
    nlohmann::ordered_json json;
    json["server"] = server.toStdString();
    json["country"] = jsonOf(country);
    json["isp"] = jsonOf(isp);
    json["isVpnDns"] = isVpnDns;
    return json;
}

QString DnsInfo::toString() const
{
    return QStringLiteral("DnsInfo(server: %1, country: %2, isp: %3, isVpnDns: %4)")
        .arg(server, shown(country), shown(isp), shown(isVpnDns));
}

LeakTestResult LeakTestResult::testing(LeakType type)
{
    // The factories leave both lists empty; only failed sets an error text.
    return {type, LeakTestStatus::testing, {}, {}, std::nullopt};
}

LeakTestResult LeakTestResult::notTested(LeakType type)
{
    return {type, LeakTestStatus::notTested, {}, {}, std::nullopt};
}

LeakTestResult LeakTestResult::failed(LeakType type, QString error)
{
    return {type, LeakTestStatus::error, {}, {}, std::move(error)};
}

QString LeakTestResult::toString() const
{
    // Gives only the sizes of the lists, not their contents.
    return QStringLiteral("LeakTestResult(type: %1, status: %2, detectedIps: %3, detectedDns: %4, "
                          "error: %5)")
        .arg(velmo::toString(type), velmo::toString(status))
        .arg(detectedIps.size())
        .arg(detectedDns.size())
        .arg(shown(error));
}

LeakProtectionStatus::LeakProtectionStatus(LeakTestResult ipv4Result, LeakTestResult ipv6Result,
                                           LeakTestResult dnsResult, QDateTime lastTestTime,
                                           bool isVpnConnected)
    : m_ipv4Result(std::move(ipv4Result)), m_ipv6Result(std::move(ipv6Result)),
      m_dnsResult(std::move(dnsResult)), m_lastTestTime(std::move(lastTestTime)),
      m_isVpnConnected(isVpnConnected)
{
}

LeakProtectionStatus LeakProtectionStatus::initial(QDateTime now)
{
    return {LeakTestResult::notTested(LeakType::ipv4), LeakTestResult::notTested(LeakType::ipv6),
            LeakTestResult::notTested(LeakType::dns), std::move(now), false};
}

LeakProtectionStatus LeakProtectionStatus::copyWith(const Changes& changes) const
{
    // Each field left unset in Changes keeps its current value: copyWith({.isVpnConnected = true})
    // keeps the three results and the time.
    return {changes.ipv4Result.value_or(m_ipv4Result), changes.ipv6Result.value_or(m_ipv6Result),
            changes.dnsResult.value_or(m_dnsResult), changes.lastTestTime.value_or(m_lastTestTime),
            changes.isVpnConnected.value_or(m_isVpnConnected)};
}

LeakTestStatus LeakProtectionStatus::overallStatus() const
{
    // While disconnected, the stored results are ignored and the answer is notTested.
    if (!m_isVpnConnected)
        return LeakTestStatus::notTested;
    const LeakTestStatus statuses[] = {m_ipv4Result.status, m_ipv6Result.status,
                                       m_dnsResult.status};
    // A leak that one probe found is reported even when another probe could not test.
    for (const LeakTestStatus wanted :
         {LeakTestStatus::testing, LeakTestStatus::leaking, LeakTestStatus::error}) {
        for (const LeakTestStatus status : statuses) {
            if (status == wanted)
                return wanted;
        }
    }
    // Without any testing, leaking or error result, one notTested among protected results makes
    // the whole notTested; only three protected results give protected.
    for (const LeakTestStatus status : statuses) {
        if (status != LeakTestStatus::protected_)
            return LeakTestStatus::notTested;
    }
    return LeakTestStatus::protected_;
}

QList<LeakType> LeakProtectionStatus::leakingTypes() const
{
    QList<LeakType> types;
    for (const LeakTestResult* result : {&m_ipv4Result, &m_ipv6Result, &m_dnsResult}) {
        if (result->status == LeakTestStatus::leaking)
            types.append(result->type);
    }
    return types;
}

QString LeakProtectionStatus::toString() const
{
    // The overall status is worked out again on each call.
    return QStringLiteral("LeakProtectionStatus(overall: %1, ipv4: %2, ipv6: %3, dns: %4, "
                          "vpnConnected: %5)")
        .arg(velmo::toString(overallStatus()), velmo::toString(m_ipv4Result.status),
             velmo::toString(m_ipv6Result.status), velmo::toString(m_dnsResult.status),
             shown(m_isVpnConnected));
}

} // namespace velmo
