#pragma once

#include <QString>

#include <optional>

namespace velmo {

// English country names of the service's two-letter codes, and the location label of a server.
class CountryUtils {
public:
    static const QString kUnknownLocation;
    static const QString kUnknownCode;

    // A text of exactly two characters, any case, that the table knows; else "Unknown Location".
    static QString getCountryNameFromCode(const QString& code);
    // The name spelt exactly as in the table; else "XX".
    static QString getCountryCodeFromName(const QString& name);
    // The two ASCII letters at the start of the name (after blanks) when the table knows them;
    // else "XX".
    static QString extractCountryCodeFromServerName(const QString& serverName);
    // The country, else the city, trimmed; else the empty text.
    static QString getServerDisplayLabel(const std::optional<QString>& city,
                                         const QString& country);
    // What tells one server of a country from the next: the city, else the server's own name,
    // else the country; trimmed.
    static QString getServerPlaceLabel(const std::optional<QString>& city, const QString& name,
                                       const QString& country);
};

} // namespace velmo
