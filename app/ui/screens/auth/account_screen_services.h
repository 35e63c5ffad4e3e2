#pragma once

#include "core/models/account_auth_results.h"
#include "core/models/vpn_profile_info.h"
#include "ui/screens/auth/social_auth_flow.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace velmo {

class AccountAuthService;
class SocialAuthTokenSource;

// What the sign-in and sign-up screens talk to: the process's own services unless a test or
// the gallery puts others in.
struct AccountScreenServices {
    // The account service itself, for the recovery screen.
    std::function<AccountAuthService&()> accounts;
    std::function<QCoro::Task<AccountAuthResult>(QString email, QString password)> login;
    std::function<QCoro::Task<AccountAuthResult>()> resendVerification;
    std::function<QCoro::Task<RegisterResult>(QString email, QString name, QString password,
                                              QString confirmation, QString vpnUsername)>
        registerAccount;
    std::function<QCoro::Task<VpnUsernameCheckResult>(QString vpnUsername)> checkVpnUsername;
    // The same check for the service's suggestions, straight through the registration client.
    std::function<QCoro::Task<VpnUsernameCheckResult>(QString vpnUsername)> checkSuggestion;
    // Sets up the owner's tunnel session for the sign-in answer's profile block; true when a
    // usable session exists afterwards.
    std::function<QCoro::Task<bool>(std::optional<VpnProfileInfo>)> establishTunnel;
    // The account e-mail kept from the last sign-in, for the prefill.
    std::function<QCoro::Task<std::optional<QString>>()> storedEmail;
    // Without them the registry's sources and the process's flow services.
    std::optional<QList<SocialAuthTokenSource*>> socialSources{};
    std::optional<SocialAuthFlow::Services> social{};

    static AccountScreenServices process();
    // The account calls through `accounts`; the tunnel and the prefill left to the caller.
    static AccountScreenServices over(std::function<AccountAuthService&()> accounts);
};

} // namespace velmo
