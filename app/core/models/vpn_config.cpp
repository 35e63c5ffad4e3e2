/*
 * Builds the JSON and text forms of a tunnel request. toJson writes every member in a fixed key
 * order. toRedactedJson reuses that object and replaces the password, and toString prints the
 * redacted form, so the text output never carries the password.
 */
#include "core/models/vpn_config.h"

#include "platform/json.h"

namespace velmo {

VpnConfig::VpnConfig(QString name, QString username, QString password, QString config,
                     QString serverId, QString serverAlias, std::optional<QString> countryName)
    : m_name(std::move(name)), m_username(std::move(username)), m_password(std::move(password)),
      m_config(std::move(config)), m_serverId(std::move(serverId)),
      m_serverAlias(std::move(serverAlias)), m_countryName(std::move(countryName))
{
}

nlohmann::ordered_json VpnConfig::toJson() const
{
    nlohmann::ordered_json json;
    json["name"] = m_name.toStdString();
    json["username"] = m_username.toStdString();
    json["password"] = m_password.toStdString();
    json["config"] = m_config.toStdString();
    json["serverId"] = m_serverId.toStdString();
    json["serverAlias"] = m_serverAlias.toStdString();
    json["countryName"] = jsonTextOrNull(m_countryName);
    return json;
}

nlohmann::ordered_json VpnConfig::toRedactedJson() const
{
    nlohmann::ordered_json json = toJson();
    // Assigning to a key that already exists keeps its position in the ordered object, so the
    // redacted form has the same key order as toJson.
    json["password"] = "[REDACTED]";
    return json;
}

QString VpnConfig::toString() const
{
    return textForm(toRedactedJson());
}

} // namespace velmo
