#pragma once

#include "core/models/auth_models.h"
#include "core/services/auth/secure_credential_store.h"
#include "core/utils/clock.h"

#include <QCoroTask>

#include <optional>

namespace velmo {

// Whether a valid tunnel session also belongs to the account and VPN user this device is
// signed in as, which the account-bound operations require. Answers from what the secure
// store holds; failures of the store reach the caller.
class TunnelSessionOwnerValidation {
public:
    // Valid, and owned by the stored account when the device is bound to one.
    static QCoro::Task<bool> hasValidTunnelSessionForOps(SecureCredentialStore& store,
                                                         std::optional<AuthData> session,
                                                         const Clock& clock = Clock::system());
    // Valid, of the stored account, and with a config token or the stored VPN user name.
    // Logs why it says no.
    static QCoro::Task<bool> hasValidOwnerTunnelSession(SecureCredentialStore& store,
                                                        std::optional<AuthData> session,
                                                        const Clock& clock = Clock::system());
    // Exact, after trimming; without a stored name, whether the session has a config token.
    static QCoro::Task<bool> sessionUsernameMatchesStored(SecureCredentialStore& store,
                                                          AuthData session);
    // The session names an account and the device is bound to another one.
    static QCoro::Task<bool> isAccountIdMismatch(SecureCredentialStore& store,
                                                 std::optional<AuthData> session);
};

} // namespace velmo
