#pragma once

#include <QList>
#include <QString>

#include <algorithm>

namespace velmo {

// Catalog-display rows ("catalog-…") and preview rows ("preview-…") stand beside the real
// servers in the catalog; these filters keep them out of the lists that need only real ones.
// The prefixes are matched exactly, case and blanks included.
bool isCatalogDisplayServerId(const QString& id);
bool isPreviewVpnServerId(const QString& id);

template <typename ServerT>
bool isCatalogDisplayServer(const ServerT& server)
{
    return isCatalogDisplayServerId(server.id);
}

template <typename ServerT>
bool isPreviewVpnServer(const ServerT& server)
{
    return isPreviewVpnServerId(server.id);
}

template <typename ServerT>
QList<ServerT> withoutPreviewVpnServers(const QList<ServerT>& servers)
{
    QList<ServerT> kept;
    kept.reserve(servers.size());
    for (const auto& server : servers)
        if (!isPreviewVpnServer(server))
            kept.append(server);
    return kept;
}

// The server picker's lists: neither catalog-display nor preview rows. A list without such
// rows, the common case, is shared rather than copied.
template <typename ServerT>
QList<ServerT> withPreviewCatalogServers(const QList<ServerT>& servers)
{
    const auto shown = [](const ServerT& server) {
        return !isCatalogDisplayServer(server) && !isPreviewVpnServer(server);
    };
    if (std::all_of(servers.cbegin(), servers.cend(), shown))
        return servers;
    QList<ServerT> kept;
    kept.reserve(servers.size());
    for (const auto& server : servers)
        if (shown(server))
            kept.append(server);
    return kept;
}

// What the onboarding favourites choose from: real servers only.
template <typename ServerT>
QList<ServerT> withOnboardingFavoriteServers(const QList<ServerT>& servers)
{
    return withPreviewCatalogServers(servers);
}

} // namespace velmo
