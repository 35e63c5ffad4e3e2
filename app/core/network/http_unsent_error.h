#pragma once

#include "core/network/http_transport_error.h"

namespace velmo {

// A socket failure known to have come before any of the request went out: the connection was
// refused or the host not found. The service cannot have acted on such a request, so even one
// that must not repeat may be sent again.
class HttpUnsentError : public HttpSocketError {
public:
    using HttpSocketError::HttpSocketError;
};

} // namespace velmo
