#pragma once

#include <nlohmann/json_fwd.hpp>

namespace velmo {

// What the VPN service starts from when nothing is stored, keys in their stored order.
struct VpnMetricsDefaults {
    static nlohmann::ordered_json serviceConfig();
    static nlohmann::ordered_json usageMetrics();
    static nlohmann::ordered_json history();
    static nlohmann::ordered_json performanceCounters();
};

} // namespace velmo
