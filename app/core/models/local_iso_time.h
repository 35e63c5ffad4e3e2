#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmo {

// The stored and shown form of a time: local date "T" time with milliseconds, no zone.
QString localIsoText(const QDateTime& time);

// Reads an ISO-8601 date-time, a blank between date and time allowed: absolute with an offset
// or "Z", local when it names no zone, any number of fraction digits. None when it is not one.
std::optional<QDateTime> parseIsoDateTime(const QString& text);

} // namespace velmo
