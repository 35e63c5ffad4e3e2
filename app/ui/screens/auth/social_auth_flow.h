#pragma once

#include "core/models/account_auth_results.h"
#include "core/models/social_auth_provider.h"
#include "core/models/vpn_profile_info.h"
#include "core/services/auth/desktop_owner_tunnel_bootstrap.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace velmo {

class AccountAuthService;
class AppLocalizations;
class LocalizationHost;
class SocialAuthTokenSource;

// Where the user goes after a social sign-in.
enum class SocialAuthDestination {
    // A usable tunnel session exists, or the flow failed late with the account signed in.
    main,
    // The account is signed in but no tunnel session was set up.
    vpnLogin,
};

struct SocialAuthFlowResult {
    bool success = false;
    // The user gave up in the browser; nothing to say.
    bool cancelled = false;
    std::optional<QString> errorMessage;
    std::optional<AccountAuthResult> authResult;
    std::optional<SocialAuthDestination> destination;

    static SocialAuthFlowResult succeeded(std::optional<AccountAuthResult> answer,
                                          SocialAuthDestination destination);
    static SocialAuthFlowResult failed(QString message,
                                       std::optional<AccountAuthResult> answer = std::nullopt);
    static SocialAuthFlowResult cancelledByUser();
};

// Set once the navigation after a sign-in completed, for the whole process; cleared when the
// next one starts.
bool& postSignInNavigationApplied();

// Google sign-in from the account screens: the token from the desktop browser flow, the
// service sign-in with it, the tunnel session, and the way to the home screen.
class SocialAuthFlow {
public:
    // What the flow talks to; the process's own unless a test puts others in.
    struct Services {
        std::function<AccountAuthService&()> accounts;
        // Sets up the tunnel session for the profile block of the sign-in answer.
        std::function<QCoro::Task<DesktopOwnerTunnelOutcome>(std::optional<VpnProfileInfo>)>
            bootstrapTunnel;

        static Services process();
    };

    // Never throws for a failed token or a refused sign-in; failures of the stores it writes
    // reach the caller.
    static QCoro::Task<SocialAuthFlowResult>
    signIn(LocalizationHost& localization, SocialAuthEntryContext entry,
           SocialAuthTokenSource& source, std::optional<QString> vpnUsername, Services services);

    // Leads a successful sign-in to the home screen through the root navigator; nothing for
    // any other result. `context` may be gone already.
    static QCoro::Task<void> navigateAfterSignIn(SocialAuthFlowResult result,
                                                 QPointer<QWidget> context, Services services);

private:
    static QCoro::Task<void> navigationStep(SocialAuthFlowResult result, QPointer<QWidget> context,
                                            Services services);
};

// The text a failure of the desktop Google flow shows.
QString googleDesktopOAuthFailureText(const AppLocalizations& l10n, const QString& code);

} // namespace velmo
