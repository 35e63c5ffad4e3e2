#pragma once

#include "core/models/model.h"

#include <QString>

#include <optional>

namespace velmo {

// What the platform VPN service needs to start one tunnel: the server and its OpenVPN
// profile, with the tunnel credentials when the profile asks for them.
class VpnConfig final : public Model {
public:
    VpnConfig(QString name, QString username, QString password, QString config, QString serverId,
              QString serverAlias, std::optional<QString> countryName = std::nullopt);

    const QString& name() const { return m_name; }
    const QString& username() const { return m_username; }
    const QString& password() const { return m_password; }
    const QString& config() const { return m_config; }
    const QString& serverId() const { return m_serverId; }
    // The engine names its profile and credential files after it.
    const QString& serverAlias() const { return m_serverAlias; }
    const std::optional<QString>& countryName() const { return m_countryName; }

    // Carries the password.
    nlohmann::ordered_json toJson() const override;
    // Never shows the password.
    QString toString() const override;
    nlohmann::ordered_json toRedactedJson() const;

    friend bool operator==(const VpnConfig&, const VpnConfig&) = default;

private:
    QString m_name;
    QString m_username;
    QString m_password;
    QString m_config;
    QString m_serverId;
    QString m_serverAlias;
    std::optional<QString> m_countryName;
};

} // namespace velmo
