/*
 * Builds the text of log lines: a bracketed local time of day, a source tag, optional marks for
 * category and level, then the message. appendTimeStamp writes the time with fixed-width
 * zero-padded fields and feeds timeStamp, appLine and openVpnLine. localTimeOfDay turns epoch
 * milliseconds into a local QTime and keeps a per-thread zone offset between calls.
 */
#include "core/utils/logging/log_line_format.h"

#include <limits>

namespace velmo::LogLineFormat {

namespace {

// Writes digits right to left and keeps only the low `width` of them, so 42 at width 3 gives
// "042". `width` must not exceed 4, the size of `digits`.
void appendPadded(QString& out, int value, int width)
{
    char digits[4];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = char('0' + value % 10);
        value /= 10;
    }
    out.append(QLatin1StringView(digits, width));
}

void appendTimeStamp(QString& out, const QTime& time)
{
    out += u'[';
    appendPadded(out, time.hour(), 2);
    out += u':';
    appendPadded(out, time.minute(), 2);
    out += u':';
    appendPadded(out, time.second(), 2);
    out += u'.';
    appendPadded(out, time.msec(), 3);
    out += u']';
}

} // namespace

QString timeStamp(const QDateTime& time)
{
    QString out;
    // "[HH:MM:SS.mmm]" is 14 characters.
    out.reserve(14);
    appendTimeStamp(out, time.time());
    return out;
}

QTime localTimeOfDay(qint64 utcMs)
{
    constexpr qint64 quarterHour = 15 * 60 * 1000;
    constexpr qint64 day = 24 * 60 * 60 * 1000;
    thread_local qint64 cachedQuarter = std::numeric_limits<qint64>::min();
    thread_local qint64 offsetMs = 0;
    // Floor division, so times before the epoch land in the right quarter: -1 ms gives quarter -1,
    // not 0.
    const qint64 quarter = utcMs / quarterHour - (utcMs % quarterHour < 0 ? 1 : 0);
    // The cached offset is per thread and is refreshed only when the quarter hour changes.
    if (quarter != cachedQuarter) {
        cachedQuarter = quarter;
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(utcMs).offsetFromUtc()) * 1000;
    }
    // Double modulo keeps the result in [0, day) when the shifted time is negative: -1000 gives
    // day - 1000, which is 23:59:59.000.
    return QTime::fromMSecsSinceStartOfDay(int(((utcMs + offsetMs) % day + day) % day));
}

QString categoryMark(const QString& category)
{
    struct Mark {
        QLatin1StringView category;
        const char16_t* mark;
    };
    static const Mark marks[] = {
        {QLatin1StringView("vpn"), u"\U0001F50C"},
        {QLatin1StringView("auth"), u"\U0001F510"},
        {QLatin1StringView("network"), u"\U0001F310"},
        {QLatin1StringView("location"), u"\U0001F30D"},
        {QLatin1StringView("cache"), u"\U0001F4BE"},
        {QLatin1StringView("performance"), u"\U0001F4CA"},
        {QLatin1StringView("security"), u"\U0001F512"},
        {QLatin1StringView("ui"), u"\U0001F3A8"},
        {QLatin1StringView("system"), u"\u2699\uFE0F"},
        {QLatin1StringView("connection"), u"\U0001F504"},
    };
    // A case-insensitive linear search; an unknown category yields an empty mark.
    for (const auto& entry : marks)
        if (category.compare(entry.category, Qt::CaseInsensitive) == 0)
            return QString::fromUtf16(entry.mark);
    return {};
}

QString levelMark(LogLevel level)
{
    switch (level) {
    case LogLevel::warning:
        return QStringLiteral("\u26A0\uFE0F");
    case LogLevel::error:
        return QStringLiteral("\u274C");
    case LogLevel::success:
        return QStringLiteral("\u2705");
    case LogLevel::info:
        break;
    }
    // Info and any value not handled above get this mark.
    return QStringLiteral("\U0001F4E3");
}

QString appLine(QTime time, const QString& category, LogLevel level, const QString& message,
                const std::optional<QString>& error)
{
    QString line;
    // Only an estimate of the fixed parts, to avoid regrowing while appending.
    line.reserve(message.size() + 40 + (error ? error->size() + 10 : 0));
    appendTimeStamp(line, time);
    line += QLatin1StringView(" [VelmoVPN] ");
    line += categoryMark(category);
    line += u' ';
    line += levelMark(level);
    line += u' ';
    line += message;
    // The error and its " | Error: " separator are added only when an error is given.
    if (error) {
        line += QLatin1StringView(" | Error: ");
        line += *error;
    }
    return line;
}

QString openVpnLine(QTime time, const QString& message)
{
    QString line;
    line.reserve(message.size() + 26);
    appendTimeStamp(line, time);
    line += QLatin1StringView(" [OpenVPN] ");
    line += message;
    return line;
}

QString headerLine(const QDateTime& time, const QString& text)
{
    // No separator is added between the stamp, `text` and the date, so `text` supplies its own
    // spacing.
    return timeStamp(time) + text + time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           QLatin1StringView(" =====");
}

} // namespace velmo::LogLineFormat
