/*
 * Renders a CacheStats snapshot as JSON and as a one-line summary.
 */
#include "core/services/cache/cache_stats.h"

#include "core/services/cache/cache_metadata.h"

namespace velmo {

nlohmann::json CacheStats::toJson() const
{
    // totalSizeMB divides by 1048576, so 1572864 bytes appear as 1.5. lastCleanup uses the same
    // zone-less local format as cache records.
    return {{"entryCount", entryCount},
            {"totalSizeBytes", totalSizeBytes},
            {"totalSizeMB", totalSizeMB()},
            {"validEntries", validEntries},
            {"expiredEntries", expiredEntries},
            {"hitRate", hitRate},
            {"missRate", missRate},
            {"lastCleanup", CacheMetadata::formatTime(lastCleanup).toStdString()},
            {"customStats", customStats}};
}

QString CacheStats::toString() const
{
    // hitRate is held as a fraction and shown as a percentage with one decimal, so 0.875 prints as
    // 87.5%.
    return QStringLiteral("CacheStats(entries: %1, size: %2MB, valid: %3, expired: %4, "
                          "hitRate: %5%)")
        .arg(entryCount)
        .arg(totalSizeMB(), 0, 'f', 1)
        .arg(validEntries)
        .arg(expiredEntries)
        .arg(hitRate * 100.0, 0, 'f', 1);
}

} // namespace velmo
