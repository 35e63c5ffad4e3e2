#pragma once

#include "core/http/api_envelope.h"
#include "core/network/http_response.h"

#include <optional>

namespace velmo {

// The wait hint of a refused answer: the envelope's "retry_after_seconds" when present and not
// null (an integer, or its text read as one; nothing when it does not read), else the
// "retry-after" header of `response` in whole seconds.
std::optional<qint64> retryAfterHint(const ApiEnvelope& envelope, const HttpResponse& response);

} // namespace velmo
