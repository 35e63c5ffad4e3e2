/*
 * Gates actions that need a signed-in account. ensureAuthenticated initializes the account service
 * and lets signed-in users pass. Otherwise it saves the intent and opens the sign-in route through
 * the opener installed by setRouteOpener.
 */
#include "core/services/auth/auth_gate.h"

namespace velmo {

namespace {

AuthGate::OpenRoute& routeOpener()
{
    static AuthGate::OpenRoute open;
    return open;
}

} // namespace

void AuthGate::setRouteOpener(OpenRoute open)
{
    routeOpener() = std::move(open);
}

QCoro::Task<bool> AuthGate::ensureAuthenticated(QPointer<QObject> context, ActionIntent intent,
                                                AccountAuthService& account)
{
    co_await account.initialize();
    if (account.isAuthenticated())
        co_return true;
    // The intent is saved even when the asking screen is already gone. With no opener installed,
    // no route opens.
    co_await AuthIntentStore::save(std::move(intent));
    if (!context)
        co_return false;
    if (const auto open = routeOpener())
        open(*context, QStringLiteral("auth_login"));
    co_return false;
}

QCoro::Task<bool> AuthGate::ensureAuthenticated(QPointer<QObject> context, ActionIntent intent)
{
    co_return co_await ensureAuthenticated(std::move(context), std::move(intent),
                                           AccountAuthService::instance());
}

} // namespace velmo
