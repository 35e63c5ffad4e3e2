/*
 * Names the social providers and builds the entry tag recorded after a sign-in.
 */
#include "core/models/social_auth_provider.h"

namespace velmo {

QString socialAuthProviderName(SocialAuthProvider provider)
{
    switch (provider) {
    case SocialAuthProvider::google:
        return QStringLiteral("google");
    }
    // Reached only for a value outside the enum; gives an empty name.
    return {};
}

QString entrySourceSuffix(SocialAuthProvider provider, SocialAuthEntryContext context)
{
    // Every context other than signUp gives "login".
    const QString entry = context == SocialAuthEntryContext::signUp ? QStringLiteral("signup")
                                                                    : QStringLiteral("login");
    return entry + QLatin1Char('_') + socialAuthProviderName(provider);
}

} // namespace velmo
