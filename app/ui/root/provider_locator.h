#pragma once

namespace velmo {

class AuthService;

// The root's services for code that runs outside any screen, such as a sign-in that completes
// in the browser.
class ProviderLocator {
public:
    // The tunnel-session service the root offers; null while no root is up.
    static AuthService* tryAuthService() noexcept;
    // That service, else the process's own.
    static AuthService& authServiceOrNew();
};

} // namespace velmo
