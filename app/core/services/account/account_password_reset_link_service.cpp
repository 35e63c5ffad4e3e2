/*
 * Keeps one instance for the whole process. Building it only makes sure the program's
 * incoming-link receiver exists.
 */
#include "core/services/account/account_password_reset_link_service.h"

#include "platform/incoming_links.h"

namespace velmo {

AccountPasswordResetLinkService& AccountPasswordResetLinkService::instance()
{
    static AccountPasswordResetLinkService service;
    return service;
}

AccountPasswordResetLinkService::AccountPasswordResetLinkService()
{
    IncomingLinks::instance();
}

} // namespace velmo
