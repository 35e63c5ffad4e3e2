#pragma once

#include <QString>

#include <chrono>

namespace velmo {

// Byte counts and durations as the traffic and session displays write them.
class FormatUtils {
public:
    // "0 B" below 1; otherwise one decimal and the largest fitting unit up to TB: 1.5 KB.
    static QString formatBytes(qint64 count);
    // The bytes in for "download", the bytes out for "upload" (any case), else "0 B".
    static QString formatDataUsage(const QString& kind, qint64 bytesIn, qint64 bytesOut);
    // 01:01:01, 1d 02:03:04, 1mo 15d 01:00:00 or 1y 35d 00:00:00.
    static QString formatDuration(std::chrono::milliseconds duration);
};

} // namespace velmo
