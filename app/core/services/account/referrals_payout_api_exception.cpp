/*
 * Builds the payouts client's exception from a message, HTTP status, optional error code and
 * optional retry delay, and adds the status to its details as " | Status: N".
 */
#include "core/services/account/referrals_payout_api_exception.h"

namespace velmo {

ReferralsPayoutApiException::ReferralsPayoutApiException(QString message, int statusCode,
                                                         std::optional<QString> errorCode,
                                                         std::optional<qint64> retryAfterSeconds)
    : AppException(std::move(message), std::move(errorCode)), m_statusCode(statusCode),
      m_retryAfterSeconds(retryAfterSeconds)
{
}

QString ReferralsPayoutApiException::detailsSuffix() const
{
    // For example, a 429 yields the suffix " | Status: 429".
    return QStringLiteral(" | Status: %1").arg(m_statusCode);
}

} // namespace velmo
