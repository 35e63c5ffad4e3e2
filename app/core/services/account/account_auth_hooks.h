#pragma once

#include "core/models/account_models.h"
#include "core/models/vpn_auth_result.h"
#include "core/models/vpn_profile_info.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace velmo {

// The callback through which a sign-in call stores the session before it reports success.
using PersistSession =
    std::function<QCoro::Task<void>(QString token, AccountUser user, QString source)>;

// Brings the stored VPN user-name hint in line with the account's VPN block.
using SyncProfileHint =
    std::function<QCoro::Task<void>(VpnProfileInfo vpn, std::optional<QString> email)>;

// What the account service asks of services that live elsewhere: the tunnel session, the
// cache of OpenVPN profiles, the VPN credential handling and the VPN sign-in. Their owners
// plug them in; an empty member means the service is not there, so no tunnel session is held,
// nothing is cleared or synchronised, no VPN credentials are known and no renewal happens.
struct AccountAuthHooks {
    // Whether a tunnel session is held.
    std::function<bool()> holdsTunnelSession;
    // Drops the tunnel session as a manual clear, reporting the tunnel as signed out.
    std::function<QCoro::Task<void>()> clearTunnelSession;
    // Removes every cached OpenVPN profile.
    std::function<QCoro::Task<void>()> clearAllConfigs;
    SyncProfileHint syncProfileHint;
    // Whether a VPN user name and password are stored.
    std::function<QCoro::Task<bool>()> hasStoredVpnCredentials;
    // Opens a tunnel session with the stored credentials; its profile context reaches the
    // owner session through AccountAuthService::applyVpnProfileContext.
    std::function<QCoro::Task<VpnAuthResult>()> authenticateWithStoredCredentials;
};

} // namespace velmo
