#pragma once

#include "core/services/social_auth/google_desktop_oauth_flow.h"
#include "core/services/social_auth/social_auth_token_source.h"

#include <optional>

namespace velmo {

class PlatformChannelError;

// Google sign-in as a social sign-in source: the desktop flow in the system browser.
class GoogleSocialAuthTokenSource final : public SocialAuthTokenSource {
public:
    explicit GoogleSocialAuthTokenSource(GoogleDesktopOAuthFlow flow);

    // The process's source: the build's Google client, opened in the desktop's browser.
    static GoogleSocialAuthTokenSource& instance();

    // Runs the flow: the ID token, or the flow's failure.
    QCoro::Task<std::optional<QString>> obtainIdToken() override;
    // The flow keeps no Google session, so there is nothing to forget.
    QCoro::Task<void> signOut() override;

    // The status number in a platform error's "ApiException: <number>" message, if any.
    static std::optional<int> extractGoogleApiExceptionStatus(const PlatformChannelError& error);

private:
    GoogleDesktopOAuthFlow m_flow;
};

} // namespace velmo
