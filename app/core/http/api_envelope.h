#pragma once

#include "core/network/http_response.h"

#include <QString>

#include "platform/json.h"

#include <optional>

namespace velmo {

// A service API answer read by the envelope rules that every API client follows. The
// envelope is a JSON object whose members `success`, `data`, `message`, `error` and
// `error_code` may each be missing; a body that is not a JSON object, or is nested deeper than
// any answer of the service, has no envelope.
class ApiEnvelope {
public:
    static ApiEnvelope read(const HttpResponse& response);
    static ApiEnvelope read(int statusCode, const QByteArray& body);

    int statusCode() const { return m_statusCode; }
    bool hasEnvelope() const { return m_hasEnvelope; }
    // Status 200 to 299.
    bool isHttpSuccess() const { return m_statusCode >= 200 && m_statusCode <= 299; }
    // Only the JSON value true counts.
    bool successFlag() const;
    // The body's object, or an empty object when there is no envelope.
    const nlohmann::json& root() const { return m_root; }
    // `data` as sent (an object, at times a list), when present and not null; null otherwise.
    // Lives as long as this envelope.
    const nlohmann::json* data() const;
    // `data` when it is an object, else the root object.
    const nlohmann::json& payload() const;
    // `error_code`, else `error` turned into text; nothing when both are missing or null.
    std::optional<QString> bodyErrorCode() const;
    // The body's error code, else "http_" followed by the status.
    QString errorCode() const;
    // `message` as text, when present and not null.
    std::optional<QString> message() const;
    QString messageOr(const QString& fallback) const { return message().value_or(fallback); }

private:
    std::optional<QString> member(const char* name) const;

    int m_statusCode = 0;
    bool m_hasEnvelope = false;
    nlohmann::json m_root = nlohmann::json::object();
};

} // namespace velmo
