#pragma once

#include "core/services/account/account_auth_hooks.h"

#include <functional>

namespace velmo {

class AuthService;
class SecureCredentialStore;
class VpnAuthCoordinator;

// Plugs the tunnel session into the account service: holding and clearing it, the VPN
// user-name hint, the stored VPN credentials and the renewal through a bearer exchange.
class TunnelSessionAccountHooks {
public:
    // The services are looked up each time a hook runs, so installing makes none of them.
    struct Parts {
        std::function<AuthService&()> tunnel;
        std::function<VpnAuthCoordinator&()> coordinator;
        std::function<SecureCredentialStore&()> store;
    };

    static void install(AccountAuthHooks& hooks, Parts parts);
    // Over the process's services.
    static void install(AccountAuthHooks& hooks);
};

} // namespace velmo
