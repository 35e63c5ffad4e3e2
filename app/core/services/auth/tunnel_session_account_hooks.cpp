/*
 * Fills the account hooks with lambdas that reach the tunnel service, the coordinator or the store
 * through the Parts getters on every call, and forward each hook to them.
 */
#include "core/services/auth/tunnel_session_account_hooks.h"

#include "core/services/auth/app_session_identity.h"
#include "core/services/auth/auth_service.h"
#include "core/services/vpn/vpn_auth_coordinator.h"
#include "core/services/vpn/vpn_credential_persistence.h"

namespace velmo {

void TunnelSessionAccountHooks::install(AccountAuthHooks& hooks, Parts parts)
{
    hooks.holdsTunnelSession = [tunnel = parts.tunnel] {
        return tunnel().currentSession().has_value();
    };
    hooks.clearTunnelSession = [tunnel = parts.tunnel]() -> QCoro::Task<void> {
        // Clearing is immediate with the reason manual; the task completes without suspending.
        tunnel().clearTunnelSession(TunnelSessionClearReason::manual);
        co_return;
    };
    // The profile info and email are moved on into the persistence call.
    hooks.syncProfileHint = [store = parts.store](VpnProfileInfo vpn,
                                                  std::optional<QString> email) {
        return VpnCredentialPersistence::syncProfileHint(store(), std::move(vpn), std::move(email));
    };
    hooks.hasStoredVpnCredentials = [store = parts.store] {
        return AppSessionIdentity::hasStoredVpnCredentials(store());
    };
    // Hands back the coordinator's task itself, so the account service awaits the renewal.
    hooks.authenticateWithStoredCredentials = [coordinator = parts.coordinator] {
        return coordinator().authenticateWithStoredCredentialsResult();
    };
}

void TunnelSessionAccountHooks::install(AccountAuthHooks& hooks)
{
    install(hooks, {[]() -> AuthService& { return AuthService::instance(); },
                    []() -> VpnAuthCoordinator& { return VpnAuthCoordinator::instance(); },
                    []() -> SecureCredentialStore& { return SecureCredentialStore::instance(); }});
}

} // namespace velmo
