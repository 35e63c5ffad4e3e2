/*
 * Builds a support refusal from a message, HTTP status, optional error code and optional retry
 * delay, and adds the status to its detail text.
 */
#include "core/services/support/support_api_exception.h"

namespace velmo {

SupportApiException::SupportApiException(QString message, int statusCode,
                                         std::optional<QString> errorCode,
                                         std::optional<qint64> retryAfterSeconds)
    : AppException(std::move(message), std::move(errorCode)), m_statusCode(statusCode),
      m_retryAfterSeconds(retryAfterSeconds)
{
}

QString SupportApiException::detailsSuffix() const
{
    // For a 429 refusal the suffix reads " | Status: 429".
    return QStringLiteral(" | Status: %1").arg(m_statusCode);
}

} // namespace velmo
