#pragma once

#include "core/services/vpn/details/tunnel_adapter_query.h"
#include "core/services/vpn/details/tunnel_details.h"
#include "core/utils/clock.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace velmo {

struct TunnelDetailsTimings {
    std::chrono::milliseconds overallLimit{std::chrono::seconds(22)};
    // A query still running then is abandoned, not killed.
    std::chrono::milliseconds queryLimit{std::chrono::seconds(10)};
    // Repeated rebuilds of the status screen reuse one answer this long.
    std::chrono::milliseconds cacheLifetime{std::chrono::seconds(3)};
};

// Answers what the tunnel's network interface looks like right now. The last answer is kept
// for every instance for a few seconds.
class TunnelDetailsService {
public:
    using Timings = TunnelDetailsTimings;
    // The adapter object, or none; TunnelAdapterQuery::run by default.
    using AdapterQuery = std::function<QCoro::Task<std::optional<nlohmann::json>>()>;

    // The resolvers the tunnel has the machine use now; the VPN service's by default.
    using ResolversInForce = std::function<QStringList()>;

    explicit TunnelDetailsService(AdapterQuery query = {}, const Clock& clock = Clock::system(),
                                  Timings timings = {}, ResolversInForce resolversInForce = {});

    // None when no adapter was found or the lookup failed; never fails.
    QCoro::Task<std::optional<TunnelDetails>> getTunnelDetails();

    // The status screen clears the kept answer before a refresh and when the session ends.
    static void clearCache();

private:
    QCoro::Task<std::optional<TunnelDetails>> lookUp();
    QCoro::Task<std::optional<TunnelDetails>> queryAdapter();

    AdapterQuery m_query;
    ResolversInForce m_resolversInForce;
    const Clock& m_clock;
    Timings m_timings;
};

} // namespace velmo
