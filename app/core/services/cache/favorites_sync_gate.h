#pragma once

#include <QCoroTask>

namespace velmo {

class AccountAuthService;

// Whether the signed-in account may keep its favourites on the service: an account whose
// dashboard is not ready yet keeps them on this device only. Nothing is kept between calls,
// so each call with an account signed in asks the service for the account's status.
class FavoritesSyncGate {
public:
    explicit FavoritesSyncGate(AccountAuthService& accounts);

    // Yes without an account, and yes when the status cannot be had.
    QCoro::Task<bool> shouldSyncToBackend();

private:
    AccountAuthService& m_accounts;
};

} // namespace velmo
