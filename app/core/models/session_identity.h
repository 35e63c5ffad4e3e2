#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velmo {

// Who is signed in: the owner of the account, a user of a shared VPN profile, or unknown.
enum class SessionIdentityKind { accountOwner, sharedProfile, unknown };

// "account_owner" and "shared_profile" in any letter case and between blanks; anything else,
// and none, is unknown.
SessionIdentityKind parseSessionIdentityKind(const std::optional<QString>& text);

// What the account may do beyond the basics.
struct AccountCapabilities {
    bool manageVpnProfiles = false;

    // None gives the record without capabilities; a member of the wrong kind fails the read.
    static AccountCapabilities fromJson(const nlohmann::json* object);

    friend bool operator==(const AccountCapabilities&, const AccountCapabilities&) = default;
};

} // namespace velmo
