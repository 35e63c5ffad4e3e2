#pragma once

#include "core/models/vpn_server.h"
#include "core/utils/clock.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velmo {

enum class ServerListAuthScope { bearer, anonymous };

// "ServerListAuthScope.bearer" or "ServerListAuthScope.anonymous".
QString toString(ServerListAuthScope scope);

// A cached fleet as it is persisted, with the service base it came from.
struct ServerListCacheEnvelope {
    QList<VpnServer> servers;
    // The fleet's refresh time, local wall-clock time.
    std::optional<QDateTime> timestamp;
    std::optional<QString> serversRevision;
    std::optional<QString> etag;
    ServerListAuthScope authScope = ServerListAuthScope::anonymous;
    // Only read back: writing always records the current service base.
    std::optional<QString> apiBaseUrl;

    // The time of writing stands in for a missing timestamp.
    nlohmann::ordered_json toJsonMap(const Clock& clock = Clock::system()) const;
    // None unless "servers" is a non-empty array. A server that is not an object, or breaks a
    // type rule of the server reader, fails with FormatError.
    static std::optional<ServerListCacheEnvelope> fromJsonMap(const nlohmann::json& value);
    // The members of `value` other than "servers", around servers read apart.
    static ServerListCacheEnvelope withServers(const nlohmann::json& value,
                                               QList<VpnServer> servers);

    // Whether the fleet came from the service base this client talks to; a fleet without a
    // recorded base never matches.
    bool matchesCurrentApi() const;
};

} // namespace velmo
