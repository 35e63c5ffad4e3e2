#pragma once

#include "core/models/vpn_auth_failure.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velmo {

// Lines about unexpected failures of the service API, with the correlation identifier the
// service returned so that both sides can be matched up.
class ApiCorrelationLogger {
public:
    // "correlation_id" of the body, else of its "data" object, as trimmed text; none when empty.
    static std::optional<QString> extractCorrelationId(const nlohmann::json& body);

    static void logUnexpectedVpnAuth(const std::optional<QString>& correlationId,
                                     const std::optional<VpnAuthFailure>& failure, int status);

    // Invalid credentials and a profile not yet set up are ordinary answers, not worth a line.
    static bool isExpectedVpnAuthFailure(const std::optional<VpnAuthFailure>& failure);
};

} // namespace velmo
