#pragma once

#include "core/services/account/account_auth_service.h"
#include "core/services/auth/auth_service.h"
#include "core/services/auth/auth_state_store.h"
#include "core/services/auth/secure_credential_store.h"

#include <QCoroTask>

namespace velmo {

// The identity questions of the entry gates, the picker and the settings.
class AppSessionIdentity {
public:
    AppSessionIdentity(AccountAuthService& account, AuthService& tunnel,
                       SecureCredentialStore& store, AuthStateStore& state);

    static AppSessionIdentity& instance();

    // The user works on a shared VPN profile.
    QCoro::Task<bool> isSharedVpnUser();
    // A VPN user name and password, both not empty, are stored.
    QCoro::Task<bool> hasStoredVpnCredentials();
    static QCoro::Task<bool> hasStoredVpnCredentials(SecureCredentialStore& store);
    // An account token, or a valid owner session.
    bool hasFullAccountIdentitySync() const;
    QCoro::Task<bool> hasFullAccountIdentity();
    // Any identity at all: account, owner session, tunnel, stored VPN credentials, or a
    // stored tunnel session.
    QCoro::Task<bool> hasAppSignedInIdentity();

private:
    AccountAuthService& m_account;
    AuthService& m_tunnel;
    SecureCredentialStore& m_store;
    AuthStateStore& m_state;
};

} // namespace velmo
