#pragma once

#include "core/models/vpn_auth_result.h"
#include "core/models/vpn_profile_info.h"
#include "core/services/account_auth_service.h"
#include "core/services/auth_service.h"
#include "core/services/secure_credential_store.h"
#include "core/services/stable_device_id.h"

#include <QCoroTask>

#include <nlohmann/json.hpp>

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

    // Exchanges the account bearer for a tunnel session unless one valid for operations is
    // held already (or a takeover is asked for).
    QCoro::Task<VpnAuthResult> exchangeOwnerSanctumSession(std::optional<VpnProfileInfo> vpn = {},
                                                           std::optional<qint64> profileId = {},
                                                           bool takeover = false);
    // The exchange when it is the profile's route; otherwise a refusal without a request.
    QCoro::Task<VpnAuthResult>
    authenticateWithStoredCredentialsResult(std::optional<qint64> profileId = {},
                                            std::optional<VpnProfileInfo> vpn = {});

    // The last refusal that must not be retried blindly.
    const std::optional<VpnAuthFailure>& lastFailure() const { return m_lastFailure; }
    void resetLastFailure() { m_lastFailure.reset(); }

private:
    std::optional<qint64> resolveProfileId(std::optional<qint64> given,
                                           const std::optional<VpnProfileInfo>& vpn) const;
    QCoro::Task<void> storeExchangedCredentials(const AuthData& session);

    AccountAuthService& m_account;
    AuthService& m_tunnel;
    SecureCredentialStore& m_store;
    StableDeviceId& m_deviceId;
    std::optional<VpnAuthFailure> m_lastFailure;
};

} // namespace velmo
