#pragma once

#include "core/models/tunnel_auth_info.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <utility>

namespace velmo {

// The account's primary VPN profile.
struct PrimaryVpnProfile {
    qint64 id = 0;
    QString name;
    QString username;
    std::optional<QString> password;
    bool isPrimary = true;
    bool lockedToAccount = true;
    std::optional<QString> accountEmail;

    static PrimaryVpnProfile fromJson(const nlohmann::json& object);

    friend bool operator==(const PrimaryVpnProfile&, const PrimaryVpnProfile&) = default;
};

// The VPN block of an account answer: the account's VPN identity and its primary profile.
struct VpnProfileInfo {
    std::optional<QString> username;
    std::optional<QString> password;
    bool profileReady = false;
    bool canConnect = false;
    bool loginAvailable = false;
    std::optional<PrimaryVpnProfile> primaryProfile;
    std::optional<TunnelAuthInfo> tunnelAuth;

    // None gives the block with every flag false and no texts or sub-records. A member of the
    // wrong JSON kind fails the read with FormatError.
    static VpnProfileInfo fromJson(const nlohmann::json* object);

    // The primary profile's user name when not empty, else the block's own when not empty.
    std::optional<QString> resolvedUsername() const;
    // User name and password, both not empty, from the primary profile or else from the block
    // itself; never mixed from the two.
    std::optional<std::pair<QString, QString>> resolvedCredentials() const;

    friend bool operator==(const VpnProfileInfo&, const VpnProfileInfo&) = default;
};

} // namespace velmo
