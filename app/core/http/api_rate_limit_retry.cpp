/*
 * Runs a request up to kMaxAttempts times, deciding after each attempt whether to return, rethrow,
 * or wait and try again. Every public entry leads into run, whose repeat mode sets what may be
 * retried. The normal mode retries 429, 5xx and some transport errors, and the unsent-only mode
 * retries 429 and errors raised before sending. The delay starts at firstDelay, a positive server
 * hint can replace it, and it grows by 2.2 after each retry that was not a 429, up to
 * maxGrownDelay.
 */
#include "core/http/api_rate_limit_retry.h"

#include "core/exceptions/app_exceptions.h"
#include "core/exceptions/platform_errors.h"
#include "core/network/http_unsent_error.h"
#include "core/utils/async_utils.h"
#include "core/utils/whole_number.h"
#include "platform/bounded_json.h"

#include "platform/json.h"

#include <algorithm>

namespace velmo {

namespace {

using std::chrono::milliseconds;

bool isRetriedStatus(int statusCode)
{
    // Any status of 500 or more counts, including statuses above 599.
    return statusCode == 429 || statusCode >= 500;
}

milliseconds delayFromHint(qint64 hintSeconds, const ApiRateLimitRetryTimings& timings)
{
    const qint64 maxMs = timings.maxHintDelay.count();
    // The hint is capped before it is multiplied, so a huge hint cannot overflow. With the
    // defaults, a hint of 5 gives 5000 ms and 100 gives 30000 ms. The clamp then keeps the result
    // between minHintDelay and maxHintDelay.
    const qint64 ms = hintSeconds > maxMs / 1000 ? maxMs : hintSeconds * 1000;
    return milliseconds(std::clamp(ms, qint64(timings.minHintDelay.count()), maxMs));
}

// The whole part of delay × 2.2, in integers so that no rounding creeps in.
milliseconds grown(milliseconds delay, const ApiRateLimitRetryTimings& timings)
{
    // With the defaults, 250 ms grows to 550, then 1210, then 2662; the next step would be 5856
    // and is cut to 3000. A longer delay taken from a hint also drops to maxGrownDelay here.
    return std::min(milliseconds(delay.count() * 22 / 10), timings.maxGrownDelay);
}

QCoro::Task<std::optional<HttpResponse>> asOptional(ApiRateLimitRetry::Request request)
{
    // Adapts a plain request to the optional form so that both withRetry overloads share one loop;
    // the result it gives is never empty.
    co_return co_await request();
}

std::optional<qint64> wholeNumberOf(const nlohmann::json& value)
{
    // Integers are taken directly; strings and any other JSON value are read as text by
    // parseWholeNumber.
    if (value.is_number_integer())
        return value.get<qint64>();
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    return parseWholeNumber(QString::fromStdString(text));
}

} // namespace

QCoro::Task<HttpResponse> ApiRateLimitRetry::withRetry(Request request, Sleeper sleep,
                                                       ApiRateLimitRetryTimings timings,
                                                       TransportErrors transportErrors)
{
    // The lambda holds its own copy of the request, so the wrapper stays valid for every attempt.
    return withRetry(OptionalRequest([request] { return asOptional(request); }), std::move(sleep),
                     timings, transportErrors);
}

QCoro::Task<HttpResponse> ApiRateLimitRetry::withRetry(OptionalRequest request, Sleeper sleep,
                                                       ApiRateLimitRetryTimings timings,
                                                       TransportErrors transportErrors)
{
    return run(std::move(request), std::move(sleep), timings, transportErrors, Repeats::retried);
}

QCoro::Task<HttpResponse> ApiRateLimitRetry::withoutRepeats(OptionalRequest request, Sleeper sleep,
                                                            ApiRateLimitRetryTimings timings)
{
    // The transport-error setting plays no part in unsent-only mode, because run checks
    // isUnsentError there instead.
    return run(std::move(request), std::move(sleep), timings, TransportErrors::retried,
               Repeats::unsentOnly);
}

QCoro::Task<HttpResponse> ApiRateLimitRetry::run(OptionalRequest request, Sleeper sleep,
                                                 ApiRateLimitRetryTimings timings,
                                                 TransportErrors transportErrors, Repeats repeats)
{
    const bool unsentOnly = repeats == Repeats::unsentOnly;
    if (!sleep)
        sleep = [](milliseconds duration) { return delayFor(duration); };
    milliseconds delay = timings.firstDelay;
    // The attempt count starts at 1, so with kMaxAttempts at 4 there are at most three waits
    // before the last result or error is handed back.
    for (int attempt = 1;; ++attempt) {
        std::optional<HttpResponse> response;
        std::exception_ptr error;
        try {
            // The error is stored rather than handled inside the catch block, because co_await is
            // not allowed in an exception handler.
            response = co_await request();
        } catch (...) {
            error = std::current_exception();
        }

        if (error) {
            const bool retried =
                unsentOnly ? isUnsentError(error)
                           : transportErrors == TransportErrors::retried && isRetriedError(error);
            // On the last attempt even a retryable error is rethrown, keeping its original type.
            if (!retried || attempt == kMaxAttempts)
                std::rethrow_exception(error);
        } else {
            // An OptionalRequest that completes with nothing fails the call at once instead of
            // being retried.
            if (!response)
                throw StateError(QStringLiteral("The request completed without a response"));
            const bool retried =
                unsentOnly ? response->statusCode == 429 : isRetriedStatus(response->statusCode);
            if (!retried || attempt == kMaxAttempts)
                co_return std::move(*response);
            // A hint replaces the delay only when it is positive; a hint that is zero, negative or
            // unreadable keeps the current delay.
            if (const auto hint = parseRetryAfterSeconds(*response); hint && *hint > 0)
                delay = delayFromHint(*hint, timings);
        }

        // The wait comes before the delay update below, so after a 429 a delay taken from a hint
        // carries over to later attempts.
        co_await sleep(delay);
        // A rate limit keeps the delay; server and transport errors back off further.
        if (error || response->statusCode != 429)
            delay = grown(delay, timings);
    }
}

std::optional<qint64> ApiRateLimitRetry::parseRetryAfterSeconds(const HttpResponse& response)
{
    // The JSON body is read only when it is non-empty and its content type mentions
    // application/json. A retry_after_seconds member found there wins over the header, even when
    // it does not read as a whole number and so gives nothing.
    const auto contentType = response.header(QStringLiteral("content-type"));
    if (!response.body.isEmpty() && contentType &&
        contentType->contains(QStringLiteral("application/json"))) {
        const auto body = parseBoundedJson(response.body, false);
        if (body.is_object() && body.contains("retry_after_seconds"))
            return wholeNumberOf(body.at("retry_after_seconds"));
    }
    if (const auto header = response.header(QStringLiteral("retry-after")))
        return parseWholeNumber(*header);
    return std::nullopt;
}

bool ApiRateLimitRetry::isRetriedError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpTransportError& transportError) {
        // A refused certificate, redirect or header, an answer too large or undecodable: each
        // would come out the same again.
        switch (transportError.kind()) {
        case HttpTransportErrorKind::socket:
        case HttpTransportErrorKind::protocol:
        case HttpTransportErrorKind::timeout:
            return true;
        case HttpTransportErrorKind::tls:
        case HttpTransportErrorKind::bodyTooLarge:
        case HttpTransportErrorKind::content:
        case HttpTransportErrorKind::insecureRedirect:
        case HttpTransportErrorKind::invalidHeader:
            return false;
        }
        // Reached only for a kind value outside the listed cases.
        return false;
    } catch (const TimeoutException&) {
        // A TimeoutException from a higher layer counts like a transport time-out.
        return true;
    } catch (...) {
        // Any other exception type ends the call at once.
        return false;
    }
}

bool ApiRateLimitRetry::isUnsentError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpUnsentError&) {
        // Only HttpUnsentError and the types derived from it count as unsent.
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace velmo
