#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velmo {

// Reads the members of a JSON object of a service answer. A member that is missing or null
// gives nothing, so the caller takes its default; a value of another JSON kind fails with
// FormatError, which names the key but never the value.
class JsonFields {
public:
    static std::optional<QString> text(const nlohmann::json& object, const char* key);
    static std::optional<bool> boolean(const nlohmann::json& object, const char* key);
    // Whole numbers only: 42.0 is another kind than 42.
    static std::optional<qint64> integer(const nlohmann::json& object, const char* key);
    // The member when it is an object; null when missing or null.
    static const nlohmann::json* object(const nlohmann::json& object, const char* key);
    // The member, or null when missing.
    static const nlohmann::json* member(const nlohmann::json& object, const char* key);

    // The elements of an array in their text form; anything else gives the empty list.
    static QStringList textList(const nlohmann::json* value, bool keepEmpty = true);
    // A text as it is; any other value as its JSON text (5 gives "5", true gives "true").
    static QString textForm(const nlohmann::json& value);

    // A JSON integer as it is, or a text that reads as a decimal integer; anything else,
    // a fractional number included, gives nothing and never fails.
    static std::optional<qint64> looseInteger(const nlohmann::json& object, const char* key);

    // The lenient readers of the account-area answers; none of them ever fails on a kind.
    // An integer as it is, another number truncated toward zero, anything else its text form
    // read as a whole number; nothing for null or what does not read.
    static std::optional<qint64> lenientInteger(const nlohmann::json& object, const char* key);
    // A floating number as it is, an integer converted, anything else its text form read as
    // a finite number; nothing for null or what does not read.
    static std::optional<double> lenientNumber(const nlohmann::json& object, const char* key);
    // The text form trimmed; nothing for null or a blank text.
    static std::optional<QString> optionalText(const nlohmann::json& object, const char* key);
    // Null gives `fallback`; a boolean as it is; a number true unless 0; a text "true" or "1"
    // and "false" or "0" (trimmed, any case); any other value `fallback`.
    static bool flag(const nlohmann::json& object, const char* key, bool fallback);

    // Fails with FormatError unless the value is an object.
    static void requireObject(const nlohmann::json& value, const char* what);
};

} // namespace velmo
