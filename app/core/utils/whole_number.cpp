/*
 * Checks the text's shape by hand before QString converts it, so only blanks, one sign and decimal
 * digits pass.
 */
#include "core/utils/whole_number.h"

namespace velmo {

std::optional<qint64> parseWholeNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const qsizetype digitsFrom = (trimmed.front() == u'+' || trimmed.front() == u'-') ? 1 : 0;
    // A lone sign such as "-" leaves no digits and gives nothing.
    if (digitsFrom == trimmed.size())
        return std::nullopt;
    for (qsizetype i = digitsFrom; i < trimmed.size(); ++i)
        if (trimmed.at(i) < u'0' || trimmed.at(i) > u'9')
            return std::nullopt;
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    // Only an overflow fails here: "9223372036854775808" passes the digit check but not the
    // conversion.
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace velmo
