/*
 * Tells this device's storage failures apart from all others by rethrowing the exception being
 * handled. Only a StorageError is logged, under "auth" with the call's name and the exception's
 * description.
 */
#include "core/services/account/account_storage_failure.h"

#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "platform/storage_error.h"

#include <exception>

namespace velmo {

bool AccountStorageFailure::reportCurrent(const QString& call)
{
    const std::exception_ptr failure = std::current_exception();
    try {
        std::rethrow_exception(failure);
    } catch (const StorageError&) {
        AppLogger::error(QStringLiteral("%1 could not store the account on this device").arg(call),
                         QStringLiteral("auth"), describeException(failure));
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace velmo
