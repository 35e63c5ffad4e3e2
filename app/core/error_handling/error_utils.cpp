#include "core/error_handling/error_utils.h"

#include "core/exceptions/app_exceptions.h"

namespace velmo {

// Only whitespace counts as blank: "  " throws and " a " passes. The exception keeps the untrimmed
// value.
void ErrorUtils::validateNotEmpty(const QString& value, const QString& fieldName)
{
    if (value.trimmed().isEmpty())
        throw ValidationException(QStringLiteral("Field cannot be empty"),
                                  QStringLiteral("EMPTY_VALUE"), fieldName, value);
}

} // namespace velmo
