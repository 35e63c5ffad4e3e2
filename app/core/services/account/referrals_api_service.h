#pragma once

#include "core/http/api_rate_limit_retry.h"
#include "core/http/roridad_avu_client.h"
#include "core/models/referral_models.h"
#include "core/services/account/account_request.h"
#include "core/services/account/referrals_api_exception.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace velmo {

// The referral programme of the signed-in account: the overview, creating a code, and
// archiving or restoring one. Every refusal fails with ReferralsApiException; an overview
// answer of the wrong shape with FormatError. The overview and the toggle are retried as the
// rate-limit rule says; a creation is repeated only after a 429 or a failure before sending,
// since the service may have made a code that answered with a 5xx or timed out, and the same
// code sent again would fail as taken.
class ReferralsApiService {
public:
    explicit ReferralsApiService(RoridadAvuClient client, ApiRateLimitRetry::Sleeper sleep = {},
                                 ApiRateLimitRetryTimings retryTimings = {});

    QCoro::Task<ReferralsOverview> getReferrals();
    // The code goes out trimmed.
    QCoro::Task<void> createReferralCode(QString code);
    // The updated item, or none when the answer carries none that reads.
    QCoro::Task<std::optional<ReferralCodeItem>> toggleReferralCode(qint64 id, bool isActive);

    // The exception a refused answer stands for.
    static ReferralsApiException parseError(const HttpResponse& response);
    // The item of a toggle's 2xx answer; fails when it holds the other state.
    static std::optional<ReferralCodeItem> readToggleAnswer(const HttpResponse& response,
                                                            bool isActive);

private:
    using Repeats = RequestRepeats;
    using Send = std::function<QCoro::Task<std::optional<HttpResponse>>()>;

    // Static, with copies: the screen that owns this service may go while a request runs.
    static QCoro::Task<HttpResponse> request(Send send, Repeats repeats,
                                             ApiRateLimitRetry::Sleeper sleep,
                                             ApiRateLimitRetryTimings timings);

    RoridadAvuClient m_client;
    ApiRateLimitRetry::Sleeper m_sleep;
    ApiRateLimitRetryTimings m_retryTimings;
};

} // namespace velmo
