/*
 * Decides whether favourites go to the service: without a signed-in account the answer is yes;
 * with one, the account's status is fetched and the answer is yes only when its dashboard is
 * ready. A failed account load is traced and the check goes on, and a status that cannot be
 * fetched also gives yes.
 */
#include "core/services/cache/favorites_sync_gate.h"

#include "core/services/account/account_auth_service.h"
#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"

namespace velmo {

FavoritesSyncGate::FavoritesSyncGate(AccountAuthService& accounts) : m_accounts(accounts)
{
}

QCoro::Task<bool> FavoritesSyncGate::shouldSyncToBackend()
{
    auto& accounts = m_accounts;
    try {
        // A load failure is not fatal; isAuthenticated below decides.
        co_await accounts.initialize();
    } catch (...) {
        debugTrace(QStringLiteral("Favorites gate: the account could not be loaded: %1")
                       .arg(describeException(std::current_exception())),
                   QStringLiteral("FavoritesSyncGate"));
    }
    if (!accounts.isAuthenticated())
        co_return true;
    std::optional<AccountMeResponse> status;
    try {
        status = co_await accounts.fetchMe();
    } catch (...) {
        debugTrace(QStringLiteral("Favorites gate: no account status: %1")
                       .arg(describeException(std::current_exception())),
                   QStringLiteral("FavoritesSyncGate"));
    }
    // status stays empty only when fetchMe threw.
    co_return !status || status->account.dashboardReady;
}

} // namespace velmo
