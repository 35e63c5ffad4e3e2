#pragma once

#include "core/utils/logging/app_logger.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmo {

// How a log line reads: "[09:05:03.042] [VelmoVPN] 🔌 📣 message".
namespace LogLineFormat {

// The local time of day as [HH:MM:SS.mmm].
QString timeStamp(const QDateTime& time);

// The local time of day at `utcMs` (milliseconds since the epoch). The zone's offset is looked
// up once per quarter hour, the finest step at which zones change their offset.
QTime localTimeOfDay(qint64 utcMs);

// The mark of one of the ten known categories (compared in lower case), else empty.
QString categoryMark(const QString& category);
QString levelMark(LogLevel level);

// An application line; the message and error text are already redacted.
QString appLine(QTime time, const QString& category, LogLevel level, const QString& message,
                const std::optional<QString>& error = std::nullopt);

// A line of the OpenVPN log; the message is already redacted.
QString openVpnLine(QTime time, const QString& message);

// A header written into a log file, e.g. " ===== App Logger Initialized at ".
QString headerLine(const QDateTime& time, const QString& text);

} // namespace LogLineFormat

} // namespace velmo
