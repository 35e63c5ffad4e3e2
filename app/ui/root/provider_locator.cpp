/*
 * Reaches the auth service through the current AppContext, and falls back to
 * AuthService::instance() when no context has been made current.
 */
#include "ui/root/provider_locator.h"

#include "ui/root/app_context.h"

#include "core/services/auth/auth_service.h"

namespace velmo {

AuthService* ProviderLocator::tryAuthService() noexcept
{
    AppContext* context = AppContext::current();
    return context ? &context->authService() : nullptr;
}

AuthService& ProviderLocator::authServiceOrNew()
{
    if (AuthService* provided = tryAuthService())
        return *provided;
    return AuthService::instance();
}

} // namespace velmo
