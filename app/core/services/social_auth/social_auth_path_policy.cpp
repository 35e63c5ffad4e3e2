/*
 * Plans every social sign-in as a bare login and recognizes the password-collision error code
 * regardless of case and surrounding spaces.
 */
#include "core/services/social_auth/social_auth_path_policy.h"

namespace velmo {

namespace {

// Trimmed and in lower case; an empty code is none.
std::optional<QString> normalizedCode(const std::optional<QString>& code)
{
    if (!code)
        return std::nullopt;
    const QString normalized = code->trimmed().toLower();
    if (normalized.isEmpty())
        return std::nullopt;
    return normalized;
}

} // namespace

// The stored e-mail is ignored; the plan never varies.
SocialAuthPathPlan SocialAuthPathPolicy::plan(const std::optional<QString>&)
{
    return {SocialAuthInitialPath::bareLogin};
}

bool SocialAuthPathPolicy::isPasswordCollisionConflict(const std::optional<QString>& errorCode)
{
    // " Account_Exists_Use_Password " matches; a missing or blank code never does.
    return normalizedCode(errorCode) == QStringLiteral("account_exists_use_password");
}

} // namespace velmo
