#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <optional>

namespace velmo {

// The text forms of field values inside an event's text form. Absent values read "null".

// Hours, then zero-padded minutes, seconds and microseconds: "0:01:30.500000".
QString durationText(std::chrono::microseconds duration);

// The shortest text that reads back as the same number, always with a fraction or an
// exponent: "1.0", "0.3", "1e-7".
QString doubleText(double value);

// Maps as "{key: value, other: 2}", lists as "[a, b]", texts unquoted, null as "null".
QString valueText(const QVariant& value);
QString listText(const QStringList& values);

QString boolText(bool value);
QString textOrNull(const std::optional<QString>& value);
QString textOrNull(const std::optional<qint64>& value);
QString textOrNull(const std::optional<bool>& value);
QString textOrNull(const std::optional<std::chrono::microseconds>& duration);

} // namespace velmo
