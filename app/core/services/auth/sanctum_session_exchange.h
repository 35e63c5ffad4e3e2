#pragma once

#include "core/models/auth_models.h"
#include "core/services/auth/secure_credential_store.h"
#include "core/utils/clock.h"

#include <QCoroTask>
#include <QString>

#include "platform/json.h"

#include <functional>
#include <optional>

namespace velmo {

// Trades the account's bearer for a tunnel session (POST /vpn/session). A granted session is
// committed before the result arrives. Never raises: network errors, unreadable answers and
// refusals all come back as failed results with a message.
class SanctumSessionExchange {
public:
    // Takes in a granted session and gives the session then held.
    using Commit = std::function<QCoro::Task<AuthData>(AuthData session)>;

    SanctumSessionExchange(SecureCredentialStore& store, Commit commit,
                           const Clock& clock = Clock::system());

    QCoro::Task<AuthResult> exchange(nlohmann::ordered_json clientInfo,
                                     std::optional<qint64> profileId, QString accountToken,
                                     bool takeover);

private:
    QCoro::Task<AuthResult> takeGrant(nlohmann::json answer);
    QCoro::Task<void> storeOwnerCredentials(const AuthData& session);

    SecureCredentialStore& m_store;
    Commit m_commit;
    const Clock& m_clock;
};

} // namespace velmo
