#pragma once

#include "core/network/http_client.h"

#include <QSslConfiguration>

#include <chrono>
#include <memory>

namespace velmo {

struct VelmoHttpOverridesTimings {
    std::chrono::milliseconds connectTimeout = std::chrono::seconds(30);
};

// The process-wide factory of HTTP clients that the TLS start-up installs: every client
// trusts the start-up's TLS configuration and gives up connecting after the connect time-out.
class VelmoHttpOverrides {
public:
    explicit VelmoHttpOverrides(QSslConfiguration tlsConfiguration,
                                VelmoHttpOverridesTimings timings = {});

    std::shared_ptr<HttpClient> createHttpClient() const;
    const QSslConfiguration& tlsConfiguration() const { return m_tlsConfiguration; }

private:
    QSslConfiguration m_tlsConfiguration;
    VelmoHttpOverridesTimings m_timings;
};

} // namespace velmo
