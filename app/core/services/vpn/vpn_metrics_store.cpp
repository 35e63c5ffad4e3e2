/*
 * Holds the VPN service's JSON documents in memory and derives limits and timer periods from its
 * configuration. The constructor fills everything from VpnMetricsDefaults. loadFromPersistence
 * then always replaces the configuration, but replaces metrics and history only when stored ones
 * load. Performance counters and recent errors are never loaded, so they start over with each
 * store. Persisting writes only metrics and history.
 */
#include "core/services/vpn/vpn_metrics_store.h"

#include "core/models/local_iso_time.h"
#include "core/services/vpn/vpn_metrics_defaults.h"
#include "core/services/vpn/vpn_persistence_adapter.h"

#include <algorithm>

namespace velmo {

namespace {

// A whole number under the key of a configuration object; none for anything else.
std::optional<qint64> wholeNumber(const nlohmann::ordered_json& config, const char* key)
{
    // Anything but an object yields none, and the caller falls back to its default.
    if (!config.is_object())
        return std::nullopt;
    const auto it = config.find(key);
    // Only integers count: 5.0, "5" or true give none, so a stored 2.5 minutes falls back to the
    // default period.
    if (it == config.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<qint64>();
}

} // namespace

VpnMetricsStore::VpnMetricsStore(const Clock& clock, Timings timings)
    : m_clock(clock), m_timings(timings), m_serviceConfig(VpnMetricsDefaults::serviceConfig())
{
    initializeDefaults();
}

void VpnMetricsStore::initializeDefaults()
{
    m_metrics = VpnMetricsDefaults::usageMetrics();
    m_history = VpnMetricsDefaults::history();
    m_performance = VpnMetricsDefaults::performanceCounters();
    m_recentErrors.clear();
}

void VpnMetricsStore::loadFromPersistence(const VpnPersistenceAdapter& adapter)
{
    m_serviceConfig = adapter.loadServiceConfig();
    if (auto metrics = adapter.loadMetricsJson())
        m_metrics = std::move(*metrics);
    if (auto history = adapter.loadHistoryJson())
        m_history = std::move(*history);
}

void VpnMetricsStore::recordInitialization(std::chrono::milliseconds duration)
{
    m_performance["initialization_time"] = duration.count();
    m_performance["last_initialization"] = localIsoText(m_clock.now()).toStdString();
}

void VpnMetricsStore::incrementCounter(const char* key)
{
    const auto it = m_performance.find(key);
    // A missing or non-integer counter restarts from zero, so incrementing an unknown key creates
    // it with the value 1.
    const qint64 count =
        it != m_performance.end() && it->is_number_integer() ? it->get<qint64>() : 0;
    m_performance[key] = count + 1;
}

std::size_t VpnMetricsStore::maxRecentErrors() const
{
    const qint64 limit =
        wholeNumber(m_serviceConfig, "max_recent_errors").value_or(kDefaultMaxRecentErrors);
    // An absent key gives 10. A negative limit clamps to 0, and then addRecentError keeps no
    // errors at all.
    return static_cast<std::size_t>(std::max<qint64>(limit, 0));
}

void VpnMetricsStore::addRecentError(const QString& type, const QString& message)
{
    // The newest error goes in front and the tail is cut. With a limit of 10 and 10 errors held,
    // the 11th insert drops the oldest.
    m_recentErrors.insert(m_recentErrors.begin(),
                          VpnRecentError{type, message, localIsoText(m_clock.now())});
    const std::size_t limit = maxRecentErrors();
    if (m_recentErrors.size() > limit)
        m_recentErrors.resize(limit);
}

void VpnMetricsStore::persistMetrics(const VpnPersistenceAdapter& adapter) const
{
    adapter.saveMetricsJson(m_metrics);
}

void VpnMetricsStore::persistHistory(const VpnPersistenceAdapter& adapter) const
{
    adapter.saveHistoryJson(m_history);
}

std::chrono::minutes VpnMetricsStore::configuredPeriod(const char* key,
                                                       std::chrono::minutes fallback) const
{
    const auto minutes = wholeNumber(m_serviceConfig, key);
    if (!minutes)
        return fallback;
    // Periods below the shortest clamp upward: with the default timings a stored 0 or -3 becomes 1
    // minute. A missing key returns the fallback without clamping.
    const qint64 shortest = m_timings.shortestPeriod.count();
    return std::chrono::minutes(std::max(*minutes, shortest));
}

std::chrono::minutes VpnMetricsStore::healthCheckInterval() const
{
    return configuredPeriod("health_check_interval_minutes", m_timings.defaultHealthCheckInterval);
}

std::chrono::minutes VpnMetricsStore::metricsSaveInterval() const
{
    return configuredPeriod("metrics_save_interval_minutes", m_timings.defaultMetricsSaveInterval);
}

} // namespace velmo
