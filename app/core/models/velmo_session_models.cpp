/*
 * Reads the service's answers to lease calls into VelmoSessionActionResult and its lease.
 * fromResponse parses the raw body, takes the "data" object (or else the root) as the payload, and
 * splits on the HTTP status. A 2xx answer copies the session, server and disconnect fields. Any
 * other status becomes a failure that always carries an error code, and a root retry hint is
 * folded into its data. The local readers are lenient: numbers may come as integers, floats or
 * text, times are held in UTC, and unreadable values become none or a default instead of throwing.
 */
#include "core/models/velmo_session_models.h"

#include "core/models/json_fields.h"
#include "core/models/local_iso_time.h"
#include "core/utils/whole_number.h"
#include "platform/bounded_json.h"

#include <cmath>

namespace velmo {

namespace {

// Non-objects and missing keys give nullptr, so callers can use it on any JSON value. A null
// member is returned as present, and the readers below decide what null means.
const nlohmann::json* memberOf(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// An integer as is, another number truncated, a text read as a whole number.
std::optional<qint64> looseNumber(const nlohmann::json* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number_integer())
        return value->get<qint64>();
    // Truncation goes toward zero, e.g. 12.9 gives 12 and -12.9 gives -12.
    if (value->is_number_float()) {
        const double number = value->get<double>();
        // Out of range or not a number: unreadable rather than undefined.
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
            return std::nullopt;
        return static_cast<qint64>(std::trunc(number));
    }
    // Booleans, objects, arrays and null all give none.
    if (value->is_string())
        return parseWholeNumber(QString::fromStdString(value->get<std::string>()));
    return std::nullopt;
}

std::optional<QString> textOf(const nlohmann::json* value)
{
    if (!value || value->is_null())
        return std::nullopt;
    return JsonFields::textForm(*value);
}

std::optional<QDateTime> timeOf(const nlohmann::json* value)
{
    // Only text is read, so a numeric timestamp yields none.
    if (!value || !value->is_string())
        return std::nullopt;
    const auto time = parseIsoDateTime(QString::fromStdString(value->get<std::string>()));
    if (!time)
        return std::nullopt;
    // Every lease time is held in UTC, whatever offset the text carried.
    return time->toUTC();
}

} // namespace

VelmoSessionLease VelmoSessionLease::fromJson(const nlohmann::json& object)
{
    VelmoSessionLease lease;
    // id and leaseToken fall back to 0 and empty text, so a lease without them still parses.
    lease.id = looseNumber(memberOf(object, "id")).value_or(0);
    lease.leaseToken = textOf(memberOf(object, "lease_token")).value_or(QString());
    lease.status = textOf(memberOf(object, "status"));
    lease.deviceId = textOf(memberOf(object, "device_id"));
    lease.stableKey = textOf(memberOf(object, "stable_key"));
    // Unlike looseNumber, a non-integer here is not truncated. It goes through its text form to
    // parseWholeNumber, and null or absent leaves it none.
    if (const auto* serverId = memberOf(object, "server_id"); serverId && !serverId->is_null())
        lease.serverId = serverId->is_number_integer()
                             ? std::optional<qint64>(serverId->get<qint64>())
                             : parseWholeNumber(JsonFields::textForm(*serverId));
    lease.startedAt = timeOf(memberOf(object, "started_at"));
    lease.expiresAt = timeOf(memberOf(object, "expires_at"));
    lease.endedAt = timeOf(memberOf(object, "ended_at"));
    lease.bytesUp = looseNumber(memberOf(object, "bytes_up")).value_or(0);
    lease.bytesDown = looseNumber(memberOf(object, "bytes_down")).value_or(0);
    lease.bytesTotal = looseNumber(memberOf(object, "bytes_total")).value_or(0);
    return lease;
}

VelmoSessionActionResult VelmoSessionActionResult::failure(QString errorCode, int status,
                                                           std::optional<QString> message,
                                                           std::optional<nlohmann::json> errorData)
{
    VelmoSessionActionResult result;
    result.errorCode = std::move(errorCode);
    result.status = status;
    result.message = std::move(message);
    result.data = std::move(errorData);
    return result;
}

VelmoSessionActionResult VelmoSessionActionResult::fromResponse(int status, const QByteArray& body)
{
    // A body that does not parse to an object is replaced by an empty object, so the lookups below
    // need no kind checks.
    nlohmann::json answer = parseBoundedJson(body, false);
    if (!answer.is_object())
        answer = nlohmann::json::object();
    const nlohmann::json* dataMember = memberOf(answer, "data");
    // The payload is the "data" object when there is one, else the whole answer, so a session at
    // the root still works.
    const nlohmann::json& data = dataMember && dataMember->is_object() ? *dataMember : answer;

    // The root error_code wins over the payload's. The message is read from the root only.
    auto errorCode = textOf(memberOf(answer, "error_code"));
    if (!errorCode)
        errorCode = textOf(memberOf(data, "error_code"));
    const auto message = textOf(memberOf(answer, "message"));

    // Only 200 to 299 count as success. An error_code in a 2xx answer is still kept, which makes
    // isStarted false.
    if (status >= 200 && status <= 299) {
        VelmoSessionActionResult result;
        result.status = status;
        if (const auto* session = memberOf(data, "session"); session && session->is_object())
            result.session = VelmoSessionLease::fromJson(*session);
        if (const auto* server = memberOf(data, "server"); server && server->is_object())
            result.server = *server;
        const auto* mustDisconnect = memberOf(data, "must_disconnect");
        result.mustDisconnect =
            mustDisconnect && mustDisconnect->is_boolean() && mustDisconnect->get<bool>();
        result.disconnectReason = textOf(memberOf(data, "disconnect_reason"));
        result.errorCode = errorCode;
        result.message = message;
        result.data = data;
        return result;
    }

    // Works on a copy, so a root-level retry_after_seconds can be merged in. When the payload is
    // the root itself, the copy already holds the hint.
    nlohmann::json errorData = data;
    if (!memberOf(errorData, "retry_after_seconds"))
        if (const auto* hint = memberOf(answer, "retry_after_seconds"))
            errorData["retry_after_seconds"] = *hint;
    // Without an error code the status names the failure, e.g. 503 gives "http_503", so a failure
    // always has a code.
    return failure(errorCode.value_or(QStringLiteral("http_%1").arg(status)), status, message,
                   std::move(errorData));
}

std::optional<qint64> VelmoSessionActionResult::retryAfterSeconds() const
{
    // Reads the hint as a loose number, so 30 and 30.5 both give 30. It is none when there is no
    // data or no key.
    return data ? looseNumber(memberOf(*data, "retry_after_seconds")) : std::nullopt;
}

bool VelmoSessionActionResult::isSessionLimitReached() const
{
    // The match ignores case, e.g. "SESSION_LIMIT_REACHED" also matches.
    return errorCode && errorCode->toLower() == QStringLiteral("session_limit_reached");
}

bool VelmoSessionActionResult::isStarted() const
{
    return !errorCode && status >= 200 && status <= 299 && session.has_value();
}

} // namespace velmo
