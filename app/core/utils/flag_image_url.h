#pragma once

#include <QString>

#include <optional>

namespace velmo {

// The flag image of a two-letter country code (trimmed, any case) on the service's web site;
// none for "xx", an empty or missing code and anything else. Server rows need it below the
// service API layer, so it reads the web origin from the build settings itself.
std::optional<QString> flagImageUrl(const std::optional<QString>& countryCode);
// A flag image the service named when not empty, else the one of the country code.
std::optional<QString> flagImageUrlOr(const std::optional<QString>& given,
                                      const std::optional<QString>& countryCode);
// The flag emoji of a two-letter country code (trimmed, any case), else the globe emoji; what
// a flag shows while its image cannot be had.
QString countryFlagEmoji(const std::optional<QString>& countryCode);

} // namespace velmo
