#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velmo {

// The older way of opening a tunnel, with a VPN user name and password.
struct TunnelAuthCredentialFallback {
    QString endpoint = QStringLiteral("/api/v1/vpn/auth");
    bool deprecatedForOwnerConnect = true;
    bool ownerPasswordNeverReturned = true;
    QStringList useCases;

    static TunnelAuthCredentialFallback fromJson(const nlohmann::json& object);

    friend bool operator==(const TunnelAuthCredentialFallback&,
                           const TunnelAuthCredentialFallback&) = default;
};

// How the account's own VPN profile opens tunnels. A reader that finds no "tunnel_auth"
// object uses the default record.
struct TunnelAuthInfo {
    QString primaryMethod = QStringLiteral("sanctum_session");
    QString primaryEndpoint = QStringLiteral("/api/v1/vpn/session");
    bool ownerVpnLoginUi = false;
    bool ownerVpnPasswordExposed = false;
    bool primaryProfileLockedToAccount = true;
    std::optional<TunnelAuthCredentialFallback> credentialFallback;

    bool usesSanctumSession() const { return primaryMethod == QStringLiteral("sanctum_session"); }

    static TunnelAuthInfo fromJson(const nlohmann::json& object);

    friend bool operator==(const TunnelAuthInfo&, const TunnelAuthInfo&) = default;
};

} // namespace velmo
