#pragma once

#include "core/services/service_refusal_exception.h"

namespace velmo {

// The one failure of the referrals client: the service's refusal, a toggle the service did not
// carry out, or no account to ask with. `limit` is the code limit the service reported.
class ReferralsApiException : public ServiceRefusalException {
public:
    ReferralsApiException(QString message, int statusCode, std::optional<QString> errorCode,
                          std::optional<qint64> retryAfterSeconds = std::nullopt,
                          std::optional<qint64> limit = std::nullopt)
        : ServiceRefusalException(std::move(message), statusCode, std::move(errorCode),
                                  retryAfterSeconds),
          m_limit(limit)
    {
    }

    std::optional<qint64> limit() const { return m_limit; }

    QString className() const override { return QStringLiteral("ReferralsApiException"); }

private:
    std::optional<qint64> m_limit;
};

} // namespace velmo
