#pragma once

#include "core/exceptions/app_exceptions.h"

#include <QLatin1String>
#include <QString>

namespace velmo {

// The short support codes written after a message in square brackets, so that a user's
// report names the kind of failure.
class ErrorCatalog {
public:
    static constexpr QLatin1String genericFailureCode{"#002"};
    static constexpr QLatin1String vpnConnectionCode{"#004"};
    static constexpr QLatin1String networkFailureCode{"#005"};
    static constexpr QLatin1String serverListRefreshCode{"#006"};
    static constexpr QLatin1String noLogPathCode{"#007"};
    static constexpr QLatin1String logFileNotFoundCode{"#008"};
    static constexpr QLatin1String logsNotClearedCode{"#009"};
    static constexpr QLatin1String settingsFailedCode{"#010"};

    // The exception's own code when it has a non-empty one, else the code of its kind.
    static QString codeFor(const AppException& exception);
    // "<user message> [<code>]".
    static QString formatForUser(const AppException& exception);
    // "<message> [<code>]".
    static QString withGenericCode(const QString& message, const QString& code);
};

} // namespace velmo
