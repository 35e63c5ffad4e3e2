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

    // Fails with FormatError unless the value is an object.
    static void requireObject(const nlohmann::json& value, const char* what);
};

} // namespace velmo
