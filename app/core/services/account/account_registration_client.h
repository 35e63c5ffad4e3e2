#pragma once

#include "core/models/account_auth_results.h"
#include "core/network/http_client.h"
#include "core/services/account/account_auth_hooks.h"
#include "core/services/auth/secure_credential_store.h"

#include <QCoroTask>

#include <memory>

namespace velmo {

// Sign-up and the availability check of a VPN user name. Every outcome is a result; a
// sign-up stores its session through `persistSession` before it reports success. Keeps no
// state.
class AccountRegistrationClient {
public:
    AccountRegistrationClient(std::shared_ptr<HttpClient> client, SecureCredentialStore& store,
                              SyncProfileHint syncProfileHint);

    // POST /auth/register; only 201 with "success" true creates the account. The password
    // and its confirmation are sent as typed, the other fields trimmed.
    QCoro::Task<RegisterResult> registerAccount(QString email, QString name, QString password,
                                                QString passwordConfirmation,
                                                PersistSession persistSession, QString vpnUsername);
    // GET /auth/vpn-username/check. A blank name is not available and sends nothing.
    QCoro::Task<VpnUsernameCheckResult> checkVpnUsername(QString vpnUsername);

private:
    std::shared_ptr<HttpClient> m_client;
    SecureCredentialStore& m_store;
    SyncProfileHint m_syncProfileHint;
};

} // namespace velmo
