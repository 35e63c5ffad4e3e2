/*
 * Makes HTTP clients sharing one TLS trust and one connect time-out.
 */
#include "core/network/velmo_http_overrides.h"

namespace velmo {

VelmoHttpOverrides::VelmoHttpOverrides(std::shared_ptr<const TlsTrust> tlsTrust,
                                       VelmoHttpOverridesTimings timings)
    : m_tlsTrust(std::move(tlsTrust)), m_timings(timings)
{
}

std::shared_ptr<HttpClient> VelmoHttpOverrides::createHttpClient() const
{
    HttpClientOptions options;
    options.tlsTrust = m_tlsTrust;
    // Only the connect time-out is copied; the transfer limit keeps its 30-second default.
    options.timings.connectTimeout = m_timings.connectTimeout;
    return std::make_shared<HttpClient>(std::move(options));
}

} // namespace velmo
