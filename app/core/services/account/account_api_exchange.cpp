/*
 * Builds the HTTP requests that the account calls send and reads their answers. Bodies are decoded
 * with a bounded depth, and both decoding failures are mapped to FormatError. An answer counts as
 * a success only with an expected status and a boolean "success" set to true. traceCurrentFailure
 * reports the exception currently being handled.
 */
#include "core/services/account/account_api_exchange.h"

#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"

#include "core/exceptions/platform_errors.h"
#include "core/http/velmo_api_headers.h"
#include "core/models/json_fields.h"
#include "platform/bounded_json.h"

#include <algorithm>

namespace velmo {

HttpRequest AccountApiExchange::postJson(const QString& path, const nlohmann::json& body)
{
    // The body is serialised compactly and sent with the JSON headers, which carry no bearer
    // token.
    return postBody(path, QByteArray::fromStdString(body.dump()), VelmoApiHeaders::jsonWithBody());
}

HttpRequest AccountApiExchange::postBody(const QString& path, QByteArray body, HttpHeaders headers)
{
    HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = ServiceEndpoints::apiUrl(path);
    request.headers = std::move(headers);
    request.body = std::move(body);
    return request;
}

HttpRequest AccountApiExchange::get(const QString& path, HttpHeaders headers,
                                    const ServiceEndpoints::QueryItems& query)
{
    HttpRequest request;
    // No method is set here, so the request keeps the default of HttpRequest.
    request.url = ServiceEndpoints::apiUrl(path, query);
    request.headers = std::move(headers);
    return request;
}

nlohmann::json AccountApiExchange::decodeBody(const QByteArray& body)
{
    try {
        return parseBoundedJson(body);
    } catch (const JsonDepthError&) {
        // Both kinds of decoding failure become FormatError, so callers handle one error type.
        throw FormatError(QStringLiteral("The answer is nested too deeply"));
    } catch (const nlohmann::json::exception&) {
        throw FormatError(QStringLiteral("The answer is not JSON"));
    }
}

bool AccountApiExchange::isSuccess(int status, const nlohmann::json& body,
                                   std::initializer_list<int> statuses)
{
    // The status must appear in the list, so a 201 is refused when only 200 is listed, whatever
    // the body says.
    if (std::find(statuses.begin(), statuses.end(), status) == statuses.end())
        return false;
    if (!body.is_object())
        return false;
    const auto success = body.find("success");
    // Only a JSON boolean counts: a "success" of "true" as text, or of 1, gives false.
    return success != body.end() && success->is_boolean() && success->get<bool>();
}

const nlohmann::json& AccountApiExchange::dataOf(const nlohmann::json& answer)
{
    const auto* data = JsonFields::object(answer, "data");
    if (!data)
        throw FormatError(QStringLiteral("The answer has no data object"));
    return *data;
}

void AccountApiExchange::traceCurrentFailure(const QString& call, const QString& source)
{
    // The trace takes its detail from std::current_exception(), so it describes something only
    // while an exception is being handled.
    debugTrace(
        QStringLiteral("%1 failed: %2").arg(call, describeException(std::current_exception())),
        source);
}

} // namespace velmo
