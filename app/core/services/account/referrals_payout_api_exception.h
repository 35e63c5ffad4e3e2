#pragma once

#include "core/exceptions/app_exceptions.h"

#include <optional>

namespace velmo {

// The one failure of the payouts client: the service's refusal, or no account to ask with.
class ReferralsPayoutApiException : public AppException {
public:
    ReferralsPayoutApiException(QString message, int statusCode, std::optional<QString> errorCode,
                                std::optional<qint64> retryAfterSeconds = std::nullopt);

    int statusCode() const { return m_statusCode; }
    const std::optional<QString>& errorCode() const { return code(); }
    std::optional<qint64> retryAfterSeconds() const { return m_retryAfterSeconds; }

    QString className() const override { return QStringLiteral("ReferralsPayoutApiException"); }
    QString userMessage() const override { return message(); }

protected:
    QString detailsSuffix() const override;

private:
    int m_statusCode;
    std::optional<qint64> m_retryAfterSeconds;
};

} // namespace velmo
