/*
 * Reads the JSON bodies of the VPN password answers into flags, messages and failure results, and
 * maps an HTTP status plus any code in the body to an error code. Each body goes through
 * parseBoundedJson, and a result that is not an object is read as an empty object or as a
 * status-only failure. parseFailure builds a status-only result first and returns it whenever the
 * body's message or errors have an unexpected shape.
 */
#include "core/services/vpn/vpn_password_response_parser.h"

#include "platform/bounded_json.h"

#include "platform/json.h"

namespace velmo {

namespace {

// An array or a scalar becomes an empty object, so every later lookup simply misses.
nlohmann::json objectOf(const QByteArray& body)
{
    nlohmann::json json = parseBoundedJson(body, false);
    return json.is_object() ? json : nlohmann::json::object();
}

// The flag inside "data" when that is an object (and, when asked, has the key), else the
// top-level flag.
bool flagOf(const QByteArray& body, const char* key, bool dataNeedsKey)
{
    const nlohmann::json answer = objectOf(body);
    const auto data = answer.find("data");
    const nlohmann::json* holder = &answer;
    // With dataNeedsKey, a body of {"data":{},"credentials_reveal_available":true} reads the
    // top-level true. Without it, an object "data" is used even when it lacks the key, so the same
    // kind of body reads false for owner_session_revoked.
    if (data != answer.end() && data->is_object() && (!dataNeedsKey || data->contains(key)))
        holder = &*data;
    const auto flag = holder->find(key);
    // Only a real JSON true counts; "true" or 1 read as false.
    return flag != holder->end() && flag->is_boolean() && flag->get<bool>();
}

QString fixedMessage(int status)
{
    // 422 gives "Request failed"; 503 gives "Server error".
    return status < 500 ? QStringLiteral("Request failed") : QStringLiteral("Server error");
}

QString textOf(const nlohmann::json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // A non-string is rendered as its JSON text, so an error code of 42 becomes "42".
    return QString::fromStdString(value.dump());
}

} // namespace

QString VpnApiHttpErrors::codeFromStatus(int status, const QString& bodyCode)
{
    // 404 wins over any code in the body.
    if (status == 404)
        return QStringLiteral("not_found");
    const QString code = bodyCode.trimmed();
    if (!code.isEmpty())
        return code.compare(QLatin1String("sanctum_required"), Qt::CaseInsensitive) == 0
                   ? QStringLiteral("sanctum_required")
                   : code;
    if (status == 403)
        return QStringLiteral("sanctum_required");
    if (status == 401)
        return QStringLiteral("not_authenticated");
    return status < 500 ? QStringLiteral("request_failed") : QStringLiteral("server_error");
}

bool VpnPasswordResponseParser::ownerSessionRevoked(const QByteArray& body)
{
    return flagOf(body, "owner_session_revoked", false);
}

bool VpnPasswordResponseParser::credentialsRevealAvailable(const QByteArray& body)
{
    return flagOf(body, "credentials_reveal_available", true);
}

QString VpnPasswordResponseParser::extractMessage(const QByteArray& body)
{
    const nlohmann::json answer = objectOf(body);
    const auto message = answer.find("message");
    return message != answer.end() && message->is_string()
               ? QString::fromStdString(message->get<std::string>())
               : QString();
}

PasswordOperationResult VpnPasswordResponseParser::parseFailure(const QByteArray& body, int status)
{
    PasswordOperationResult fixed{false, fixedMessage(status),
                                  VpnApiHttpErrors::codeFromStatus(status), std::nullopt, status};
    const nlohmann::json answer = parseBoundedJson(body, false);
    if (!answer.is_object())
        return fixed;
    QString bodyCode;
    // error_code takes precedence. error is read only when error_code is absent or null.
    for (const char* key : {"error_code", "error"}) {
        const auto code = answer.find(key);
        if (code != answer.end() && !code->is_null()) {
            bodyCode = textOf(*code).trimmed();
            break;
        }
    }
    PasswordOperationResult result{false, fixedMessage(status),
                                   VpnApiHttpErrors::codeFromStatus(status, bodyCode), std::nullopt,
                                   status};
    if (const auto message = answer.find("message"); message != answer.end()) {
        // A message that is present but not a string discards the whole body, including its code,
        // and returns the status-only result.
        if (!message->is_string())
            return fixed;
        result.message = QString::fromStdString(message->get<std::string>());
    }
    if (const auto errors = answer.find("errors"); errors != answer.end() && errors->is_object()) {
        std::map<QString, QStringList> fields;
        for (const auto& [field, texts] : errors->items()) {
            // A single field whose texts are not an array also discards every field and the body's
            // code. An "errors" value that is not an object is simply ignored.
            if (!texts.is_array())
                return fixed;
            QStringList list;
            for (const nlohmann::json& text : texts)
                list.append(textOf(text));
            fields.emplace(QString::fromStdString(field), list);
        }
        result.validationErrors = std::move(fields);
    }
    return result;
}

} // namespace velmo
