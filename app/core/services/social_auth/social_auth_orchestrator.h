#pragma once

#include "core/models/account_auth_results.h"
#include "core/services/social_auth/social_auth_path_policy.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace velmo {

class AccountAuthService;

// The account service's answer to a social sign-in.
struct SocialAuthOrchestrationResult {
    AccountAuthResult result;

    bool success() const { return result.success; }
};

// Turns a provider's ID token into a sign-in of the service account.
class SocialAuthOrchestrator {
public:
    explicit SocialAuthOrchestrator(AccountAuthService& accounts);

    // Signs the account in as the plan says; the only plan there is, a bare login, is the
    // account service's Google sign-in. The account service reports failures in its result;
    // nothing is caught here.
    QCoro::Task<SocialAuthOrchestrationResult>
    authenticate(QString idToken, SocialAuthPathPlan plan,
                 std::optional<QString> vpnUsername = std::nullopt);

private:
    AccountAuthService& m_accounts;
};

} // namespace velmo
