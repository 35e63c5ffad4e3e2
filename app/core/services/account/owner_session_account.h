#pragma once

#include "core/services/account/account_auth_hooks.h"

namespace velmo {

// What the owner session needs of the account it stands in for: whether an account token is
// held, and the hooks through which it renews itself with a tunnel sign-in.
class OwnerSessionAccount {
public:
    virtual ~OwnerSessionAccount() = default;

    // An account token is held and not empty.
    virtual bool isAuthenticated() const = 0;
    virtual const AccountAuthHooks& hooks() const = 0;
};

} // namespace velmo
