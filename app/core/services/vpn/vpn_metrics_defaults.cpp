/*
 * Builds the starting JSON documents of the VPN service: its configuration, usage metrics,
 * connection history and performance counters. Each call returns a new ordered object, so the keys
 * keep the order written here when dumped, and a caller may change its copy without touching the
 * next caller's.
 */
#include "core/services/vpn/vpn_metrics_defaults.h"

#include "platform/json.h"

namespace velmo {

using Json = nlohmann::ordered_json;

Json VpnMetricsDefaults::serviceConfig()
{
    Json config;
    // Each period is in the unit its key names: sync in seconds, health check and metrics save in
    // minutes. VpnMetricsStore reads the two minute keys back as whole numbers.
    config["sync_interval_seconds"] = 30;
    config["health_check_interval_minutes"] = 5;
    config["metrics_save_interval_minutes"] = 10;
    config["connection_timeout_seconds"] = 120;
    config["max_recent_errors"] = 10;
    config["enable_detailed_logging"] = true;
    return config;
}

Json VpnMetricsDefaults::usageMetrics()
{
    Json metrics;
    metrics["total_connections"] = 0;
    metrics["successful_connections"] = 0;
    metrics["failed_connections"] = 0;
    metrics["total_connection_time"] = 0;
    metrics["average_connection_duration"] = 0;
    // Nothing has happened yet, so these three hold JSON null. The maps below start as empty
    // objects, not arrays.
    metrics["last_connection_attempt"] = nullptr;
    metrics["last_successful_connection"] = nullptr;
    metrics["most_used_server"] = nullptr;
    metrics["server_usage"] = Json::object();
    metrics["connection_errors"] = Json::object();
    metrics["daily_usage"] = Json::object();
    return metrics;
}

Json VpnMetricsDefaults::history()
{
    Json history;
    history["recent_connections"] = Json::array();
    history["connection_patterns"] = Json::object();
    history["peak_usage_hours"] = Json::object();
    return history;
}

Json VpnMetricsDefaults::performanceCounters()
{
    Json counters;
    counters["initialization_time"] = 0;
    counters["average_connection_time"] = 0;
    counters["sync_operations"] = 0;
    counters["health_checks"] = 0;
    counters["state_changes"] = 0;
    return counters;
}

} // namespace velmo
