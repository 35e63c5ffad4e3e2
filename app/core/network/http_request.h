#pragma once

#include "core/network/http_headers.h"

#include <QByteArray>
#include <QUrl>

#include <chrono>
#include <optional>

namespace velmo {

// One request as the HTTP client sends it.
struct HttpRequest {
    QByteArray method = QByteArrayLiteral("GET");
    QUrl url;
    HttpHeaders headers;
    std::optional<QByteArray> body;
    // Replaces the client's transfer limit for this request.
    std::optional<std::chrono::milliseconds> timeLimit;
};

} // namespace velmo
