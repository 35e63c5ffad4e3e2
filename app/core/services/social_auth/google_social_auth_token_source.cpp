/*
 * Adapts the desktop OAuth flow to the social sign-in source interface, and reads the status
 * number out of Google API error messages.
 */
#include "core/services/social_auth/google_social_auth_token_source.h"

#include "core/exceptions/platform_errors.h"
#include "core/utils/application_scope.h"
#include "platform/desktop_url_launcher.h"

#include <QRegularExpression>

namespace velmo {

GoogleSocialAuthTokenSource::GoogleSocialAuthTokenSource(GoogleDesktopOAuthFlow flow)
    : m_flow(std::move(flow))
{
}

GoogleSocialAuthTokenSource& GoogleSocialAuthTokenSource::instance()
{
    // The factory builds the flow with the desktop browser launcher and the build's settings.
    return ApplicationScope::single<GoogleSocialAuthTokenSource>([] {
        return std::make_unique<GoogleSocialAuthTokenSource>(GoogleDesktopOAuthFlow(
            std::make_shared<DesktopUrlLauncher>(), GoogleDesktopOAuthFlow::Settings::fromBuild()));
    });
}

QCoro::Task<std::optional<QString>> GoogleSocialAuthTokenSource::obtainIdToken()
{
    // A successful run always yields a token; the flow's failures propagate as exceptions.
    co_return co_await m_flow.obtainIdToken();
}

QCoro::Task<void> GoogleSocialAuthTokenSource::signOut()
{
    co_return;
}

std::optional<int>
GoogleSocialAuthTokenSource::extractGoogleApiExceptionStatus(const PlatformChannelError& error)
{
    // For "ApiException: 10" this gives 10; a missing message is matched as empty text, and digits
    // too long for an int fail toInt and give none.
    static const QRegularExpression pattern(QStringLiteral("ApiException:\\s*(\\d+)"));
    const QRegularExpressionMatch match = pattern.match(error.message().value_or(QString()));
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int status = match.captured(1).toInt(&ok);
    if (!ok)
        return std::nullopt;
    return status;
}

} // namespace velmo
