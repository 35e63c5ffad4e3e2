#pragma once

#include "core/network/http_client.h"

#include <memory>

namespace velmo {

// The process-wide HTTP client of the account sign-in calls and the Google token exchange.
class VelmoHttpClient {
public:
    // Made on first use through the process-wide client factory and never closed; it goes
    // with the application object.
    static std::shared_ptr<HttpClient> shared();
};

} // namespace velmo
