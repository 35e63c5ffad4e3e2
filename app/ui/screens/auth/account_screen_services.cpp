/*
 * Builds the service bundles that the sign-in and sign-up screens call. `over` wraps every account
 * call in a lambda that asks the given accessor for the service each time it runs, so the service
 * is looked up when a screen acts rather than when the bundle is made. `process` uses that with
 * the process-wide account service and then adds the tunnel set-up and the e-mail prefill, which
 * `over` leaves empty.
 */
#include "ui/screens/auth/account_screen_services.h"

#include "ui/root/provider_locator.h"

#include "core/services/account/account_auth_service.h"
#include "core/services/auth/desktop_owner_tunnel_bootstrap.h"
#include "core/services/auth/secure_credential_store.h"

namespace velmo {

AccountScreenServices AccountScreenServices::over(std::function<AccountAuthService&()> accounts)
{
    AccountScreenServices services;
    services.accounts = accounts;
    services.login = [accounts](QString email, QString password) {
        return accounts().loginDashboard(std::move(email), std::move(password));
    };
    services.resendVerification = [accounts] { return accounts().resendVerification(); };
    services.registerAccount = [accounts](QString email, QString name, QString password,
                                          QString confirmation, QString vpnUsername) {
        return accounts().registerAccount(std::move(email), std::move(name), std::move(password),
                                          std::move(confirmation), std::move(vpnUsername));
    };
    services.checkVpnUsername = [accounts](QString name) {
        return accounts().checkVpnUsername(std::move(name));
    };
    services.checkSuggestion = [accounts](QString name) {
        return accounts().registrationClient().checkVpnUsername(std::move(name));
    };
    return services;
}

AccountScreenServices AccountScreenServices::process()
{
    // The explicit reference return type matters: plain deduction would make the lambda return the
    // service by value instead of the instance itself.
    AccountScreenServices services =
        over([]() -> AccountAuthService& { return AccountAuthService::instance(); });
    // The auth service is fetched through the locator each time a tunnel is set up, not when the
    // bundle is built.
    services.establishTunnel = [](std::optional<VpnProfileInfo> vpn) {
        return DesktopOwnerTunnelBootstrap::instance().establishTunnel(
            ProviderLocator::authServiceOrNew(), std::move(vpn));
    };
    services.storedEmail = [] { return SecureCredentialStore::instance().getUserEmail(); };
    return services;
}

} // namespace velmo
