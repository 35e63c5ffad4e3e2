/*
 * Wraps an account-level send so that a missing token becomes the client's sign-in failure, and
 * runs it under the retry rule chosen by `repeats`. Any final status outside 2xx becomes the
 * client's refusal exception. Both exceptions come from `failures`, so each client throws its own
 * type.
 */
#include "core/services/account/account_request.h"

namespace velmo {

QCoro::Task<HttpResponse> sendAccountRequest(ApiRateLimitRetry::OptionalRequest send,
                                             RequestRepeats repeats,
                                             AccountRequestFailures failures,
                                             ApiRateLimitRetry::Sleeper sleep,
                                             ApiRateLimitRetryTimings timings)
{
    const auto signInRequired = failures.signInRequired;
    // An empty optional means nothing was sent for lack of a token, and it is rethrown as the
    // sign-in failure. The attempt therefore only ever yields a filled response or throws.
    ApiRateLimitRetry::OptionalRequest attempt =
        [send, signInRequired]() -> QCoro::Task<std::optional<HttpResponse>> {
        std::optional<HttpResponse> response = co_await send();
        if (!response)
            std::rethrow_exception(signInRequired());
        co_return response;
    };
    // Two statements: GCC 12 mishandles the temporaries of a co_await inside a conditional.
    HttpResponse response;
    if (repeats == RequestRepeats::unsentOnly)
        response = co_await ApiRateLimitRetry::withoutRepeats(attempt, std::move(sleep), timings);
    else
        response = co_await ApiRateLimitRetry::withRetry(attempt, std::move(sleep), timings);
    // Only the final answer is checked: 200 and 299 pass, while 199 or 300 become the refused
    // exception built from that response.
    if (response.statusCode < 200 || response.statusCode > 299)
        std::rethrow_exception(failures.refused(response));
    co_return response;
}

} // namespace velmo
