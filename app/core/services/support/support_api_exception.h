#pragma once

#include "core/exceptions/app_exceptions.h"

#include <optional>

namespace velmo {

// A support call the service refused, or one the client would not send.
class SupportApiException : public AppException {
public:
    SupportApiException(QString message, int statusCode, std::optional<QString> errorCode,
                        std::optional<qint64> retryAfterSeconds = std::nullopt);

    int statusCode() const { return m_statusCode; }
    // The service's machine-readable code, or "not_authenticated" / "not_found" /
    // "ticket_not_found" set by the client.
    const std::optional<QString>& errorCode() const { return code(); }
    std::optional<qint64> retryAfterSeconds() const { return m_retryAfterSeconds; }

    QString className() const override { return QStringLiteral("SupportApiException"); }
    QString userMessage() const override { return message(); }

protected:
    QString detailsSuffix() const override;

private:
    int m_statusCode;
    std::optional<qint64> m_retryAfterSeconds;
};

} // namespace velmo
