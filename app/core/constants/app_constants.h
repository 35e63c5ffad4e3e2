#pragma once

#include <QString>

#include <optional>

namespace velmo {

class AppConstants {
public:
    // Scheme and host of the service's web site, set when the program is built.
    static QString webBase();

    // The flag image of a two-letter country code (trimmed, any case); none for "xx", an
    // empty or missing code and anything else.
    static std::optional<QString> flagUrlForCountryCode(const std::optional<QString>& code);
    // The same, or the placeholder flag "xx".
    static QString getFlagUrl(const std::optional<QString>& code);
};

} // namespace velmo
