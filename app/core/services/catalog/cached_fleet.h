#pragma once

#include "core/constants/server_list_cache_envelope.h"

#include <QByteArray>

#include <optional>

namespace velmo {

// The cached fleet read from its file's text in one pass: each row becomes a server as the parser
// meets it, with no tree of the whole fleet built first. Reads what
// ServerListCacheEnvelope::fromJsonMap reads from the parsed text; text that is no JSON object
// throws BaseCacheService::UnreadableJson.
std::optional<ServerListCacheEnvelope> readCachedFleet(const QByteArray& text);

} // namespace velmo
