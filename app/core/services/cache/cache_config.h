#pragma once

#include <QtGlobal>

#include <chrono>

namespace velmo {

// The fixed settings of one cache.
struct CacheConfig {
    // Time to live of a preference written without one of its own.
    std::chrono::milliseconds defaultTtl;
    // Above either limit the clean-up drops the least recently used entries.
    qint64 maxEntries = 0;
    qint64 maxSizeBytes = 0;
    std::chrono::milliseconds cleanupInterval;
};

} // namespace velmo
