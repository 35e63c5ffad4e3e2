/*
 * Runs a Google sign-in in a fixed order: it records the launch choice, switches the user mode to
 * owner, gets an ID token from the given token source, passes it to the account service through
 * SocialAuthOrchestrator, and finally sets up the tunnel session and picks the destination from
 * that outcome. A failed token or a refused sign-in records an analytics event and comes back as a
 * SocialAuthFlowResult with a localised message, not as an exception. navigateAfterSignIn then
 * takes the root navigator to the home screen. A process-wide flag makes its second, next-frame
 * attempt do nothing once the first one has finished.
 */
#include "ui/screens/auth/social_auth_flow.h"

#include "ui/navigation/root_navigator.h"
#include "ui/root/provider_locator.h"
#include "ui/root/repaint_frames.h"
#include "ui/screens/entry/app_entry_gate.h"

#include "core/error_handling/user_facing_errors.h"
#include "core/providers/localization_host.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/account/user_mode_store.h"
#include "core/services/analytics/analytics_service.h"
#include "core/services/social_auth/google_desktop_oauth_exception.h"
#include "core/services/social_auth/social_auth_orchestrator.h"
#include "core/services/social_auth/social_auth_path_policy.h"
#include "core/services/social_auth/social_auth_token_source.h"
#include "core/utils/async_utils.h"
#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"
#include "l10n/app_localizations.h"

namespace velmo {

namespace {

// Step names sent with authSocialFailure, telling a failure while getting the token apart from a
// failure of the service sign-in.
const QString kTokenStep = QStringLiteral("google_sdk");
const QString kServiceStep = QStringLiteral("auth_social_google");

// A failure of the token step, taken out of its handler: nothing may be awaited in one.
struct TokenFailure {
    // Filled only from a GoogleDesktopOAuthException; when it is set, the failure text comes from
    // googleDesktopOAuthFailureText instead of the generic provider fallback.
    std::optional<QString> oauthCode;
    std::optional<QString> detail;
    QString text;
};

} // namespace

// Leaves errorMessage and cancelled unset; destination is always set, which is what
// navigateAfterSignIn requires before it does anything.
SocialAuthFlowResult SocialAuthFlowResult::succeeded(std::optional<AccountAuthResult> answer,
                                                     SocialAuthDestination destination)
{
    SocialAuthFlowResult result;
    result.success = true;
    result.authResult = std::move(answer);
    result.destination = destination;
    return result;
}

// Leaves success false and destination unset, so navigateAfterSignIn ignores this result; the
// refused answer can still be attached for the caller.
SocialAuthFlowResult SocialAuthFlowResult::failed(QString message,
                                                  std::optional<AccountAuthResult> answer)
{
    SocialAuthFlowResult result;
    result.errorMessage = std::move(message);
    result.authResult = std::move(answer);
    return result;
}

// No message and no answer: the caller shows nothing for a cancelled browser flow.
SocialAuthFlowResult SocialAuthFlowResult::cancelledByUser()
{
    SocialAuthFlowResult result;
    result.cancelled = true;
    return result;
}

// A function-local static, so there is a single flag for the process, created on first use and
// returned by reference so callers can set it directly.
bool& postSignInNavigationApplied()
{
    static bool applied = false;
    return applied;
}

// Codes from the loopback, callback and browser-launch stages read as a connection failure, a
// missing client secret or a failed token exchange read as a Google sign-in failure, and any other
// code, unknown ones included, gets the generic provider text.
QString googleDesktopOAuthFailureText(const AppLocalizations& l10n, const QString& code)
{
    static const QStringList unreachable{
        QStringLiteral("loopback_bind_failed"),    QStringLiteral("callback_timeout"),
        QStringLiteral("callback_missing_code"),   QStringLiteral("callback_error"),
        QStringLiteral("callback_state_mismatch"), QStringLiteral("browser_launch_failed")};
    if (unreachable.contains(code))
        return l10n.errConnectionFailed();
    if (code == QLatin1String("missing_client_secret") ||
        code == QLatin1String("token_exchange_failed"))
        return l10n.errGoogleSignInFailed();
    return UserFacingErrors::socialProviderFallback(l10n);
}

SocialAuthFlow::Services SocialAuthFlow::Services::process()
{
    Services services;
    // Looks up the singleton at each call instead of holding a reference taken when the services
    // are built.
    services.accounts = []() -> AccountAuthService& { return AccountAuthService::instance(); };
    services.bootstrapTunnel = [](std::optional<VpnProfileInfo> vpn) {
        return DesktopOwnerTunnelBootstrap::instance().bootstrap(
            ProviderLocator::authServiceOrNew(), std::move(vpn));
    };
    return services;
}

QCoro::Task<SocialAuthFlowResult> SocialAuthFlow::signIn(LocalizationHost& localization,
                                                         SocialAuthEntryContext entry,
                                                         SocialAuthTokenSource& source,
                                                         std::optional<QString> vpnUsername,
                                                         Services services)
{
    const QString provider = QStringLiteral("google");
    // Both awaits run before the browser flow and sit outside the try, so a failure here reaches
    // the caller, as the header states.
    co_await AnalyticsService::authLaunchChoice(provider);
    co_await UserModeStore::setMode(UserMode::owner);

    std::optional<QString> token;
    std::optional<TokenFailure> failure;
    try {
        token = co_await source.obtainIdToken();
    } catch (const GoogleDesktopOAuthException& error) {
        failure = TokenFailure{error.code(), error.detail(), error.toString()};
    } catch (...) {
        failure =
            TokenFailure{std::nullopt, std::nullopt, describeException(std::current_exception())};
    }
    // A coded OAuth failure is checked first; an uncoded exception falls to the next branch and is
    // reported under the "sdk_error" code.
    if (failure && failure->oauthCode) {
        co_await AnalyticsService::authSocialFailure(failure->oauthCode, kTokenStep,
                                                     failure->detail);
        co_return SocialAuthFlowResult::failed(
            googleDesktopOAuthFailureText(localization.l10n(), *failure->oauthCode));
    }
    if (failure) {
        debugTrace(QStringLiteral("[VelmoVPN][auth] SocialAuthFlow SDK error: ") + failure->text);
        const std::optional<QString> code = QStringLiteral("sdk_error");
        const std::optional<QString> text = failure->text;
        co_await AnalyticsService::authSocialFailure(code, kTokenStep, text);
        co_return SocialAuthFlowResult::failed(
            UserFacingErrors::socialProviderFallback(localization.l10n()));
    }
    // No token without an exception means the user gave up; this is the only path that returns
    // cancelledByUser.
    if (!token) {
        co_await AnalyticsService::authSocialCancelled();
        co_return SocialAuthFlowResult::cancelledByUser();
    }
    // An empty token counts as a failure, not a cancellation.
    if (token->isEmpty()) {
        const std::optional<QString> code = QStringLiteral("missing_id_token");
        co_await AnalyticsService::authSocialFailure(code, kTokenStep);
        co_return SocialAuthFlowResult::failed(
            UserFacingErrors::socialProviderFallback(localization.l10n()));
    }

    AccountAuthService& accounts = services.accounts();
    SocialAuthOrchestrator orchestrator(accounts);
    const SocialAuthPathPlan plan = SocialAuthPathPolicy::plan(std::nullopt);
    const SocialAuthOrchestrationResult orchestration =
        co_await orchestrator.authenticate(*token, plan, vpnUsername);
    const AccountAuthResult answer = orchestration.result;
    // The destination is main only when the tunnel bootstrap reports ready; any other outcome
    // sends the signed-in account to the VPN login instead.
    if (answer.success) {
        const bool fromSignUp = entry == SocialAuthEntryContext::signUp;
        co_await AnalyticsService::authSocialSuccess(fromSignUp, answer.isNewUser);
        if (answer.isNewUser)
            co_await AnalyticsService::saveConnectSuccess(provider);
        const DesktopOwnerTunnelOutcome outcome = co_await services.bootstrapTunnel(answer.vpn);
        co_return SocialAuthFlowResult::succeeded(
            answer, outcome == DesktopOwnerTunnelOutcome::ready ? SocialAuthDestination::main
                                                                : SocialAuthDestination::vpnLogin);
    }
    // A refused sign-in carries the HTTP status to analytics, and the answer is kept in the result
    // so its error code stays available.
    co_await AnalyticsService::authSocialFailure(answer.errorCode, kServiceStep, answer.message,
                                                 answer.httpStatus);
    co_return SocialAuthFlowResult::failed(
        UserFacingErrors::socialAuth(localization.l10n(), answer.errorCode, answer.message,
                                     answer.validationErrors.value_or(ValidationErrors{})),
        answer);
}

QCoro::Task<void> SocialAuthFlow::navigateAfterSignIn(SocialAuthFlowResult result,
                                                      QPointer<QWidget> context, Services services)
{
    if (!result.success || !result.destination)
        co_return;
    // Cleared before the first step, so a flag left set by an earlier sign-in in this process does
    // not skip this navigation.
    postSignInNavigationApplied() = false;
    co_await navigationStep(result, context, services);
    // Once more after the next frame, for a first run that a rebuild overtook; it does
    // nothing when the first one completed.
    afterFrame(nullptr, [result, context, services] {
        // The lambda cannot await, so the second attempt runs detached; navigationStep returns at
        // once if the first attempt already set the flag.
        startDetached(navigationStep(result, context, services),
                      QStringLiteral("navigation after sign-in"));
    });
}

QCoro::Task<void> SocialAuthFlow::navigationStep(SocialAuthFlowResult result,
                                                 QPointer<QWidget> context, Services services)
{
    // Stops the second attempt after a completed first one.
    if (postSignInNavigationApplied())
        co_return;
    QPointer<RootNavigator> navigator = RootNavigator::current();
    // The entry gate is searched from the calling widget while it still exists, and from the
    // current root navigator otherwise.
    QPointer<AppEntryGateScope> gate = context ? AppEntryGateScope::maybeOf(context) : nullptr;
    if (!gate && navigator)
        gate = AppEntryGateScope::maybeOf(navigator);
    // For the VPN-login destination the tunnel bootstrap runs once more with the answer's profile
    // block, or with none when the result has no answer; both destinations then go through
    // completeToMain.
    if (result.destination == SocialAuthDestination::vpnLogin) {
        std::optional<VpnProfileInfo> vpn;
        if (result.authResult)
            vpn = result.authResult->vpn;
        co_await services.bootstrapTunnel(vpn);
    }
    DashboardSignInNavigation::completeToMain(
        navigator ? navigator.data() : RootNavigator::current(), gate.data());
    // Set only after completeToMain has returned, so an attempt cut short before this line leaves
    // the next-frame attempt free to run.
    postSignInNavigationApplied() = true;
}

} // namespace velmo
