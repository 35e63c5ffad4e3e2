#include "core/network/velmo_http_overrides.h"

namespace velmo {

VelmoHttpOverrides::VelmoHttpOverrides(QSslConfiguration tlsConfiguration,
                                       VelmoHttpOverridesTimings timings)
    : m_tlsConfiguration(std::move(tlsConfiguration)), m_timings(timings)
{
}

std::shared_ptr<HttpClient> VelmoHttpOverrides::createHttpClient() const
{
    HttpClientOptions options;
    options.tlsConfiguration = m_tlsConfiguration;
    options.timings.connectTimeout = m_timings.connectTimeout;
    return std::make_shared<HttpClient>(std::move(options));
}

} // namespace velmo
