#pragma once

#include "core/http/service_endpoints.h"
#include "core/network/http_request.h"
#include "core/network/http_response.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <initializer_list>
#include <optional>

namespace velmo {

// The request and answer shapes that the account calls share.
class AccountApiExchange {
public:
    // A POST of a JSON body without a token.
    static HttpRequest postJson(const QString& path, const nlohmann::json& body);
    // A POST of a body already encoded, with the given headers.
    static HttpRequest postBody(const QString& path, QByteArray body, HttpHeaders headers);
    static HttpRequest get(const QString& path, HttpHeaders headers,
                           const ServiceEndpoints::QueryItems& query = {});

    // The body as JSON; FormatError when it is no JSON at all (empty, an HTML page, text) or
    // is nested deeper than any answer of the service.
    static nlohmann::json decodeBody(const QByteArray& body);
    // A status among `statuses` and a JSON object whose "success" is true.
    static bool isSuccess(int status, const nlohmann::json& body,
                          std::initializer_list<int> statuses);
    // The "data" object of a success answer; FormatError when there is none.
    static const nlohmann::json& dataOf(const nlohmann::json& answer);

    // Writes the failure being handled to the debug trace; call it inside a catch block.
    static void traceCurrentFailure(const QString& call, const QString& source);
};

} // namespace velmo
