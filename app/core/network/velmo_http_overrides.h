#pragma once

#include "core/network/http_client.h"

#include <chrono>
#include <memory>

namespace velmo {

struct VelmoHttpOverridesTimings {
    std::chrono::milliseconds connectTimeout = std::chrono::seconds(30);
};

// The process-wide factory of HTTP clients that the TLS start-up installs: every client
// shares the start-up's TLS trust and gives up connecting after the connect time-out.
class VelmoHttpOverrides {
public:
    explicit VelmoHttpOverrides(std::shared_ptr<const TlsTrust> tlsTrust,
                                VelmoHttpOverridesTimings timings = {});

    std::shared_ptr<HttpClient> createHttpClient() const;
    const std::shared_ptr<const TlsTrust>& tlsTrust() const { return m_tlsTrust; }

private:
    std::shared_ptr<const TlsTrust> m_tlsTrust;
    VelmoHttpOverridesTimings m_timings;
};

} // namespace velmo
