/*
 * Chooses the support code for an exception and appends it in square brackets to the message the
 * user sees. A non-empty code carried by the exception itself wins over the code chosen from its
 * dynamic type.
 */
#include "core/error_handling/error_catalog.h"

namespace velmo {

QString ErrorCatalog::codeFor(const AppException& exception)
{
    if (exception.code() && !exception.code()->isEmpty())
        return *exception.code();
    // The API, connectivity and time-out kinds share one code. The VPN check only runs for
    // exceptions that are none of these.
    if (dynamic_cast<const ApiException*>(&exception) ||
        dynamic_cast<const ConnectivityException*>(&exception) ||
        dynamic_cast<const TimeoutException*>(&exception))
        return networkFailureCode;
    if (dynamic_cast<const VpnConnectionException*>(&exception))
        return vpnConnectionCode;
    return genericFailureCode;
}

QString ErrorCatalog::formatForUser(const AppException& exception)
{
    return withGenericCode(exception.userMessage(), codeFor(exception));
}

QString ErrorCatalog::withGenericCode(const QString& message, const QString& code)
{
    return message + QStringLiteral(" [") + code + QLatin1Char(']');
}

} // namespace velmo
