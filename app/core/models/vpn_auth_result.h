#pragma once

#include "core/models/vpn_auth_failure.h"
#include "core/models/vpn_profile_context.h"

#include <optional>

namespace velmo {

// The outcome of a re-authentication of the tunnel session: a bearer exchange, or the refusal
// to run one.
struct VpnAuthResult {
    bool success = false;
    std::optional<VpnAuthFailure> failure;
    std::optional<QString> message;
    std::optional<VpnProfileContext> profileContext;
};

} // namespace velmo
