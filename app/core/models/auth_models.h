#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velmo {

// A server of the service's catalog as the API and the caches hold it. Users compare servers
// by `id`; there is no value equality.
struct VpnServer {
    QString id;
    QString name;
    // The country's display name, else its code.
    QString country;
    std::optional<QString> city;
    std::optional<QString> flag;
    std::optional<QString> flagUrl;
    QString alias;
    bool isActive = true;
    std::optional<qint64> pingMs;
    QString type = QStringLiteral("standard");
    std::optional<QString> hostname;
    std::optional<QString> ipAddress;
    std::optional<QString> countryCode;
    std::optional<qint64> port;
    std::optional<QString> protocol;
    std::optional<QString> loadPercentage;
    std::optional<QString> loadStatus;
    std::optional<QString> statusColor;
    std::optional<qint64> maxConnections;
    std::optional<qint64> currentConnections;
    std::optional<QStringList> features;
    std::optional<QString> configVersion;
    std::optional<QString> configUpdatedAt;
    std::optional<QString> audience;
    std::optional<bool> healthOk;
    std::optional<QString> source;
    std::optional<QString> tier;

    // Reads a catalog row or the written form. Most members accept several keys and any
    // printable JSON value; a row that is not an object, or whose "features" is not an array of
    // texts, fails with FormatError.
    static VpnServer fromJson(const nlohmann::json& row);
    // The keys in a fixed order; members up to `configUpdatedAt` always, a missing one as null.
    nlohmann::ordered_json toJson() const;

    VpnServer copyWith(std::optional<QString> newAudience = std::nullopt,
                       std::optional<bool> newIsActive = std::nullopt) const;

    std::optional<QString> effectiveFlagUrl() const;
    // Production and preview servers; a server without an audience is a production one.
    bool isPublicAudience() const;
    // What tells a changed server from an unchanged one in the catalog: identity, labels, state
    // and endpoint.
    QString displayFingerprint() const;
    // Where the profile connects to: hostname, address, port and protocol.
    QString endpointFingerprint() const;
};

} // namespace velmo
