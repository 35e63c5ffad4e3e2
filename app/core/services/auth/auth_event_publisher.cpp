/*
 * Writes sign-in changes to the auth state store and, for sign-ins, sign-outs and new tunnel
 * sessions, publishes the matching event on the bus afterwards. The sync methods only commit
 * state, as when it is loaded from storage; the publish methods commit and then announce.
 */
#include "core/services/auth/auth_event_publisher.h"

namespace velmo {

AuthEventPublisher::AuthEventPublisher(AuthStateStore& store, AppEventBus& bus)
    : m_store(store), m_bus(bus)
{
}

AuthEventPublisher& AuthEventPublisher::instance()
{
    // Created on the first call, over the process-wide store and bus.
    static AuthEventPublisher publisher(AuthStateStore::instance(), AppEventBus::instance());
    return publisher;
}

void AuthEventPublisher::publishUserAuthenticated(const QString& email, bool manageVpnProfiles,
                                                  const QString& source, qint64 userId)
{
    m_store.commitAccount(
        true, {.userId = userId, .email = email, .manageVpnProfiles = manageVpnProfiles});
    m_bus.publish(UserAuthenticatedEvent(userId, source));
}

void AuthEventPublisher::syncAccountFromStorage(bool signedIn, bool manageVpnProfiles,
                                                std::optional<QString> email,
                                                std::optional<qint64> userId)
{
    m_store.commitAccount(signedIn, {.userId = std::move(userId),
                                     .email = std::move(email),
                                     .manageVpnProfiles = manageVpnProfiles});
}

void AuthEventPublisher::syncTunnelFromSession(const AuthData& session)
{
    // Surrounding whitespace is dropped and a blank name is stored as absent: "  bob " becomes
    // "bob", and "   " becomes nullopt.
    const QString username = session.user.username.trimmed();
    m_store.commitTunnel(true,
                         {.userId = session.user.id,
                          .accountId = session.accountId,
                          .username = username.isEmpty() ? std::nullopt : std::optional(username)});
}

void AuthEventPublisher::publishTunnelSessionEstablished(const AuthData& session,
                                                         const QString& source)
{
    syncTunnelFromSession(session);
    // The event reports a config token only when one is present and not empty.
    m_bus.publish(TunnelSessionEstablishedEvent(
        source, session.accountId, session.configToken && !session.configToken->isEmpty()));
}

void AuthEventPublisher::syncTunnelInactive()
{
    m_store.commitTunnel(false);
}

void AuthEventPublisher::publishUserSignedOut(AuthSignOutScope scope, const QString& source)
{
    // Only the tunnel scope touches the tunnel half; any other scope signs the account out and
    // leaves the tunnel state as it was.
    if (scope == AuthSignOutScope::tunnel)
        m_store.commitTunnel(false);
    else
        m_store.commitAccount(false);
    m_bus.publish(UserSignedOutEvent(scope, source));
}

} // namespace velmo
