#pragma once

#include "../auth/tunnel_session_fixture.h"
#include "core/services/cache/base_cache_service.h"

namespace velmo::test {

// The tunnel-session fixture with a cache environment in its temporary folder, on its clock and
// preferences: where the catalog caches of a test live.
class CatalogCacheFixture : public TunnelSessionFixture {
protected:
    CacheEnvironment environment()
    {
        CacheEnvironment result;
        result.clock = &clock;
        result.cacheRoot = folder.filePath("cache");
        result.preferences = [this] { return preferences; };
        return result;
    }
};

} // namespace velmo::test
