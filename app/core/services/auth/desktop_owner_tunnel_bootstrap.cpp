/*
 * Gets a tunnel session usable for operations by loading the stored account and tunnel sessions.
 * When none is held, the account has billing auth and the profile routes through the bearer
 * exchange, it asks the coordinator to exchange and then re-reads the tunnel session.
 * establishTunnel reduces the outcome to a bool. ensureForConnect first drops a stale owner
 * session and checks the held one, and falls back to establishTunnel only when that session cannot
 * serve a config fetch.
 */
#include "core/services/auth/desktop_owner_tunnel_bootstrap.h"

#include "core/services/auth/owner_tunnel_auth_routing.h"
#include "core/utils/application_scope.h"

namespace velmo {

DesktopOwnerTunnelBootstrap::DesktopOwnerTunnelBootstrap(AccountAuthService& account,
                                                         VpnAuthCoordinator& coordinator)
    : m_account(account), m_coordinator(coordinator)
{
}

DesktopOwnerTunnelBootstrap& DesktopOwnerTunnelBootstrap::instance()
{
    return ApplicationScope::single<DesktopOwnerTunnelBootstrap>([] {
        return std::make_unique<DesktopOwnerTunnelBootstrap>(AccountAuthService::instance(),
                                                             VpnAuthCoordinator::instance());
    });
}

QCoro::Task<DesktopOwnerTunnelOutcome>
DesktopOwnerTunnelBootstrap::bootstrap(AuthService& tunnel, std::optional<VpnProfileInfo> vpn)
{
    // The account loads first so that hasBillingAuth below sees the stored account.
    co_await m_account.initialize();
    co_await tunnel.initialize();
    // Each wait apart from its condition: g++ 12 leaks the frame of a coroutine that returns
    // inside an if whose condition awaits.
    const bool heldAlready = co_await tunnel.hasValidTunnelSessionForOps();
    if (heldAlready)
        co_return DesktopOwnerTunnelOutcome::ready;
    if (m_account.hasBillingAuth() && OwnerTunnelAuthRouting::usesSanctumSession(vpn)) {
        const auto exchanged = co_await m_coordinator.exchangeOwnerSanctumSession(std::move(vpn));
        if (exchanged.success) {
            // The exchange result is not trusted on its own: the tunnel session is reloaded and
            // checked again. A success that still leaves no usable session ends as
            // needsCredentials.
            co_await tunnel.initialize();
            const bool obtained = co_await tunnel.hasValidTunnelSessionForOps();
            if (obtained)
                co_return DesktopOwnerTunnelOutcome::ready;
        }
    }
    co_return DesktopOwnerTunnelOutcome::needsCredentials;
}

QCoro::Task<bool> DesktopOwnerTunnelBootstrap::establishTunnel(AuthService& tunnel,
                                                               std::optional<VpnProfileInfo> vpn)
{
    const auto outcome = co_await bootstrap(tunnel, std::move(vpn));
    co_return outcome == DesktopOwnerTunnelOutcome::ready;
}

QCoro::Task<bool> DesktopOwnerTunnelBootstrap::ensureForConnect(AuthService& tunnel)
{
    co_await tunnel.initialize();
    co_await tunnel.invalidateStaleOwnerTunnelSession();
    const bool usable = co_await tunnel.hasValidTunnelSessionForOps();
    // The short-circuit skips the config check when no usable session is held.
    const bool fetchable = usable && co_await tunnel.canFetchServerConfig();
    if (fetchable)
        co_return true;
    // With no profile given, usesSanctumSession answers true, so the exchange is tried whenever
    // billing auth is held.
    co_return co_await establishTunnel(tunnel, std::nullopt);
}

} // namespace velmo
