#pragma once

#include "core/exceptions/app_exceptions.h"

#include <optional>

namespace velmo {

// A call a service refused, or one its client would not send: the HTTP status, the service's
// machine-readable code and its Retry-After. Each client's own exception names it.
class ServiceRefusalException : public AppException {
public:
    ServiceRefusalException(QString message, int statusCode, std::optional<QString> errorCode,
                            std::optional<qint64> retryAfterSeconds = std::nullopt);

    int statusCode() const { return m_statusCode; }
    const std::optional<QString>& errorCode() const { return code(); }
    std::optional<qint64> retryAfterSeconds() const { return m_retryAfterSeconds; }

    QString userMessage() const override { return message(); }

protected:
    QString detailsSuffix() const override;

private:
    int m_statusCode;
    std::optional<qint64> m_retryAfterSeconds;
};

} // namespace velmo
