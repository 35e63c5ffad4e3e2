#pragma once

#include <QString>
#include <QStringList>

#include "platform/json.h"

#include <optional>

namespace velmo {

// What the tunnel's network interface looks like right now, for the VPN status screen.
struct TunnelDetails {
    QString platform;
    std::optional<QString> interfaceName;
    std::optional<qint64> mtu;
    QStringList addresses;
    QStringList dnsServers;
    QStringList routes;
    std::optional<QString> adapterName;
    std::optional<QString> interfaceDescription;
    std::optional<QString> status;

    // From the adapter query's JSON object. Each field has a second key that is read when the
    // first is missing or null. Throws FormatError when a name field holds something other
    // than text.
    static TunnelDetails fromWindowsJson(const nlohmann::json& object);
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const TunnelDetails&, const TunnelDetails&) = default;
};

} // namespace velmo
