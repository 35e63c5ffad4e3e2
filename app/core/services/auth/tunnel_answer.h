#pragma once

#include "core/network/http_request.h"
#include "core/network/http_response.h"

#include <QString>

#include "platform/json.h"

#include <optional>

namespace velmo {

// Reading the answers of the tunnel-session endpoints.
class TunnelAnswer {
public:
    // The body as a JSON object; FormatError otherwise.
    static nlohmann::json decodeObject(const QByteArray& body);
    // "success" is the JSON value true.
    static bool isSuccess(const nlohmann::json& answer);
    // The member's text form; none when absent or null.
    static std::optional<QString> textForm(const nlohmann::json& answer, const char* key);
    // A header's value, trimmed; none when absent or blank.
    static std::optional<QString> trimmedHeader(const HttpResponse& response, const QString& name);
    // "Server error: <status>".
    static QString serverError(int status);
    // POST of a JSON body to an API path with only the JSON content headers and `extra`.
    static HttpRequest postJson(const QString& path, const nlohmann::ordered_json& body,
                                const HttpHeaders& extra = {});
};

} // namespace velmo
