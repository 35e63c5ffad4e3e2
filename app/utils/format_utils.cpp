/*
 * Formats byte counts in binary units, and durations as clock text with day, month and year
 * prefixes, counting months as 30 days and years as 365.
 */
#include "utils/format_utils.h"

#include <algorithm>
#include <bit>

namespace velmo {

QString FormatUtils::formatBytes(qint64 count)
{
    if (count < 1)
        return QStringLiteral("0 B");
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    // The unit comes from the highest set bit: 1536 has 11 bits, so (11-1)/10 is 1 and the text is
    // 1.5 KB; counts of 2^50 and more stay in TB.
    const int bitLength = std::bit_width(quint64(count));
    const int unit = std::min((bitLength - 1) / 10, 4);
    const double value = double(count) / double(quint64(1) << (10 * unit));
    return QString::number(value, 'f', 1) + u' ' + QLatin1StringView(units[unit]);
}

QString FormatUtils::formatDataUsage(const QString& kind, qint64 bytesIn, qint64 bytesOut)
{
    const QString lower = kind.toLower();
    if (lower == u"download")
        return formatBytes(bytesIn);
    if (lower == u"upload")
        return formatBytes(bytesOut);
    return QStringLiteral("0 B");
}

QString FormatUtils::formatDuration(std::chrono::milliseconds duration)
{
    const qint64 totalSeconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    const qint64 days = totalSeconds / 86400;
    const auto two = [](qint64 value) {
        return QStringLiteral("%1").arg(value, 2, 10, QChar(u'0'));
    };
    const QString clock = two(totalSeconds / 3600 % 24) + u':' + two(totalSeconds / 60 % 60) +
                          u':' + two(totalSeconds % 60);
    if (days < 1)
        return clock;
    if (days < 30)
        return QStringLiteral("%1d %2").arg(days).arg(clock);
    // Example: 400 days is 1y 35d, but 364 days is 12mo 4d, since months are 30 days.
    if (days < 365)
        return QStringLiteral("%1mo %2d %3").arg(days / 30).arg(days % 30).arg(clock);
    return QStringLiteral("%1y %2d %3").arg(days / 365).arg(days % 365).arg(clock);
}

} // namespace velmo
