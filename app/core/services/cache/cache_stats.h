#pragma once

#include <QDateTime>
#include <QString>

#include "platform/json.h"

namespace velmo {

// A snapshot of one cache's bookkeeping and read counters.
struct CacheStats {
    qint64 entryCount = 0;
    qint64 totalSizeBytes = 0;
    qint64 validEntries = 0;
    qint64 expiredEntries = 0;
    double hitRate = 0.0;
    double missRate = 0.0;
    QDateTime lastCleanup;
    nlohmann::json customStats = nlohmann::json::object();

    double totalSizeMB() const { return double(totalSizeBytes) / 1048576.0; }

    nlohmann::json toJson() const;
    QString toString() const;
};

} // namespace velmo
