/*
 * Builds the refusal exception from its message, status, optional code and optional retry delay,
 * passing message and code to AppException.
 */
#include "core/services/service_refusal_exception.h"

namespace velmo {

ServiceRefusalException::ServiceRefusalException(QString message, int statusCode,
                                                 std::optional<QString> errorCode,
                                                 std::optional<qint64> retryAfterSeconds)
    : AppException(std::move(message), std::move(errorCode)), m_statusCode(statusCode),
      m_retryAfterSeconds(retryAfterSeconds)
{
}

QString ServiceRefusalException::detailsSuffix() const
{
    // Adds the HTTP status, for example " | Status: 429".
    return QStringLiteral(" | Status: %1").arg(m_statusCode);
}

} // namespace velmo
