/*
 * Logs the user out in two phases. First, the tunnel session, the account, the secure credential
 * store and the user mode are cleared in that order, each awaited in turn; the first failure among
 * them is rethrown only after all four have run. Then the social sign-outs and the config cache
 * clearing are started detached, each bounded by its limit from Timings, so their errors and
 * time-outs reach only the debug trace. instance builds the application-wide service with one
 * sign-out step for each registered social source.
 */
#include "core/services/auth/auth_logout_service.h"

#include "core/services/account/user_mode_store.h"
#include "core/services/social_auth/social_auth_registry.h"
#include "core/utils/application_scope.h"
#include "core/utils/async_utils.h"
#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"

#include <stdexcept>

namespace velmo {

namespace {

const QString kTraceSource = QStringLiteral("AuthLogoutService");

// Runs one clearing step of several; the first failure is kept for the end.
QCoro::Task<void> attempt(QCoro::Task<void> step, std::exception_ptr& firstFailure)
{
    // Later failures are dropped: if both the tunnel and the store clearing fail, only the
    // tunnel's error is rethrown by performFullLogout.
    try {
        co_await step;
    } catch (...) {
        if (!firstFailure)
            firstFailure = std::current_exception();
    }
}

// Runs a step that may not hold up the logout: errors and time-outs only reach the trace.
QCoro::Task<void> bounded(AuthLogoutService::Step step, std::chrono::milliseconds limit,
                          QString what)
{
    // Named before co_await: g++ 12 destroys temporaries converted inside a co_await
    // expression twice.
    std::function<std::exception_ptr()> timeout = [what] {
        // The error text names the step, e.g. "Social sign-out did not finish in time".
        return std::make_exception_ptr(std::runtime_error(
            QStringLiteral("%1 did not finish in time").arg(what).toStdString()));
    };
    try {
        co_await waitAtMost(step(), limit, std::move(timeout), what);
    } catch (...) {
        // Whatever the wait ends with, a time-out or the step's own error, it becomes one trace
        // line and is not raised further.
        debugTrace(what + QStringLiteral(" ended: ") + describeException(std::current_exception()),
                   kTraceSource);
    }
}

} // namespace

AuthLogoutService::AuthLogoutService(AuthService& tunnel, AccountAuthService& account,
                                     SecureCredentialStore& store, Extras extras)
    : AuthLogoutService(tunnel, account, store, std::move(extras), Timings())
{
}

AuthLogoutService::AuthLogoutService(AuthService& tunnel, AccountAuthService& account,
                                     SecureCredentialStore& store, Extras extras, Timings timings)
    : m_tunnel(tunnel), m_account(account), m_store(store), m_extras(std::move(extras)),
      m_timings(timings)
{
}

AuthLogoutService& AuthLogoutService::instance()
{
    return ApplicationScope::single<AuthLogoutService>([] {
        Extras extras;
        // The registry is read each time socialSignOuts is called, that is at each logout, not
        // when the instance is built; each step captures its source pointer.
        extras.socialSignOuts = [] {
            QList<Step> signOuts;
            for (SocialAuthTokenSource* source : SocialAuthRegistry::supportedSources())
                signOuts.append([source] { return source->signOut(); });
            return signOuts;
        };
        return std::make_unique<AuthLogoutService>(
            AuthService::instance(), AccountAuthService::instance(),
            SecureCredentialStore::instance(), std::move(extras));
    });
}

QString AuthLogoutService::postLogoutDestination()
{
    return QStringLiteral("UnifiedLoginScreen");
}

QCoro::Task<void> AuthLogoutService::performFullLogout()
{
    std::exception_ptr firstFailure;
    co_await attempt(m_tunnel.logout(), firstFailure);
    co_await attempt(m_account.logout(), firstFailure);
    co_await attempt(m_store.clearAll(), firstFailure);
    co_await attempt(UserModeStore::clear(), firstFailure);

    // The detached work starts before the rethrow, so a failed local clearing still triggers the
    // social sign-outs and the cache clearing. performFullLogout does not wait for either.
    if (m_extras.socialSignOuts)
        startDetached(signOutSocialSources(m_extras.socialSignOuts()),
                      QStringLiteral("social sign-out"));
    if (m_extras.clearConfigCache)
        startDetached(clearConfigCache(m_extras.clearConfigCache),
                      QStringLiteral("config cache logout"));
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

QCoro::Task<void> AuthLogoutService::signOutSocialSources(QList<Step> signOuts)
{
    // Sources are signed out one after another. With the default 3-second limit, two hanging
    // sources delay this detached task by about 6 seconds, but not the logout.
    for (const auto& signOut : signOuts)
        co_await bounded(signOut, m_timings.socialSignOutLimit, QStringLiteral("Social sign-out"));
}

QCoro::Task<void> AuthLogoutService::clearConfigCache(Step clear)
{
    co_await bounded(std::move(clear), m_timings.configCacheLimit,
                     QStringLiteral("Config cache logout"));
}

} // namespace velmo
