#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velmo {

struct Server;

// The connected server as the persisted VPN state keeps it, so a restart shows it at once.
struct VpnPersistedConnectedServer {
    QString id;
    QString name;
    QString country;
    std::optional<QString> city;
    std::optional<QString> countryCode;
    QString alias;
    QString flag;
    std::optional<QString> flagUrl;

    // Lenient: a missing or null member is empty, any other value its text; "country_code"
    // and "flag_url" stand in for the camel-case keys.
    static VpnPersistedConnectedServer fromJson(const nlohmann::json& object);
    nlohmann::ordered_json toJson() const;

    static VpnPersistedConnectedServer fromServer(const Server& server);
    // An active server with the stored fields, the globe for a missing flag, nothing else.
    Server toServer() const;

    friend bool operator==(const VpnPersistedConnectedServer&,
                           const VpnPersistedConnectedServer&) = default;
};

} // namespace velmo
