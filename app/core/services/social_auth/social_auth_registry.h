#pragma once

#include "core/services/social_auth/social_auth_token_source.h"

#include <QList>

namespace velmo {

// The social sign-in sources this client offers, in order; on the desktop only Google.
class SocialAuthRegistry {
public:
    // A list of the caller's own: nothing done to it reaches the registry.
    static QList<SocialAuthTokenSource*> supportedSources();
};

} // namespace velmo
