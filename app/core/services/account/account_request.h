#pragma once

#include "core/http/api_rate_limit_retry.h"
#include "core/network/http_response.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>

namespace velmo {

// How a request of an account-level client may be repeated: reads with the full retry rule;
// requests that create or change something only after a 429 or a failure before sending, since
// the service may have acted on one that got a 5xx or timed out.
enum class RequestRepeats { retried, unsentOnly };

// The failures of one client: no account token (nothing was sent), and a final answer that
// is not 2xx.
struct AccountRequestFailures {
    std::function<std::exception_ptr()> signInRequired;
    std::function<std::exception_ptr(const HttpResponse&)> refused;
};

// The failures of a client whose exception `E` is made of a message, a status and a code, and
// whose `parseError` reads a refused answer: no token is "Sign in required", 401,
// "not_authenticated".
template <typename E>
AccountRequestFailures accountRequestFailures(E (*parseError)(const HttpResponse&))
{
    return {[] {
                return std::make_exception_ptr(E(QStringLiteral("Sign in required"), 401,
                                                 QStringLiteral("not_authenticated")));
            },
            [parseError](const HttpResponse& response) {
                return std::make_exception_ptr(parseError(response));
            }};
}

// Runs `send` (a call of the account's RoridadAvuClient, which gives nothing without a token)
// under the retry rule of `repeats` and completes with the final 2xx answer.
QCoro::Task<HttpResponse> sendAccountRequest(ApiRateLimitRetry::OptionalRequest send,
                                             RequestRepeats repeats,
                                             AccountRequestFailures failures,
                                             ApiRateLimitRetry::Sleeper sleep,
                                             ApiRateLimitRetryTimings timings);

} // namespace velmo
