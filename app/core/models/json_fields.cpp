/*
 * Typed readers of single members of a JSON object, on which the model readers build. There are
 * two families. The strict readers (text, boolean, integer, object) return nothing for an absent
 * or null member and throw FormatError for one of another kind. The lenient readers (looseInteger,
 * lenientInteger, lenientNumber, optionalText, flag) convert what they can and otherwise return
 * nothing or a fallback. All of them go through member, which throws unless the container is an
 * object.
 */
#include "core/models/json_fields.h"

#include "core/exceptions/platform_errors.h"
#include "core/utils/whole_number.h"

#include "platform/json.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmo {

namespace {

[[noreturn]] void wrongKind(const char* key, const char* expected)
{
    throw FormatError(QStringLiteral("\"%1\" is not %2")
                          .arg(QString::fromUtf8(key), QString::fromUtf8(expected)));
}

} // namespace

void JsonFields::requireObject(const nlohmann::json& value, const char* what)
{
    if (!value.is_object())
        throw FormatError(QStringLiteral("%1 is not a JSON object").arg(QString::fromUtf8(what)));
}

const nlohmann::json* JsonFields::member(const nlohmann::json& object, const char* key)
{
    // Even the lenient readers throw here when given a non-object container, so a caller that must
    // not fail checks is_object first.
    requireObject(object, "the container of a member");
    const auto it = object.find(key);
    // Points into the given JSON, so it is valid only while that value lives unchanged.
    return it == object.end() ? nullptr : &*it;
}

std::optional<QString> JsonFields::text(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_string())
        wrongKind(key, "a text");
    return QString::fromStdString(value->get_ref<const std::string&>());
}

std::optional<bool> JsonFields::boolean(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_boolean())
        wrongKind(key, "a boolean");
    return value->get<bool>();
}

std::optional<qint64> JsonFields::integer(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    // nlohmann holds non-negative integers as unsigned, so values above the qint64 maximum, such
    // as 2^63, are rejected rather than wrapped to negative.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<qint64>::max()))
            wrongKind(key, "a 64-bit integer");
        return qint64(number);
    }
    // A float such as 1.0 is not an integer here and throws.
    if (!value->is_number_integer())
        wrongKind(key, "an integer");
    return value->get<qint64>();
}

const nlohmann::json* JsonFields::object(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    if (!value || value->is_null())
        return nullptr;
    if (!value->is_object())
        wrongKind(key, "an object");
    return value;
}

std::optional<qint64> JsonFields::looseInteger(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    if (!value)
        return std::nullopt;
    if (value->is_number_integer() || value->is_number_unsigned()) {
        try {
            // Reuses the strict reader and turns its overflow error into no value.
            return integer(object, key);
        } catch (const FormatError&) {
            return std::nullopt;
        }
    }
    if (!value->is_string())
        return std::nullopt;
    bool ok = false;
    // A text such as " 42 " gives 42, while "4.2" or "abc" gives nothing.
    const qint64 number = textForm(*value).trimmed().toLongLong(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

std::optional<qint64> JsonFields::lenientInteger(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = member(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    // is_number_integer is also true for unsigned values. Values past the qint64 maximum are
    // clamped to it instead of rejected.
    if (value->is_number_integer())
        return value->is_number_unsigned()
                   ? static_cast<qint64>(std::min<std::uint64_t>(
                         value->get<std::uint64_t>(), std::numeric_limits<qint64>::max()))
                   : value->get<qint64>();
    if (value->is_number()) {
        // Fractions are cut toward zero, so 3.9 gives 3 and -3.9 gives -3.
        const double number = std::trunc(value->get<double>());
        // Beyond the range of the type no amount is meant.
        if (!std::isfinite(number) || std::abs(number) >= 9.2e18)
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    // Strings and every other kind go to parseWholeNumber in their text form, so a boolean is
    // passed as "true" or "false".
    return parseWholeNumber(textForm(*value).trimmed());
}

std::optional<double> JsonFields::lenientNumber(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = member(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    if (value->is_number())
        return value->get<double>();
    bool ok = false;
    // A numeric text such as "2.5" gives 2.5, and a text that reads as infinite or NaN gives
    // nothing.
    const double number = textForm(*value).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<QString> JsonFields::optionalText(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* value = member(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    // Non-text values count too: 5 gives "5" and true gives "true".
    const QString text = textForm(*value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

bool JsonFields::flag(const nlohmann::json& object, const char* key, bool fallback)
{
    const nlohmann::json* value = member(object, key);
    if (!value || value->is_null())
        return fallback;
    if (value->is_boolean())
        return value->get<bool>();
    // Any non-zero number is true, e.g. 0.5, and zero is false.
    if (value->is_number())
        return value->get<double>() != 0;
    const QString text = textForm(*value).trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    // Any other text, such as "yes", and any array or object keep the fallback.
    return fallback;
}

QString JsonFields::textForm(const nlohmann::json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string&>());
    // Non-strings use dump(), so 12 gives "12" and an array gives its JSON text.
    return QString::fromStdString(value.dump());
}

QStringList JsonFields::textList(const nlohmann::json* value, bool keepEmpty)
{
    QStringList list;
    // A missing, null or non-array value gives an empty list rather than an error.
    if (!value || !value->is_array())
        return list;
    for (const auto& element : *value) {
        QString text = textForm(element);
        // Elements are taken in their text form, so [1,"a",""] gives ["1","a"] unless keepEmpty
        // keeps the empty one.
        if (keepEmpty || !text.isEmpty())
            list << std::move(text);
    }
    return list;
}

} // namespace velmo
