/*
 * A singleton built on first use whose only work is to call IncomingLinks::instance(), so the
 * program's link receiver exists from then on.
 */
#include "core/services/vpn/vpn_credentials_reset_link_service.h"

#include "platform/incoming_links.h"

namespace velmo {

VpnCredentialsResetLinkService& VpnCredentialsResetLinkService::instance()
{
    static VpnCredentialsResetLinkService service;
    return service;
}

VpnCredentialsResetLinkService::VpnCredentialsResetLinkService()
{
    IncomingLinks::instance();
}

} // namespace velmo
