/*
 * Builds and reads the outcome of one server profile fetch. Each factory starts from the default
 * record (status 200, notModified false) and fills only its own fields, so a failure carries no
 * profile and a not-modified result carries only an etag and status 304. Callers then test the
 * record with isSuccess, hasPartnerUserPass and isPartnerAccessDenied.
 */
#include "core/models/server_config_fetch_result.h"

namespace velmo {

ServerConfigFetchResult ServerConfigFetchResult::ok(QString ovpn, std::optional<QString> authMode,
                                                    std::optional<QString> etag,
                                                    std::optional<QString> password,
                                                    std::optional<QString> username)
{
    ServerConfigFetchResult result;
    result.ovpn = std::move(ovpn);
    result.authMode = std::move(authMode);
    result.etag = std::move(etag);
    result.password = std::move(password);
    result.username = std::move(username);
    return result;
}

ServerConfigFetchResult ServerConfigFetchResult::failure(int status, std::optional<QString> message,
                                                         std::optional<QString> errorCode)
{
    ServerConfigFetchResult result;
    // The status is kept as given and not checked to be an error code.
    result.status = status;
    result.message = std::move(message);
    result.errorCode = std::move(errorCode);
    return result;
}

ServerConfigFetchResult ServerConfigFetchResult::notModifiedWith(std::optional<QString> etag)
{
    ServerConfigFetchResult result;
    result.notModified = true;
    result.etag = std::move(etag);
    result.status = 304;
    return result;
}

bool ServerConfigFetchResult::isSuccess() const
{
    // Not modified succeeds without a profile; otherwise the profile must be present and
    // non-empty, so ok("") is not a success.
    return notModified || (ovpn && !ovpn->isEmpty());
}

bool ServerConfigFetchResult::hasPartnerUserPass() const
{
    // Only the user name is trimmed: a name of blanks fails, a password of blanks passes.
    return username && !username->trimmed().isEmpty() && password && !password->isEmpty();
}

bool ServerConfigFetchResult::isPartnerAccessDenied() const
{
    // The exact code counts at any status; otherwise a 403 whose code holds "partner" in any
    // letter case, such as "PARTNER_BLOCKED", counts too.
    if (errorCode == u"partner_access_denied")
        return true;
    return status == 403 && errorCode && errorCode->toLower().contains(u"partner");
}

} // namespace velmo
