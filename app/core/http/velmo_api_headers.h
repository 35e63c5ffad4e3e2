#pragma once

#include "core/network/http_headers.h"

namespace velmo {

// The fixed header sets of the service API. Each builder gives a new set; entries of `extra`
// come after the fixed ones, so an extra entry of the same name replaces the fixed value.
class VelmoApiHeaders {
public:
    // For requests without a body and without a token.
    static HttpHeaders json(const HttpHeaders& extra = {});
    // For requests with a JSON body and without a token.
    static HttpHeaders jsonWithBody(const HttpHeaders& extra = {});
    // The usual set of an authenticated call.
    static HttpHeaders bearer(const QString& token, bool withJsonBody = false);
    // The token with the agent and accept headers only, without "X-Client".
    static HttpHeaders bearerOnly(const QString& token, bool withJsonBody);
};

} // namespace velmo
