#pragma once

#include "core/events/app_event_bus.h"
#include "core/models/auth_models.h"
#include "core/models/auth_sign_out_scope.h"
#include "core/services/auth/auth_state_store.h"

#include <QString>

#include <optional>

namespace velmo {

// The one place that updates the auth state and announces sign-ins and sign-outs on the
// event bus. The state is updated before the event is published, so handlers of the event
// see the new state.
class AuthEventPublisher {
public:
    AuthEventPublisher(AuthStateStore& store, AppEventBus& bus);

    // Over the process's auth state and event bus.
    static AuthEventPublisher& instance();

    AuthStateStore& store() { return m_store; }

    // Commits the account as signed in, then publishes UserAuthenticatedEvent.
    void publishUserAuthenticated(const QString& email, bool manageVpnProfiles,
                                  const QString& source, qint64 userId);
    // Commits the account as loaded from storage; no event.
    void syncAccountFromStorage(bool signedIn, bool manageVpnProfiles,
                                std::optional<QString> email = std::nullopt,
                                std::optional<qint64> userId = std::nullopt);
    // Commits the tunnel as active with the session's user and account; no event.
    void syncTunnelFromSession(const AuthData& session);
    // The same commit, then TunnelSessionEstablishedEvent.
    void publishTunnelSessionEstablished(const AuthData& session, const QString& source);
    void syncTunnelInactive();
    // Commits the scope's half as signed out, then publishes UserSignedOutEvent.
    void publishUserSignedOut(AuthSignOutScope scope, const QString& source);

private:
    AuthStateStore& m_store;
    AppEventBus& m_bus;
};

} // namespace velmo
