#include "core/utils/logging/api_correlation_logger.h"

#include "core/utils/logging/app_logger.h"

#include "platform/bounded_json.h"
#include "platform/json.h"

#include <utility>
#include <vector>

namespace velmo {

namespace {

// Whether the value nests no deeper than the bounded reader allows. Walked with a list of
// its own: printing recurses, and a value built in memory may nest without bound.
bool withinReadableDepth(const nlohmann::json& value)
{
    std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        const auto [current, depth] = pending.back();
        pending.pop_back();
        if (!current->is_structured())
            continue;
        if (depth + 1 > kMaxJsonDepth)
            return false;
        for (const auto& element : *current)
            pending.emplace_back(&element, depth + 1);
    }
    return true;
}

// The value as text, the way the service's values print: strings as they are, other
// values in their JSON form; none for one too deep to print.
std::optional<QString> asText(const nlohmann::json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (!withinReadableDepth(value))
        return std::nullopt;
    return QString::fromStdString(value.dump());
}

std::optional<QString> correlationIdIn(const nlohmann::json& object)
{
    const auto found = object.find("correlation_id");
    if (found == object.end() || found->is_null())
        return std::nullopt;
    const std::optional<QString> text = asText(*found);
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

} // namespace

std::optional<QString> ApiCorrelationLogger::extractCorrelationId(const nlohmann::json& body)
{
    if (!body.is_object())
        return std::nullopt;
    if (auto id = correlationIdIn(body))
        return id;
    const auto data = body.find("data");
    if (data != body.end() && data->is_object())
        return correlationIdIn(*data);
    return std::nullopt;
}

void ApiCorrelationLogger::logUnexpectedVpnAuth(const std::optional<QString>& correlationId,
                                                const std::optional<VpnAuthFailure>& failure,
                                                int status)
{
    if (isExpectedVpnAuthFailure(failure))
        return;
    QString line =
        QStringLiteral("Unexpected VPN auth response status=%1 failure_reason=%2")
            .arg(status)
            .arg(failure ? vpnAuthFailureReasonName(failure->reason) : QStringLiteral("unknown"));
    if (correlationId && !correlationId->isEmpty())
        line += QStringLiteral(" correlation_id=") + *correlationId;
    AppLogger::auth(line, true);
}

bool ApiCorrelationLogger::isExpectedVpnAuthFailure(const std::optional<VpnAuthFailure>& failure)
{
    return failure && (failure->reason == VpnAuthFailureReason::invalidCredentials ||
                       failure->reason == VpnAuthFailureReason::profileNotReady);
}

} // namespace velmo
