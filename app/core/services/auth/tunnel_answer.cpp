/*
 * Helpers for the tunnel-session endpoints: parse a body into a depth-bounded JSON object, read
 * the success flag, optional members and trimmed headers, format a status error, and build JSON
 * POST requests against the API base URL.
 */
#include "core/services/auth/tunnel_answer.h"

#include "core/exceptions/platform_errors.h"
#include "core/http/service_endpoints.h"
#include "core/models/json_fields.h"
#include "core/network/http_request.h"
#include "platform/bounded_json.h"

namespace velmo {

nlohmann::json TunnelAnswer::decodeObject(const QByteArray& body)
{
    nlohmann::json answer;
    try {
        // Only nlohmann's exceptions become FormatError; any other exception from parsing passes
        // through unchanged.
        answer = parseBoundedJson(body.constBegin(), body.constEnd());
    } catch (const nlohmann::json::exception&) {
        throw FormatError(QStringLiteral("The answer is not JSON"));
    }
    // Valid JSON that is not an object, such as an array or a number, is rejected here.
    JsonFields::requireObject(answer, "The answer");
    return answer;
}

bool TunnelAnswer::isSuccess(const nlohmann::json& answer)
{
    const auto success = answer.find("success");
    // The string "true" or the number 1 counts as no success; only the boolean true does.
    return success != answer.end() && success->is_boolean() && success->get<bool>();
}

std::optional<QString> TunnelAnswer::textForm(const nlohmann::json& answer, const char* key)
{
    const auto* value = JsonFields::member(answer, key);
    // A present null is treated as absent rather than given a text form.
    if (!value || value->is_null())
        return std::nullopt;
    return JsonFields::textForm(*value);
}

std::optional<QString> TunnelAnswer::trimmedHeader(const HttpResponse& response,
                                                   const QString& name)
{
    auto value = response.header(name);
    if (!value)
        return std::nullopt;
    const QString trimmed = value->trimmed();
    // A header of only whitespace counts as absent.
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

QString TunnelAnswer::serverError(int status)
{
    return QStringLiteral("Server error: %1").arg(status);
}

HttpRequest TunnelAnswer::postJson(const QString& path, const nlohmann::ordered_json& body,
                                   const HttpHeaders& extra)
{
    HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = ServiceEndpoints::apiUrl(path);
    request.headers = extra;
    // Set after extra is copied, so these content headers are applied last.
    request.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    request.headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    // Compact dump; ordered_json keeps the members in the order they were inserted.
    request.body = QByteArray::fromStdString(body.dump());
    return request;
}

} // namespace velmo
