#pragma once

#include "core/http/account_token_source.h"
#include "core/http/api_rate_limit_retry.h"
#include "core/models/payout_models.h"
#include "core/network/http_client.h"
#include "core/services/account/referrals_payout_api_exception.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace velmo {

// The payouts of the referral programme: the overview, a payout request and the payout
// account's onboarding link, with the account's bearer token and no client header. Every
// refusal fails with ReferralsPayoutApiException; a success body of the wrong shape with
// FormatError. The overview is retried as the rate-limit rule says; the two requests that
// create something are repeated only after a 429 or a failure before sending, so that a
// payout the service already recorded is never requested twice.
class ReferralsPayoutApiService {
public:
    ReferralsPayoutApiService(AccountTokenSource& accounts, std::shared_ptr<HttpClient> client,
                              ApiRateLimitRetry::Sleeper sleep = {},
                              ApiRateLimitRetryTimings retryTimings = {});

    QCoro::Task<PayoutsOverview> getPayouts();
    // The notes are trimmed and left out when blank.
    QCoro::Task<PayoutRequest> requestPayout(qint64 amountMinor, QString notes);
    QCoro::Task<QString> createStripeConnectUrl();

    // The exception a refused answer stands for.
    static ReferralsPayoutApiException parseError(const HttpResponse& response);

private:
    enum class Repeats { retried, unsentOnly };
    QCoro::Task<HttpResponse> send(QByteArray method, QString path, std::optional<QByteArray> body,
                                   Repeats repeats);

    AccountTokenSource& m_accounts;
    std::shared_ptr<HttpClient> m_client;
    ApiRateLimitRetry::Sleeper m_sleep;
    ApiRateLimitRetryTimings m_retryTimings;
};

} // namespace velmo
