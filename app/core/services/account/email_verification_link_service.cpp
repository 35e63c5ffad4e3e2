/*
 * Holds one instance for the program, made on first use; making it sets up the incoming-link
 * receiver.
 */
#include "core/services/account/email_verification_link_service.h"

#include "platform/incoming_links.h"

namespace velmo {

EmailVerificationLinkService& EmailVerificationLinkService::instance()
{
    static EmailVerificationLinkService service;
    return service;
}

EmailVerificationLinkService::EmailVerificationLinkService()
{
    IncomingLinks::instance();
}

} // namespace velmo
