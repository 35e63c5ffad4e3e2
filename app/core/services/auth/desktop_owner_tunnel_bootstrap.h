#pragma once

#include "core/models/vpn_profile_info.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/auth/auth_service.h"
#include "core/services/vpn/vpn_auth_coordinator.h"

#include <QCoroTask>

#include <optional>

namespace velmo {

enum class DesktopOwnerTunnelOutcome {
    // A tunnel session usable for operations is held.
    ready,
    // None could be obtained; the user has to sign in again or with VPN credentials.
    needsCredentials,
};

// After a sign-in, at start and before a connect: makes sure a tunnel session usable for
// operations is held, exchanging the account bearer for one when that is the profile's way.
class DesktopOwnerTunnelBootstrap {
public:
    DesktopOwnerTunnelBootstrap(AccountAuthService& account, VpnAuthCoordinator& coordinator);

    static DesktopOwnerTunnelBootstrap& instance();

    // A failed exchange is needsCredentials; failures of loading the sign-in states reach the
    // caller.
    QCoro::Task<DesktopOwnerTunnelOutcome> bootstrap(AuthService& tunnel,
                                                     std::optional<VpnProfileInfo> vpn);
    QCoro::Task<bool> establishTunnel(AuthService& tunnel, std::optional<VpnProfileInfo> vpn);
    // Drops a session of another account first.
    QCoro::Task<bool> ensureForConnect(AuthService& tunnel);

private:
    AccountAuthService& m_account;
    VpnAuthCoordinator& m_coordinator;
};

} // namespace velmo
