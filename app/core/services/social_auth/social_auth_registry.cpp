/*
 * Lists the process-wide Google source as the only social sign-in source.
 */
#include "core/services/social_auth/social_auth_registry.h"

#include "core/services/social_auth/google_social_auth_token_source.h"

namespace velmo {

QList<SocialAuthTokenSource*> SocialAuthRegistry::supportedSources()
{
    return {&GoogleSocialAuthTokenSource::instance()};
}

} // namespace velmo
