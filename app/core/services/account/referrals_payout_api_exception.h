#pragma once

#include "core/services/service_refusal_exception.h"

namespace velmo {

// The one failure of the payouts client: the service's refusal, or no account to ask with.
class ReferralsPayoutApiException : public ServiceRefusalException {
public:
    using ServiceRefusalException::ServiceRefusalException;

    QString className() const override { return QStringLiteral("ReferralsPayoutApiException"); }
};

} // namespace velmo
