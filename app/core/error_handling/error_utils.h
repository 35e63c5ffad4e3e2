#pragma once

#include <QString>

namespace velmo {

class ErrorUtils {
public:
    // Throws ValidationException "EMPTY_VALUE" when the value is blank after trimming.
    static void validateNotEmpty(const QString& value, const QString& fieldName);
};

} // namespace velmo
