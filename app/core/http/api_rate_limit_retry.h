#pragma once

#include "core/network/http_response.h"

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace velmo {

struct ApiRateLimitRetryTimings {
    std::chrono::milliseconds firstDelay{250};
    // A rate-limit hint is honoured within these bounds.
    std::chrono::milliseconds minHintDelay{250};
    std::chrono::milliseconds maxHintDelay{30000};
    // The delay grows after server errors and transport errors up to this.
    std::chrono::milliseconds maxGrownDelay{3000};
};

// Retries a request on rate limits (429), server errors (500 and above) and socket, protocol
// and time-out errors, waiting between attempts; honours the service's rate-limit hints.
class ApiRateLimitRetry {
public:
    static constexpr int kMaxAttempts = 4;

    // Sends one request; run once per attempt, so each attempt builds its request anew.
    using Request = std::function<QCoro::Task<HttpResponse>()>;
    // As Request; completing with nothing fails the call.
    using OptionalRequest = std::function<QCoro::Task<std::optional<HttpResponse>>()>;
    // The wait between attempts; the event loop's timer when empty.
    using Sleeper = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    // Completes with the last response received, or fails with the last error.
    // Whether socket, protocol and time-out errors are tried again; when not, they end the call.
    enum class TransportErrors { retried, final };

    static QCoro::Task<HttpResponse>
    withRetry(Request request, Sleeper sleep = {}, ApiRateLimitRetryTimings timings = {},
              TransportErrors transportErrors = TransportErrors::retried);
    static QCoro::Task<HttpResponse>
    withRetry(OptionalRequest request, Sleeper sleep = {}, ApiRateLimitRetryTimings timings = {},
              TransportErrors transportErrors = TransportErrors::retried);

    // For requests that must not repeat (creating, replying, paying): the service may have
    // acted on one that got a 5xx or timed out, so only a 429 and a transport failure known to
    // come before sending are tried again; the waits are those of `withRetry`.
    static QCoro::Task<HttpResponse> withoutRepeats(OptionalRequest request, Sleeper sleep = {},
                                                    ApiRateLimitRetryTimings timings = {});

    // The hint of a 429 or 5xx answer: `retry_after_seconds` of a JSON body first, else the
    // "retry-after" header; whole seconds only.
    static std::optional<qint64> parseRetryAfterSeconds(const HttpResponse& response);

    static bool isRetriedError(const std::exception_ptr& error);
    // A failure after which nothing of the request can have reached the service.
    static bool isUnsentError(const std::exception_ptr& error);

private:
    enum class Repeats { retried, unsentOnly };
    static QCoro::Task<HttpResponse> run(OptionalRequest request, Sleeper sleep,
                                         ApiRateLimitRetryTimings timings,
                                         TransportErrors transportErrors, Repeats repeats);
};

} // namespace velmo
