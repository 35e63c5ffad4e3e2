#pragma once

#include <QString>

namespace velmo {

// The redaction pass every log line and logged error text goes through: credentials and
// tokens, e-mail and IP addresses, coordinates, places, server names and sensitive URL
// parameters are masked; clock-style durations survive.
class LogRedactor {
public:
    // Never fails; a text no rule matches comes back unchanged.
    static QString sanitize(const QString& text);
};

} // namespace velmo
