#pragma once

#include "core/models/auth_models.h"
#include "core/utils/clock.h"

#include <QDateTime>

#include <optional>

namespace velmo {

// Whether a tunnel session is still good to use, and when it stops being so.
class TunnelSessionValidation {
public:
    // A session with a config token lives until the token's expiry, or for ever without one.
    // Otherwise it lives until the expiry of its texts, or, without one, while its user is
    // active.
    static bool isValid(const AuthData& session, const Clock& clock = Clock::system());
    // The expiry written in the session's texts: its own, else its user's. A text that does not
    // parse gives none without falling back to the user's.
    static std::optional<QDateTime> parseExpiry(const AuthData& session);
    // The token's expiry when it has one, else the expiry of its texts.
    static std::optional<QDateTime> expiresAt(const AuthData& session);
};

} // namespace velmo
