/*
 * Answers the tunnel-details request within a time limit and keeps the last good answer
 * process-wide for a short while. getTunnelDetails bounds lookUp by the overall limit. lookUp
 * returns a fresh cached answer or runs queryAdapter under the tighter query limit. queryAdapter
 * awaits the injected query, converts its object and puts the resolvers in force ahead of the
 * link's own DNS servers. Every failure or timeout is logged and becomes none, and only a
 * non-empty answer is stored.
 */
#include "core/services/vpn/details/tunnel_details_service.h"

#include "core/exceptions/platform_errors.h"
#include "core/services/vpn/linux_vpn_service.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "platform/copy_of.h"

#include <memory>

namespace velmo {

namespace {

struct CachedDetails {
    std::optional<TunnelDetails> details;
    std::optional<qint64> storedAtMs;
};

CachedDetails& cache()
{
    // A function-local static, so every service instance reads and writes the same entry.
    static CachedDetails cached;
    return cached;
}

bool isEmpty(const TunnelDetails& details)
{
    // Platform is left out because it is always set. An answer holding nothing else counts as
    // empty.
    return !details.interfaceName && !details.adapterName && !details.mtu &&
           details.addresses.isEmpty() && details.dnsServers.isEmpty() &&
           details.routes.isEmpty() && !details.interfaceDescription && !details.status;
}

std::function<std::exception_ptr()> timeoutError(const QString& what)
{
    // The lambda copies the label, so the error can be built after the caller's string is gone.
    return [what] { return std::make_exception_ptr(RuntimeTimeoutError(what + " timed out")); };
}

} // namespace

TunnelDetailsService::TunnelDetailsService(AdapterQuery query, const Clock& clock, Timings timings,
                                           ResolversInForce resolversInForce)
    : m_query(std::move(query)), m_resolversInForce(std::move(resolversInForce)), m_clock(clock),
      m_timings(timings)
{
    // Both defaults are only wrapped here. The VPN service is reached when a query first runs, not
    // when the service is built.
    if (!m_resolversInForce)
        m_resolversInForce = [] {
            return VpnServiceFactory::createLinuxVpnService().dnsServersInForce();
        };
    if (!m_query) {
        m_query = [] {
            // The query's frame holds it until `ip` ends, even when nobody waits any more.
            auto adapterQuery = std::make_shared<TunnelAdapterQuery>();
            // The owner is passed as a parameter rather than captured. Parameters are copied into
            // the coroutine frame, while captures live in the closure, which is destroyed as soon
            // as this call returns.
            return [](std::shared_ptr<TunnelAdapterQuery> owner)
                       -> QCoro::Task<std::optional<nlohmann::json>> {
                co_return co_await owner->run();
            }(adapterQuery);
        };
    }
}

void TunnelDetailsService::clearCache()
{
    // Resetting both fields makes the next lookUp query the adapter again.
    cache() = {};
}

QCoro::Task<std::optional<TunnelDetails>> TunnelDetailsService::getTunnelDetails()
{
    try {
        auto lookup = lookUp();
        auto details = co_await waitAtMost(std::move(lookup), m_timings.overallLimit,
                                           timeoutError(QStringLiteral("Tunnel details")),
                                           QStringLiteral("Tunnel details"));
        co_return details;
    } catch (const RuntimeTimeoutError&) {
        AppLogger::system(QStringLiteral("Tunnel details timed out on Linux"));
    } catch (...) {
        AppLogger::system(QStringLiteral("Tunnel details failed on Linux: ") +
                          describeException(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<TunnelDetails>> TunnelDetailsService::lookUp()
{
    const CachedDetails& cached = cache();
    // The check uses the monotonic clock. With the answer stored at 10000 ms and a 3000 ms
    // lifetime, a read at 12500 ms reuses it, while a read at 13000 ms queries again.
    if (cached.details && cached.storedAtMs &&
        m_clock.monotonicMs() - *cached.storedAtMs < m_timings.cacheLifetime.count())
        co_return copyOf(cached.details);

    try {
        auto query = queryAdapter();
        auto details = co_await waitAtMost(std::move(query), m_timings.queryLimit,
                                           timeoutError(QStringLiteral("Adapter query")),
                                           QStringLiteral("Tunnel adapter query"));
        // None and empty answers are not stored, so the next call queries again instead of
        // repeating a miss.
        if (details && !isEmpty(*details)) {
            cache() = {details, m_clock.monotonicMs()};
            co_return details;
        }
    } catch (...) {
        AppLogger::system(QStringLiteral("Tunnel details adapter query timed out or failed: ") +
                          describeException(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<TunnelDetails>> TunnelDetailsService::queryAdapter()
{
    const std::optional<nlohmann::json> object = co_await m_query();
    if (!object)
        co_return std::nullopt;
    if (!object->is_object())
        throw FormatError(QStringLiteral("The adapter query gave no JSON object"));
    const auto found = object->find("found");
    // Only an explicit boolean false means no device. A missing key or a non-boolean value goes on
    // to the conversion.
    if (found != object->end() && found->is_boolean() && !found->get<bool>())
        co_return std::nullopt;
    // A FormatError thrown by the conversion reaches lookUp's catch and becomes none.
    TunnelDetails details = TunnelDetails::fromWindowsJson(*object);
    // Lookups redirected by our own rules leave no trace on the link: the servers in force
    // come first.
    QStringList servers = m_resolversInForce();
    for (const QString& server : details.dnsServers) {
        if (!servers.contains(server))
            servers.append(server);
    }
    details.dnsServers = servers;
    co_return details;
}

} // namespace velmo
