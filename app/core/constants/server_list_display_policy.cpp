#include "core/constants/server_list_display_policy.h"

#include <algorithm>

namespace velmo {

QList<VpnServer> ServerListDisplayPolicy::displayListFor(const QList<VpnServer>& fleet)
{
    return filterPublicServers(fleet);
}

QList<VpnServer> ServerListDisplayPolicy::filterPublicServers(const QList<VpnServer>& servers)
{
    // A fleet that is all public is shared rather than copied, so that the catalog and its
    // display list are one list in memory.
    const auto isPublic = [](const VpnServer& server) { return server.isPublicAudience(); };
    if (std::all_of(servers.begin(), servers.end(), isPublic))
        return servers;
    QList<VpnServer> kept;
    kept.reserve(servers.size());
    for (const auto& server : servers)
        if (server.isPublicAudience())
            kept.append(server);
    return kept;
}

} // namespace velmo
