/*
 * Builds the header sets of the service API. json is the base set, jsonWithBody adds the content
 * type on top of it, and bearer adds the token to either of those. bearerOnly builds its own
 * smaller set without the client marker.
 */
#include "core/http/velmo_api_headers.h"

namespace velmo {

namespace {

const QString kUserAgent = QStringLiteral("VelmoVPN-Mobile");
const QString kJson = QStringLiteral("application/json");

} // namespace

HttpHeaders VelmoApiHeaders::json(const HttpHeaders& extra)
{
    HttpHeaders headers{{QStringLiteral("X-Client"), QStringLiteral("mobile")},
                        {QStringLiteral("User-Agent"), kUserAgent},
                        {QStringLiteral("Accept"), kJson}};
    headers.setAll(extra);
    return headers;
}

HttpHeaders VelmoApiHeaders::jsonWithBody(const HttpHeaders& extra)
{
    // Starts from json() without extra entries, so the content type is set first and this call's
    // extra can still replace it.
    HttpHeaders headers = json();
    headers.set(QStringLiteral("Content-Type"), kJson);
    headers.setAll(extra);
    return headers;
}

HttpHeaders VelmoApiHeaders::bearer(const QString& token, bool withJsonBody)
{
    // bearer takes no extra entries; the base sets are built with their defaults and the token is
    // added on top.
    HttpHeaders headers = withJsonBody ? jsonWithBody() : json();
    headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
    return headers;
}

HttpHeaders VelmoApiHeaders::bearerOnly(const QString& token, bool withJsonBody)
{
    // Built from scratch rather than from json(), which is what leaves out X-Client.
    HttpHeaders headers{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token},
                        {QStringLiteral("User-Agent"), kUserAgent},
                        {QStringLiteral("Accept"), kJson}};
    if (withJsonBody)
        headers.set(QStringLiteral("Content-Type"), kJson);
    return headers;
}

} // namespace velmo
