/*
 * Answers who is signed in by combining the account service, the tunnel auth service, the secure
 * credential store and the auth state store. hasAppSignedInIdentity tries the in-memory checks
 * first, then the stored VPN credentials, and only then initializes tunnel auth and asks it.
 */
#include "core/services/auth/app_session_identity.h"

#include "core/services/account/user_mode_store.h"
#include "core/utils/application_scope.h"

namespace velmo {

AppSessionIdentity::AppSessionIdentity(AccountAuthService& account, AuthService& tunnel,
                                       SecureCredentialStore& store, AuthStateStore& state)
    : m_account(account), m_tunnel(tunnel), m_store(store), m_state(state)
{
}

AppSessionIdentity& AppSessionIdentity::instance()
{
    return ApplicationScope::single<AppSessionIdentity>([] {
        return std::make_unique<AppSessionIdentity>(
            AccountAuthService::instance(), AuthService::instance(),
            SecureCredentialStore::instance(), AuthStateStore::instance());
    });
}

QCoro::Task<bool> AppSessionIdentity::isSharedVpnUser()
{
    co_return co_await UserModeStore::getMode() == UserMode::shared;
}

QCoro::Task<bool> AppSessionIdentity::hasStoredVpnCredentials()
{
    co_return co_await hasStoredVpnCredentials(m_store);
}

QCoro::Task<bool> AppSessionIdentity::hasStoredVpnCredentials(SecureCredentialStore& store)
{
    // The password is read only when a non-empty user name was found; a missing or empty value on
    // either side gives false.
    const auto username = co_await store.getVpnUsername();
    if (!username || username->isEmpty())
        co_return false;
    const auto password = co_await store.getVpnPassword();
    co_return password && !password->isEmpty();
}

bool AppSessionIdentity::hasFullAccountIdentitySync() const
{
    return m_account.isAuthenticated() || m_account.hasValidOwnerSession();
}

QCoro::Task<bool> AppSessionIdentity::hasFullAccountIdentity()
{
    co_return hasFullAccountIdentitySync();
}

QCoro::Task<bool> AppSessionIdentity::hasAppSignedInIdentity()
{
    if (hasFullAccountIdentitySync() || m_state.isTunnelActive())
        co_return true;
    // Awaited apart from the condition: g++ 12 leaks the frame of a coroutine that returns
    // inside an if whose condition awaits.
    const bool storedCredentials = co_await hasStoredVpnCredentials();
    if (storedCredentials)
        co_return true;
    // The last and costliest check: tunnel auth is initialized before its authenticated state is
    // read.
    co_await m_tunnel.initialize();
    co_return m_tunnel.isAuthenticated();
}

} // namespace velmo
