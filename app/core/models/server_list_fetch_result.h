/*
 * Carries the result of a conditional fetch of the server catalog: either a new server list or a
 * note that nothing changed, each with the etag and revision for the next request.
 */
#pragma once

#include "core/models/auth_models.h"

#include <QList>
#include <QString>

#include <optional>

namespace velmo {

enum class ServerListFetchStatus { updated, notModified };

// The outcome of a conditional catalog fetch.
struct ServerListFetchResult {
    // A default-made result reads as not modified, with no servers.
    ServerListFetchStatus status = ServerListFetchStatus::notModified;
    // Only with `updated`.
    std::optional<QList<VpnServer>> servers;
    // The entity tag to send next time.
    std::optional<QString> etag;
    std::optional<QString> serversRevision;

    static ServerListFetchResult updated(std::optional<QString> etag, QList<VpnServer> servers,
                                         std::optional<QString> serversRevision)
    {
        // Braced initialisation follows field order (status, servers, etag, serversRevision), so
        // the factories reorder their arguments to match.
        return {ServerListFetchStatus::updated, std::move(servers), std::move(etag),
                std::move(serversRevision)};
    }
    static ServerListFetchResult notModified(std::optional<QString> etag,
                                             std::optional<QString> serversRevision)
    {
        // The server list stays empty for the unchanged case.
        return {ServerListFetchStatus::notModified, std::nullopt, std::move(etag),
                std::move(serversRevision)};
    }
};

} // namespace velmo
