#pragma once

#include "core/utils/clock.h"

#include <QString>

#include "platform/json.h"

#include <chrono>
#include <vector>

namespace velmo {

class VpnPersistenceAdapter;

// One background failure of the VPN service, for its health check.
struct VpnRecentError {
    QString type;
    QString message;
    QString timestamp;

    friend bool operator==(const VpnRecentError&, const VpnRecentError&) = default;
};

struct VpnMetricsStoreTimings {
    // For a period the configuration does not give as a whole number of minutes.
    std::chrono::minutes defaultHealthCheckInterval{5};
    std::chrono::minutes defaultMetricsSaveInterval{10};
    // A stored period below this would keep its timer firing without pause.
    std::chrono::minutes shortestPeriod{1};
};

// The VPN service's configuration, usage metrics, history, performance counters and recent
// errors.
class VpnMetricsStore {
public:
    using Timings = VpnMetricsStoreTimings;
    static constexpr int kDefaultMaxRecentErrors = 10;

    explicit VpnMetricsStore(const Clock& clock = Clock::system(), Timings timings = {});

    void initializeDefaults();
    // The stored configuration (the defaults, stored, when there is none); the stored metrics
    // and history where there are any.
    void loadFromPersistence(const VpnPersistenceAdapter& adapter);
    void recordInitialization(std::chrono::milliseconds duration);
    // Adds one to a performance counter such as "sync_operations".
    void incrementCounter(const char* key);
    // Newest first, at most "max_recent_errors" of them.
    void addRecentError(const QString& type, const QString& message);
    void persistMetrics(const VpnPersistenceAdapter& adapter) const;
    void persistHistory(const VpnPersistenceAdapter& adapter) const;

    std::chrono::minutes healthCheckInterval() const;
    std::chrono::minutes metricsSaveInterval() const;

    const nlohmann::ordered_json& metrics() const { return m_metrics; }
    const nlohmann::ordered_json& history() const { return m_history; }
    const nlohmann::ordered_json& performance() const { return m_performance; }
    const std::vector<VpnRecentError>& recentErrors() const { return m_recentErrors; }
    const nlohmann::ordered_json& serviceConfig() const { return m_serviceConfig; }

private:
    std::chrono::minutes configuredPeriod(const char* key, std::chrono::minutes fallback) const;
    std::size_t maxRecentErrors() const;

    const Clock& m_clock;
    Timings m_timings;
    nlohmann::ordered_json m_metrics;
    nlohmann::ordered_json m_history;
    nlohmann::ordered_json m_performance;
    std::vector<VpnRecentError> m_recentErrors;
    nlohmann::ordered_json m_serviceConfig;
};

} // namespace velmo
