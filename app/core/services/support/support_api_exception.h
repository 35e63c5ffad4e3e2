#pragma once

#include "core/services/service_refusal_exception.h"

namespace velmo {

// A support call the service refused, or one the client would not send. Its code is the
// service's, or "not_authenticated" / "not_found" / "ticket_not_found" set by the client.
class SupportApiException : public ServiceRefusalException {
public:
    using ServiceRefusalException::ServiceRefusalException;

    QString className() const override { return QStringLiteral("SupportApiException"); }
};

} // namespace velmo
