#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velmo {

// A server as the screens and the connect path see it. Two servers are the same server when
// their identifiers are equal, whatever else differs.
struct Server {
    QString id;
    QString name;
    QString country;
    std::optional<QString> city;
    std::optional<QString> flag;
    std::optional<QString> flagUrl;
    QString alias;
    bool isActive = true;
    std::optional<qint64> ping;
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
    std::optional<QString> source;
    std::optional<QString> tier;

    nlohmann::ordered_json toJson() const;
    // For logs: "Server(id: ..., name: ..., ...)", a missing value as null.
    QString toString() const;

    std::optional<QString> effectiveFlagUrl() const;
    bool isPartner() const;

    friend bool operator==(const Server& a, const Server& b) { return a.id == b.id; }
};

inline size_t qHash(const Server& server, size_t seed = 0)
{
    return qHash(server.id, seed);
}

} // namespace velmo
