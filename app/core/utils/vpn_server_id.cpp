#include "core/utils/vpn_server_id.h"

#include "core/exceptions/platform_errors.h"

#include <QUrl>

#include "platform/json.h"

#include <cmath>

namespace velmo {

QString VpnServerId::parse(const nlohmann::json& value)
{
    if (value.is_null())
        return QString();
    if (value.is_number_unsigned())
        return QString::number(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return QString::number(value.get<std::int64_t>());
    if (value.is_number_float()) {
        // Printed from the double itself, so a value beyond 64 bits cannot overflow; adding
        // zero turns a negative zero into "0".
        return QString::number(std::trunc(value.get<double>()) + 0.0, 'f', 0);
    }
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string&>()).trimmed();
    return QString::fromStdString(value.dump()).trimmed();
}

QString VpnServerId::resolveFromDynamic(const nlohmann::json& value)
{
    if (value.is_object()) {
        const auto id = value.find("id");
        return id == value.end() ? QString() : parse(*id);
    }
    if (value.is_string())
        return parse(value);
    return QString();
}

QString VpnServerId::configPathSegment(const nlohmann::json& value)
{
    return configPathSegment(parse(value));
}

QString VpnServerId::configPathSegment(const QString& id)
{
    const QString parsed = parse(id);
    if (parsed.isEmpty())
        throw ArgumentError(QStringLiteral("must not be empty"), QStringLiteral("serverId"));
    // URLs decode "%2E" back to a dot, so these two cannot be sent as a segment at all: they
    // would name the folder above.
    if (parsed == u"." || parsed == u"..")
        throw ArgumentError(QStringLiteral("must not be a relative path segment"),
                            QStringLiteral("serverId"), parsed);
    return QString::fromLatin1(QUrl::toPercentEncoding(parsed));
}

QString VpnServerId::configApiPath(const nlohmann::json& value)
{
    return configApiPath(parse(value));
}

QString VpnServerId::configApiPath(const QString& id)
{
    return QStringLiteral("/vpn/servers/") + configPathSegment(id) + QStringLiteral("/config");
}

bool VpnServerId::isLegacyNumeric(const QString& id)
{
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        return false;
    for (const QChar c : trimmed)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

} // namespace velmo
