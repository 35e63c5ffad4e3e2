#include "core/constants/server_list_display_policy.h"

namespace velmo {

QList<VpnServer> ServerListDisplayPolicy::displayListFor(const QList<VpnServer>& fleet)
{
    return filterPublicServers(fleet);
}

QList<VpnServer> ServerListDisplayPolicy::filterPublicServers(const QList<VpnServer>& servers)
{
    QList<VpnServer> kept;
    kept.reserve(servers.size());
    for (const auto& server : servers)
        if (server.isPublicAudience())
            kept.append(server);
    return kept;
}

} // namespace velmo
