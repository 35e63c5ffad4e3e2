/*
 * Tells catalog-display and preview rows apart from real servers by the exact prefix of their id.
 */
#include "core/preview/preview_vpn_servers.h"

namespace velmo {

bool isCatalogDisplayServerId(const QString& id)
{
    return id.startsWith(QLatin1StringView("catalog-"));
}

bool isPreviewVpnServerId(const QString& id)
{
    return id.startsWith(QLatin1StringView("preview-"));
}

} // namespace velmo
