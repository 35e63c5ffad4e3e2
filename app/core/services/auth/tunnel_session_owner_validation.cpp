/*
 * Decides whether a tunnel session may be used for account-bound operations by combining
 * TunnelSessionValidation's expiry check with what the secure store holds.
 * hasValidTunnelSessionForOps checks validity first, then reads the stored account user id, and
 * asks hasValidOwnerTunnelSession only when the device is bound. The owner check rejects missing,
 * invalid or account-mismatched sessions, accepts any session with a config token, and otherwise
 * compares the session's user name with the stored VPN user name.
 */
#include "core/services/auth/tunnel_session_owner_validation.h"

#include "core/services/auth/tunnel_session_validation.h"
#include "core/utils/logging/app_logger.h"

namespace velmo {

namespace {

void logInvalid(const QString& why)
{
    AppLogger::warning(QStringLiteral("Owner tunnel session invalid: ") + why,
                       QStringLiteral("auth"));
}

bool hasConfigToken(const AuthData& session)
{
    return session.configToken && !session.configToken->isEmpty();
}

} // namespace

QCoro::Task<bool> TunnelSessionOwnerValidation::hasValidTunnelSessionForOps(
    SecureCredentialStore& store, std::optional<AuthData> session, const Clock& clock)
{
    // Invalid sessions are rejected before the store is read, so an expired session causes no
    // store access.
    if (!session || !TunnelSessionValidation::isValid(*session, clock))
        co_return false;
    // Stored ids of zero or below are treated the same as no id at all.
    const auto accountUserId = co_await store.getAccountUserId();
    // A device not bound to a dashboard account takes any valid session.
    if (!accountUserId || *accountUserId < 1)
        co_return true;
    // The owner check repeats the validity test and logs the reason whenever it rejects.
    const bool owner = co_await hasValidOwnerTunnelSession(store, std::move(session), clock);
    co_return owner;
}

QCoro::Task<bool> TunnelSessionOwnerValidation::hasValidOwnerTunnelSession(
    SecureCredentialStore& store, std::optional<AuthData> session, const Clock& clock)
{
    if (!session) {
        logInvalid(QStringLiteral("no_session"));
        co_return false;
    }
    if (!TunnelSessionValidation::isValid(*session, clock)) {
        logInvalid(QStringLiteral("expired_or_invalid"));
        co_return false;
    }
    // Awaited apart from the condition: g++ 12 leaks the frame of a coroutine that returns
    // inside an if whose condition awaits.
    const bool mismatch = co_await isAccountIdMismatch(store, session);
    if (mismatch) {
        logInvalid(QStringLiteral("account_id_mismatch"));
        co_return false;
    }
    // A config token settles ownership once the account ids agree; the user name is compared only
    // for sessions without a token.
    if (hasConfigToken(*session))
        co_return true;
    const bool matches = co_await sessionUsernameMatchesStored(store, std::move(*session));
    co_return matches;
}

QCoro::Task<bool>
TunnelSessionOwnerValidation::sessionUsernameMatchesStored(SecureCredentialStore& store,
                                                           AuthData session)
{
    const auto stored = co_await store.getVpnUsername();
    // Example: a session user " alice " matches a stored "alice". When reached from
    // hasValidOwnerTunnelSession, the fallback below is always false, because sessions with a
    // token have already returned.
    if (stored && !stored->isEmpty())
        co_return session.user.username.trimmed() == stored->trimmed();
    co_return hasConfigToken(session);
}

QCoro::Task<bool> TunnelSessionOwnerValidation::isAccountIdMismatch(SecureCredentialStore& store,
                                                                    std::optional<AuthData> session)
{
    // A session without an account id never mismatches, whatever account the device is bound to.
    if (!session || !session->accountId)
        co_return false;
    const auto stored = co_await store.getAccountUserId();
    // Example: stored 7 and session 9 mismatch; a stored 0, or no stored id, never does.
    co_return stored&&* stored > 0 && *stored != *session->accountId;
}

} // namespace velmo
