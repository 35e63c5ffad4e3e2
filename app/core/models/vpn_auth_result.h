#pragma once

#include "core/models/vpn_auth_failure.h"
#include "core/models/vpn_profile_context.h"

#include <optional>

namespace velmo {

// The outcome of a tunnel sign-in with stored credentials or of a bearer exchange, as far as
// the owner-session renewal reads it.
struct VpnAuthResult {
    bool success = false;
    std::optional<VpnAuthFailure> failure;
    std::optional<VpnProfileContext> profileContext;
};

} // namespace velmo
