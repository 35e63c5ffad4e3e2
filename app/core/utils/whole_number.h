#pragma once

#include <QString>

#include <optional>

namespace velmo {

// Reads a whole decimal number: optional blanks around it, an optional sign, then digits
// only. Nothing for any other text or a number outside 64 bits.
std::optional<qint64> parseWholeNumber(const QString& text);

} // namespace velmo
