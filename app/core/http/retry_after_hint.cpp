/*
 * Reads the retry hint from an envelope that is already parsed, falling back to the response
 * header.
 */
#include "core/http/retry_after_hint.h"

#include "core/utils/whole_number.h"

namespace velmo {

std::optional<qint64> retryAfterHint(const ApiEnvelope& envelope, const HttpResponse& response)
{
    const nlohmann::json& root = envelope.root();
    const auto hint = root.find("retry_after_seconds");
    if (hint != root.end() && !hint->is_null()) {
        // Unsigned JSON integers take the text path below rather than get<qint64>, so one too
        // large for qint64 is never cast.
        if (hint->is_number_integer() && !hint->is_number_unsigned())
            return hint->get<qint64>();
        const QString text = hint->is_string() ? QString::fromStdString(hint->get<std::string>())
                                               : QString::fromStdString(hint->dump());
        return parseWholeNumber(text);
    }
    // The header is read only when the envelope has no usable member, with null counting as
    // absent, and it is trimmed before parsing.
    if (const auto header = response.header(QStringLiteral("retry-after")))
        return parseWholeNumber(header->trimmed());
    return std::nullopt;
}

} // namespace velmo
