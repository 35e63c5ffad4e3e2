/*
 * Finds a header by lower-casing the asked name to match the map's lower-case keys.
 */
#include "core/network/http_response.h"

namespace velmo {

std::optional<QString> HttpResponse::header(const QString& name) const
{
    const auto it = headers.find(name.toLower());
    if (it == headers.end())
        return std::nullopt;
    return it->second;
}

} // namespace velmo
