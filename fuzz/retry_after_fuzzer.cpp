// The rate-limit hint of a 429 or 503 answer, from its "retry-after" header or its JSON body,
// read alone and through the retry rule, whose waits must stay within their bounds.

#include "core/http/api_rate_limit_retry.h"
#include "fuzz/fuzz_support.h"

#include <vector>

namespace velmo {
namespace {

using std::chrono::milliseconds;

// The first byte chooses the answer's shape: bit 0 a 503 instead of a 429, bit 1 a JSON
// content type, bit 2 a "retry-after" header. The rest up to the first line feed is that
// header's value, the remainder the body.
HttpResponse answerFrom(const QByteArray& input)
{
    const char shape = input.isEmpty() ? '\0' : input.front();
    const QByteArray rest = input.mid(1);
    const qsizetype lineEnd = rest.indexOf('\n');
    HttpResponse response;
    response.statusCode = (shape & 1) ? 503 : 429;
    if (shape & 2)
        response.headers[QStringLiteral("content-type")] =
            QStringLiteral("application/json; charset=utf-8");
    if (shape & 4)
        response.headers[QStringLiteral("retry-after")] =
            QString::fromUtf8(lineEnd < 0 ? rest : rest.left(lineEnd));
    if (lineEnd >= 0)
        response.body = rest.mid(lineEnd + 1);
    return response;
}

void retry(const HttpResponse& answer)
{
    const ApiRateLimitRetryTimings timings;
    std::vector<milliseconds> waits;
    const ApiRateLimitRetry::Request request = [answer]() -> QCoro::Task<HttpResponse> {
        co_return HttpResponse(answer);
    };
    const ApiRateLimitRetry::Sleeper sleep = [&waits](milliseconds wait) -> QCoro::Task<void> {
        waits.push_back(wait);
        co_return;
    };
    const HttpResponse last =
        fuzz::finishedOutcome(ApiRateLimitRetry::withRetry(request, sleep, timings));
    fuzz::check(last.statusCode == answer.statusCode, "the last answer is returned");
    fuzz::check(waits.size() == ApiRateLimitRetry::kMaxAttempts - 1, "every attempt is made");
    const milliseconds longest = std::max(timings.maxHintDelay, timings.maxGrownDelay);
    for (const milliseconds wait : waits)
        fuzz::check(wait > milliseconds(0) && wait <= longest, "a wait stays within its bounds");
}

} // namespace
} // namespace velmo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const velmo::HttpResponse answer = velmo::answerFrom(velmo::fuzz::bytesOf(data, size));
    (void)velmo::ApiRateLimitRetry::parseRetryAfterSeconds(answer);
    velmo::retry(answer);
    return 0;
}
