/*
 * Reads a service API answer into an envelope. The body is parsed once with the bounded JSON
 * parser and kept only when it is an object, so every accessor afterwards looks up members of that
 * object or of an empty one.
 */
#include "core/http/api_envelope.h"

#include "platform/bounded_json.h"

namespace velmo {

ApiEnvelope ApiEnvelope::read(const HttpResponse& response)
{
    return read(response.statusCode, response.body);
}

ApiEnvelope ApiEnvelope::read(int statusCode, const QByteArray& body)
{
    ApiEnvelope envelope;
    envelope.m_statusCode = statusCode;
    // Anything parsed that is not an object leaves the root empty and hasEnvelope false.
    auto parsed = parseBoundedJson(body, false);
    if (parsed.is_object()) {
        envelope.m_hasEnvelope = true;
        envelope.m_root = std::move(parsed);
    }
    return envelope;
}

bool ApiEnvelope::successFlag() const
{
    const auto it = m_root.find("success");
    return it != m_root.end() && it->is_boolean() && it->get<bool>();
}

const nlohmann::json* ApiEnvelope::data() const
{
    const auto it = m_root.find("data");
    if (it == m_root.end() || it->is_null())
        return nullptr;
    return &*it;
}

const nlohmann::json& ApiEnvelope::payload() const
{
    const auto it = m_root.find("data");
    if (it != m_root.end() && it->is_object())
        return *it;
    return m_root;
}

std::optional<QString> ApiEnvelope::member(const char* name) const
{
    const auto it = m_root.find(name);
    if (it == m_root.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    // Values that are not strings come back as their JSON text, so a numeric error_code 42 reads
    // as "42" and true as "true".
    return QString::fromStdString(it->dump());
}

std::optional<QString> ApiEnvelope::bodyErrorCode() const
{
    if (auto code = member("error_code"))
        return code;
    return member("error");
}

QString ApiEnvelope::errorCode() const
{
    // With neither error_code nor error in the body and status 503, this gives "http_503".
    return bodyErrorCode().value_or(QStringLiteral("http_%1").arg(m_statusCode));
}

std::optional<QString> ApiEnvelope::message() const
{
    return member("message");
}

} // namespace velmo
