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
    // Replaces the client's limit on the answer's body for this request.
    std::optional<qint64> maxBodyBytes;
};

} // namespace velmo
