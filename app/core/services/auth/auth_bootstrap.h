#pragma once

#include "core/services/account/account_auth_service.h"
#include "core/services/auth/auth_event_publisher.h"
#include "core/services/auth/auth_service.h"
#include "core/utils/async_utils.h"

#include <QCoroTask>

#include <optional>

namespace velmo {

// Loads both sign-in states once at start. Concurrent callers share one run; a run that fails
// reaches each of them and the next call tries again.
class AuthBootstrap {
public:
    AuthBootstrap(AccountAuthService& account, AuthEventPublisher& events);

    static AuthBootstrap& instance();

    bool isHydrated() const { return m_hydrated; }
    QCoro::Task<void> ensureHydrated(AuthService& tunnel);

private:
    QCoro::Task<void> hydrate(AuthService& tunnel);
    QCoro::Task<void> run(AuthService& tunnel, Completer<> flight);

    AccountAuthService& m_account;
    AuthEventPublisher& m_events;
    bool m_hydrated = false;
    std::optional<Completer<>> m_inFlight;
};

} // namespace velmo
