#pragma once

#include "core/models/account_auth_results.h"
#include "core/models/account_models.h"
#include "core/network/http_client.h"
#include "core/services/account/account_auth_hooks.h"
#include "core/services/auth/secure_credential_store.h"

#include <QCoroTask>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>

namespace velmo {

// E-mail sign-in, Google sign-in with an identity token, and the account profile. Every
// outcome is a result: an answered failure carries the service's message and codes, and a
// transport failure or an unreadable or unstorable success the connection failure. A sign-in
// stores its session through `persistSession` before it reports success. Keeps no state.
class AccountSignInClient {
public:
    AccountSignInClient(std::shared_ptr<HttpClient> client, SecureCredentialStore& store,
                        SyncProfileHint syncProfileHint);

    // POST /auth/login; only 200 with "success" true signs in.
    QCoro::Task<AccountAuthResult> loginDashboard(QString email, QString password,
                                                  PersistSession persistSession);
    // GET /auth/me with the caller's headers over the plain JSON set; none for any answer
    // but a readable 200.
    QCoro::Task<std::optional<AccountMeResponse>> fetchMe(HttpHeaders headers);
    // POST /auth/social/google; 200 and 201 sign in, 201 meaning a new account.
    QCoro::Task<AccountAuthResult> signInWithSocial(QString idToken, PersistSession persistSession,
                                                    std::optional<QString> vpnUsername = {});

private:
    QCoro::Task<AccountAuthResult>
    parseSocialAuthSuccess(nlohmann::json data, PersistSession persistSession, int status);

    std::shared_ptr<HttpClient> m_client;
    SecureCredentialStore& m_store;
    SyncProfileHint m_syncProfileHint;
};

} // namespace velmo
