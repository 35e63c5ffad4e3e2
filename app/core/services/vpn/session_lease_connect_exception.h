#pragma once

#include "core/models/velmo_session_models.h"

#include <stdexcept>

namespace velmo {

// A connect refused because the session lease could not be started; the screens read the
// result to choose their message.
class SessionLeaseConnectException : public std::runtime_error {
public:
    explicit SessionLeaseConnectException(VelmoSessionActionResult leaseResult)
        : std::runtime_error(
              ("SessionLeaseConnectException(" + leaseResult.errorCode.value_or(QString()) + ")")
                  .toStdString()),
          result(std::move(leaseResult))
    {
    }

    const VelmoSessionActionResult result;
};

} // namespace velmo
