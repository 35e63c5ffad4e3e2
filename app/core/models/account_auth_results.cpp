/*
 * Builds the ready-made outcomes of account calls. Each factory starts from a default result,
 * which is a failure with every optional empty, and sets only the members that tell its case
 * apart.
 */
#include "core/models/account_auth_results.h"

namespace velmo {

AccountAuthResult AccountAuthResult::plainSuccess()
{
    AccountAuthResult result;
    result.success = true;
    return result;
}

// A connection failure carries only the code and no message. storageFailure below differs from it
// only in the code.
AccountAuthResult AccountAuthResult::connectionFailure()
{
    AccountAuthResult result;
    result.errorCode = kConnectionFailedCode;
    return result;
}

AccountAuthResult AccountAuthResult::storageFailure()
{
    AccountAuthResult result;
    result.errorCode = kStorageFailedCode;
    return result;
}

AccountAuthResult AccountAuthResult::failure(QString message, std::optional<QString> errorCode)
{
    AccountAuthResult result;
    result.message = std::move(message);
    result.errorCode = std::move(errorCode);
    return result;
}

// Unlike AccountAuthResult's, the sign-up connection failure carries a message and no error code.
// A caller that tests errorCode for "connection_failed" therefore won't match it.
RegisterResult RegisterResult::connectionFailure()
{
    RegisterResult result;
    result.message = QStringLiteral("Could not create account. Check your connection.");
    return result;
}

RegisterResult RegisterResult::storageFailure()
{
    RegisterResult result;
    result.message = QStringLiteral("Could not store the account on this device.");
    result.errorCode = kStorageFailedCode;
    return result;
}

} // namespace velmo
