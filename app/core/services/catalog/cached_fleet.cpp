/*
 * Turns the cached fleet file's text into an envelope. A format failure becomes the cache's
 * unreadable-JSON error. A file with no rows, or with an empty row list and no row error, gives
 * none.
 */
#include "core/services/catalog/cached_fleet.h"

#include "core/exceptions/platform_errors.h"
#include "core/services/auth/server_list_answer.h"
#include "core/services/cache/base_cache_service.h"

namespace velmo {

std::optional<ServerListCacheEnvelope> readCachedFleet(const QByteArray& text)
{
    ServerListAnswer read;
    try {
        read = ServerListAnswer::decode(text, ServerListAnswer::RowsIn::cachedFleet);
    } catch (const FormatError& error) {
        throw BaseCacheService::UnreadableJson(error.message());
    }
    if (!read.rows || (read.rows->isEmpty() && !read.rowError))
        return std::nullopt;
    QList<VpnServer> servers = read.takeRows();
    return ServerListCacheEnvelope::withServers(read.document, std::move(servers));
}

} // namespace velmo
