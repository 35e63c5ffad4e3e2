#pragma once

#include "core/models/vpn_auth_result.h"
#include "core/models/vpn_profile_info.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/auth/auth_service.h"
#include "core/services/auth/secure_credential_store.h"
#include "core/services/auth/stable_device_id.h"

#include <QCoroTask>

#include "platform/json.h"

#include <functional>
#include <optional>

namespace velmo {

// Re-establishes the tunnel session from the account session. Stored VPN credentials are
// never sent: re-authentication always exchanges the account bearer.
class VpnAuthCoordinator {
public:
    VpnAuthCoordinator(AccountAuthService& account, AuthService& tunnel,
                       SecureCredentialStore& store, StableDeviceId& deviceId);

    static VpnAuthCoordinator& instance();

    // "platform", "version" and, when it can be resolved, "device_id".
    QCoro::Task<nlohmann::ordered_json> clientInfo();
    // An account bearer is available and the profile opens tunnels by exchange.
    bool shouldUseOwnerSanctumSession(const std::optional<VpnProfileInfo>& vpn) const;

    // What dropping a tunnel after a credential change touches besides the session.
    struct CredentialChangeHooks {
        std::function<QCoro::Task<void>()> clearAllConfigs;
        // The latest tunnel state is connected.
        std::function<bool()> tunnelConnected;
    };

    // Exchanges the account bearer for a tunnel session unless one valid for operations is
    // held already (or a takeover is asked for). With `sameProfileConflictRecovery`, a refusal
    // because this very profile is in use elsewhere disconnects it and retries, then takes it
    // over once.
    QCoro::Task<VpnAuthResult>
    exchangeOwnerSanctumSession(std::optional<VpnProfileInfo> vpn = {},
                                std::optional<qint64> profileId = {}, bool takeover = false,
                                bool sameProfileConflictRecovery = false);
    // The exchange when it is the profile's route; otherwise a refusal without a request.
    QCoro::Task<VpnAuthResult>
    authenticateWithStoredCredentialsResult(std::optional<qint64> profileId = {},
                                            std::optional<VpnProfileInfo> vpn = {},
                                            bool sameProfileConflictRecovery = false);
    // Drops the tunnel session and cached configurations after a password or profile change;
    // with `remintIfDisconnected` a new session is taken unless a tunnel runs on the old one.
    QCoro::Task<void>
    invalidateLocalTunnelAfterCredentialChange(std::optional<qint64> profileId = {},
                                               bool remintIfDisconnected = false);
    CredentialChangeHooks& credentialChangeHooks() { return m_credentialChangeHooks; }

    // The last refusal that must not be retried blindly.
    const std::optional<VpnAuthFailure>& lastFailure() const { return m_lastFailure; }
    void resetLastFailure() { m_lastFailure.reset(); }

private:
    std::optional<qint64> resolveProfileId(std::optional<qint64> given,
                                           const std::optional<VpnProfileInfo>& vpn) const;
    QCoro::Task<void> storeExchangedCredentials(const AuthData& session);
    QCoro::Task<std::optional<VpnAuthResult>>
    recoverSameProfileConflict(std::optional<VpnProfileInfo> vpn, qint64 profileId,
                               const VpnAuthFailure& failure);

    AccountAuthService& m_account;
    AuthService& m_tunnel;
    SecureCredentialStore& m_store;
    StableDeviceId& m_deviceId;
    std::optional<VpnAuthFailure> m_lastFailure;
    CredentialChangeHooks m_credentialChangeHooks;
};

} // namespace velmo
