/*
 * Pulls the shared parts out of account answers: the message, the error code, the validation
 * errors, the username suggestions and the session data. Each body reader decodes with
 * parseBoundedJson and falls back to a default when the result is not an object. readSessionAnswer
 * instead works on an already decoded "data" object and throws FormatError when the user is
 * missing.
 */
#include "core/services/account/account_auth_response_parser.h"

#include "core/exceptions/platform_errors.h"
#include "core/models/json_fields.h"
#include "platform/bounded_json.h"

namespace velmo {

namespace {

// Gives a null pointer for a missing key, which textOf and the text-list readers accept.
const nlohmann::json* find(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<QString> textOf(const nlohmann::json* value)
{
    // A non-text value, such as a number under "message", counts as absent, so extractMessage then
    // gives "Request failed".
    if (value && value->is_string())
        return QString::fromStdString(value->get_ref<const std::string&>());
    return std::nullopt;
}

} // namespace

std::optional<nlohmann::json> AccountAuthResponseParser::decodeObject(const QByteArray& body)
{
    auto decoded = parseBoundedJson(body, false);
    // A body that decodes to an array, a number or text is treated the same as one that does not
    // decode at all.
    if (!decoded.is_object())
        return std::nullopt;
    return decoded;
}

QString AccountAuthResponseParser::extractMessage(const QByteArray& body)
{
    if (const auto object = decodeObject(body))
        if (auto message = textOf(find(*object, "message")))
            return *message;
    return QStringLiteral("Request failed");
}

std::optional<QString> AccountAuthResponseParser::extractErrorCode(const QByteArray& body)
{
    const auto object = decodeObject(body);
    if (!object)
        return std::nullopt;
    const auto* code = find(*object, "error_code");
    // Only a missing or null "error_code" falls back to "error". A numeric code such as 42 gives
    // nothing, even when "error" holds text.
    if (code && !code->is_null())
        return textOf(code);
    return textOf(find(*object, "error"));
}

std::optional<ValidationErrors>
AccountAuthResponseParser::extractValidationErrors(const QByteArray& body)
{
    // Read in the order sent: the first field the screens know decides.
    const auto object = parseBoundedJson<nlohmann::ordered_json>(body, false);
    if (!object.is_object())
        return std::nullopt;
    const auto errors = object.find("errors");
    if (errors == object.end() || !errors->is_object())
        return std::nullopt;
    ValidationErrors fields;
    for (const auto& [name, messages] : errors->items()) {
        // A single field whose messages are not an array discards the whole result instead of
        // skipping that field.
        if (!messages.is_array())
            return std::nullopt;
        // The ordered element is converted to a plain json so that JsonFields::textList can read
        // it.
        const nlohmann::json list(messages);
        fields.emplace_back(QString::fromStdString(name), JsonFields::textList(&list));
    }
    return fields;
}

QStringList AccountAuthResponseParser::extractUsernameSuggestions(const QByteArray& body)
{
    const auto object = decodeObject(body);
    if (!object)
        return {};
    QStringList suggestions = stringList(find(*object, "suggestions"));
    // An empty or missing top-level list falls through to the one inside "data".
    if (!suggestions.isEmpty())
        return suggestions;
    const auto* data = find(*object, "data");
    if (data && data->is_object())
        return stringList(find(*data, "suggestions"));
    return {};
}

QStringList AccountAuthResponseParser::stringList(const nlohmann::json* value)
{
    return JsonFields::textList(value, false);
}

QStringList AccountAuthResponseParser::parseNextSteps(const nlohmann::json* value)
{
    return JsonFields::textList(value, true);
}

AccountSessionAnswer AccountAuthResponseParser::readSessionAnswer(const nlohmann::json& data,
                                                                  bool userMayBeData)
{
    AccountSessionAnswer answer;
    // A missing or non-text token becomes the empty text, not a failure.
    answer.token = JsonFields::text(data, "token").value_or(QString());
    const auto* user = JsonFields::object(data, "user");
    if (!user && !userMayBeData)
        throw FormatError(QStringLiteral("The sign-in answer has no user"));
    // With userMayBeData and no "user" object, the whole data object is read as the user.
    answer.user = AccountUser::fromJson(user ? *user : data);
    answer.vpn = VpnProfileInfo::fromJson(JsonFields::object(data, "vpn"));
    // Next steps keep their empty entries, unlike stringList.
    answer.nextSteps = parseNextSteps(JsonFields::member(data, "next_steps"));
    return answer;
}

QString AccountAuthResponseParser::deviceName()
{
    return QStringLiteral("velmo-mobile");
}

} // namespace velmo
