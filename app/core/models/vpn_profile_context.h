#pragma once

#include "core/models/session_identity.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velmo {

// The profile block of a tunnel-session answer, as far as the owner session reads it. The
// owner-session members are present only for a primary profile that is not shared.
struct VpnProfileContext {
    std::optional<qint64> profileId;
    std::optional<qint64> accountId;
    bool isPrimary = false;
    std::optional<QString> ownerSessionToken;
    // Seconds.
    std::optional<qint64> ownerSessionExpiresIn;
    SessionIdentityKind identityKind = SessionIdentityKind::unknown;

    // None unless the value is an object naming a profile, an account, a primary flag, an
    // identity kind, an owner-session token or a "tunnel_auth" block. A member of the wrong
    // JSON kind fails the read with FormatError.
    static std::optional<VpnProfileContext> tryParse(const nlohmann::json& value);

    bool hasOwnerBillingSession() const
    {
        return identityKind != SessionIdentityKind::sharedProfile && isPrimary &&
               ownerSessionToken && !ownerSessionToken->isEmpty();
    }
};

} // namespace velmo
