#pragma once

#include "core/services/account/account_auth_service.h"
#include "core/services/auth/auth_service.h"
#include "core/services/auth/secure_credential_store.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>

namespace velmo {

// Signs the user out of everything: the tunnel session, the account, the secure store and the
// user mode, then, without waiting, the social sign-in sources and the cached profiles.
class AuthLogoutService {
public:
    struct Timings {
        // Each social source's sign-out is abandoned after this long.
        std::chrono::milliseconds socialSignOutLimit = std::chrono::seconds(3);
        std::chrono::milliseconds configCacheLimit = std::chrono::seconds(5);
    };

    using Step = std::function<QCoro::Task<void>()>;
    // What lives outside the sign-in services; an empty member does nothing.
    struct Extras {
        // The sign-outs of the social sign-in sources, in the registry's order.
        std::function<QList<Step>()> socialSignOuts;
        // Forgets the cached OpenVPN profiles of the signed-out user.
        Step clearConfigCache;
    };

    AuthLogoutService(AuthService& tunnel, AccountAuthService& account,
                      SecureCredentialStore& store, Extras extras = {});
    AuthLogoutService(AuthService& tunnel, AccountAuthService& account,
                      SecureCredentialStore& store, Extras extras, Timings timings);

    static AuthLogoutService& instance();

    Extras& extras() { return m_extras; }

    // Completes once everything on this device is cleared. Every clearing step runs even when
    // one before it failed, so nothing the user asked to forget stays behind; the first failure
    // is raised afterwards.
    QCoro::Task<void> performFullLogout();
    // The route of the screen to open after a logout: the unified sign-in screen.
    static QString postLogoutDestination();

private:
    QCoro::Task<void> signOutSocialSources(QList<Step> signOuts);
    QCoro::Task<void> clearConfigCache(Step clear);

    AuthService& m_tunnel;
    AccountAuthService& m_account;
    SecureCredentialStore& m_store;
    Extras m_extras;
    Timings m_timings;
};

} // namespace velmo
