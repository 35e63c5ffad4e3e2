/*
 * Keeps the owner session's token, expiry and primary-profile flag in memory and writes each
 * change to the secure store. loadFromStore reads them back and drops an invalid session.
 * applyVpnProfileContext replaces them from a tunnel-session answer. Each call made with the owner
 * bearer slides the expiry from a response header. Validity is judged against the injected clock.
 */
#include "core/services/account/owner_billing_session.h"

#include "core/services/account/account_owner_api_guard.h"
#include "core/services/account/user_mode_store.h"

namespace velmo {

OwnerBillingSession::OwnerBillingSession(const OwnerSessionAccount& account,
                                         SecureCredentialStore& store, const Clock& clock,
                                         Timings timings)
    : m_account(account), m_store(store), m_clock(clock), m_timings(timings)
{
}

QCoro::Task<void> OwnerBillingSession::loadFromStore()
{
    m_token = co_await m_store.getOwnerSessionToken();
    m_expiresAt = co_await m_store.getOwnerSessionExpiresAt();
    if (m_expiresAt)
        m_expiresAt = m_expiresAt->toLocalTime();
    m_isPrimaryProfile = (co_await m_store.getIsPrimaryVpnProfile()).value_or(false);
    // An empty token or a past expiry clears both memory and the store, so the stale session is
    // not loaded again.
    if (!hasValidOwnerSession())
        co_await clearOwnerSession();
}

bool OwnerBillingSession::hasValidOwnerSession() const
{
    if (!m_token || m_token->isEmpty())
        return false;
    // A missing expiry counts as never expiring. Because the comparison is strict, an expiry equal
    // to now is already invalid.
    return !m_expiresAt || m_clock.now() < *m_expiresAt;
}

QCoro::Task<void> OwnerBillingSession::applyVpnProfileContext(VpnProfileContext context)
{
    // clearOwnerSession resets this flag again, so a shared or non-primary context leaves it
    // false.
    m_isPrimaryProfile = context.isPrimary;
    // A shared profile wins over isPrimary: the mode becomes shared and the session is cleared,
    // even for a context marked primary.
    if (context.identityKind == SessionIdentityKind::sharedProfile) {
        co_await UserModeStore::setMode(UserMode::shared);
        co_await clearOwnerSession();
        co_return;
    }
    if (!context.isPrimary) {
        co_await clearOwnerSession();
        co_return;
    }
    co_await UserModeStore::setMode(UserMode::owner);
    // A primary profile without a token leaves the session as it was.
    if (!context.ownerSessionToken || context.ownerSessionToken->isEmpty())
        co_return;
    // The lifetime is counted in seconds from now. With no expires-in and the default timings, the
    // expiry becomes now plus 86400 seconds.
    const qint64 lifetime =
        context.ownerSessionExpiresIn.value_or(m_timings.defaultLifetime.count());
    m_token = context.ownerSessionToken;
    m_expiresAt = m_clock.now().addSecs(lifetime);
    // Memory is set before the save, so a store that throws leaves the new token in memory but not
    // stored.
    co_await m_store.saveOwnerSession(context.accountId, *m_expiresAt, context.profileId, *m_token);
}

QCoro::Task<void> OwnerBillingSession::clearOwnerSession()
{
    m_token.reset();
    m_expiresAt.reset();
    m_isPrimaryProfile = false;
    co_await m_store.clearOwnerSession();
}

bool OwnerBillingSession::isUsingOwnerSessionBearer() const
{
    return !m_account.isAuthenticated() && hasValidOwnerSession();
}

QCoro::Task<void>
OwnerBillingSession::applyOwnerSessionSlideFromHeaders(std::map<QString, QString> headers)
{
    // The expiry only slides while the owner session is the bearer; while an account token is
    // held, the header is ignored.
    if (!isUsingOwnerSessionBearer())
        co_return;
    const auto seconds = AccountOwnerApiGuard::parseOwnerSessionExpiresInHeader(headers);
    // A missing, zero or negative value leaves the expiry untouched. A value of 3600 moves the
    // expiry to one hour from now.
    if (!seconds || *seconds <= 0)
        co_return;
    m_expiresAt = m_clock.now().addSecs(*seconds);
    co_await m_store.saveOwnerSessionExpiresAt(*m_expiresAt);
}

QCoro::Task<bool> OwnerBillingSession::refreshOwnerSessionViaVpnAuth()
{
    // Copies, so that the callbacks outlive a change of the hooks while they run.
    const auto hasStoredVpnCredentials = m_account.hooks().hasStoredVpnCredentials;
    const auto authenticate = m_account.hooks().authenticateWithStoredCredentials;
    if (!hasStoredVpnCredentials || !authenticate)
        co_return false;
    // Awaited apart from the condition: g++ 12 leaks the frame of a coroutine that returns
    // inside an if whose condition awaits.
    const bool stored = co_await hasStoredVpnCredentials();
    if (!stored)
        co_return false;
    const VpnAuthResult result = co_await authenticate();
    // Only invalid credentials end the refresh as failed. After any other failure, a session that
    // is valid in memory still counts.
    if (result.failure && result.failure->reason == VpnAuthFailureReason::invalidCredentials)
        co_return false;
    co_return hasValidOwnerSession() ||
        (result.profileContext && result.profileContext->hasOwnerBillingSession());
}

} // namespace velmo
