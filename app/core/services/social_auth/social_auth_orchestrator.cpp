/*
 * Hands the provider's ID token and the optional VPN username to the account service's social
 * sign-in and wraps its result; the plan argument is not read.
 */
#include "core/services/social_auth/social_auth_orchestrator.h"

#include "core/services/account/account_auth_service.h"

namespace velmo {

SocialAuthOrchestrator::SocialAuthOrchestrator(AccountAuthService& accounts) : m_accounts(accounts)
{
}

QCoro::Task<SocialAuthOrchestrationResult>
SocialAuthOrchestrator::authenticate(QString idToken, SocialAuthPathPlan,
                                     std::optional<QString> vpnUsername)
{
    AccountAuthResult result =
        co_await m_accounts.signInWithSocial(std::move(idToken), std::move(vpnUsername));
    co_return SocialAuthOrchestrationResult{std::move(result)};
}

} // namespace velmo
