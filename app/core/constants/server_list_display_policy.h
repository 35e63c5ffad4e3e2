#pragma once

#include "core/models/vpn_server.h"

#include <QList>

namespace velmo {

// Which servers of the catalog the rest of the client sees: production and preview servers,
// in the catalog's order.
class ServerListDisplayPolicy {
public:
    static QList<VpnServer> displayListFor(const QList<VpnServer>& fleet);
    static QList<VpnServer> filterPublicServers(const QList<VpnServer>& servers);
};

} // namespace velmo
