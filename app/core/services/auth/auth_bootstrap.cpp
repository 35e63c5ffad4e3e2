/*
 * Loads the account and tunnel sign-in states once, with concurrent callers sharing a single
 * detached run through a completer kept in m_inFlight. run clears the slot, then completes or
 * fails the completer. Only a success sets m_hydrated, so after a failure the next call starts a
 * fresh run.
 */
#include "core/services/auth/auth_bootstrap.h"

#include "core/utils/application_scope.h"

namespace velmo {

AuthBootstrap::AuthBootstrap(AccountAuthService& account, AuthEventPublisher& events)
    : m_account(account), m_events(events)
{
}

AuthBootstrap& AuthBootstrap::instance()
{
    return ApplicationScope::single<AuthBootstrap>([] {
        return std::make_unique<AuthBootstrap>(AccountAuthService::instance(),
                                               AuthEventPublisher::instance());
    });
}

QCoro::Task<void> AuthBootstrap::ensureHydrated(AuthService& tunnel)
{
    if (m_hydrated)
        co_return;
    if (m_inFlight) {
        // A local copy is awaited because run resets the slot when it ends.
        const Completer<> flight = *m_inFlight;
        co_await flight.wait();
        co_return;
    }
    // A run may end before the start returns, emptying the slot again.
    const Completer<> flight;
    m_inFlight = flight;
    startDetached(run(tunnel, flight), QStringLiteral("auth hydration"));
    co_await flight.wait();
}

// Its failure goes to the waiting callers, never to the uncaught-error handler.
QCoro::Task<void> AuthBootstrap::run(AuthService& tunnel, Completer<> flight)
{
    try {
        co_await hydrate(tunnel);
        m_hydrated = true;
        m_inFlight.reset();
        flight.complete();
    } catch (...) {
        m_inFlight.reset();
        flight.fail(std::current_exception());
    }
}

QCoro::Task<void> AuthBootstrap::hydrate(AuthService& tunnel)
{
    // Account first, then tunnel. With no tunnel session, the store is told the tunnel is inactive
    // before it is marked hydrated.
    co_await m_account.initialize();
    co_await tunnel.initialize();
    if (!tunnel.currentSession())
        m_events.syncTunnelInactive();
    m_events.store().markHydrated();
}

} // namespace velmo
