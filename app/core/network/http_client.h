#pragma once

#include "core/network/http_request.h"
#include "core/network/http_response.h"
#include "core/network/http_transport_error.h"
#include "core/network/tls_trust.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace velmo {

struct HttpClientTimings {
    // Every request that sets no limit of its own ends with a time-out error after this long.
    std::chrono::milliseconds transferLimit = std::chrono::seconds(30);
    // From the start of a request until it has been sent; none leaves it to the transfer limit.
    std::optional<std::chrono::milliseconds> connectTimeout;
};

struct HttpClientOptions {
    // None trusts the system's root certificates. Made when the first https request needs it.
    std::shared_ptr<const TlsTrust> tlsTrust;
    HttpClientTimings timings;
    // Redirects are followed for GET and HEAD only.
    int maxRedirects = 5;
    // The largest answer body taken in, decoded; a request whose answer passes it ends at once.
    // Well above the service's largest answer.
    qint64 maxBodyBytes = 32 * 1024 * 1024;
};

// The one HTTP transport: the connection pool of its thread and TLS configuration, shared with
// the other clients there (NetworkAccessPool), no cookies, no cache. A redirect to
// another origin never carries the Authorization header; a redirect from https to http, or
// away from HTTP, is refused. A request other than a GET or HEAD without a body is never sent
// twice, not even when its connection closes before the answer: repeats are the caller's to
// decide. A header name or value that would break the request apart is refused before
// anything is sent. The body comes decoded (gzip); one past the body limit, or one that fails
// to decode, is no response. A response of any status is a response; a request without a
// complete response fails with an HttpTransportError.
class HttpClient {
public:
    explicit HttpClient(HttpClientOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // A new client from the process-wide factory, or with default options when none is
    // installed.
    static std::shared_ptr<HttpClient> create();
    using Factory = std::function<std::shared_ptr<HttpClient>()>;
    // Installs the process-wide factory; an empty one restores the default.
    static void installFactory(Factory factory);

    const HttpClientOptions& options() const { return m_options; }

    // The client may be destroyed while a request runs; the request still completes.
    QCoro::Task<HttpResponse> send(HttpRequest request);
    QCoro::Task<HttpResponse> get(QUrl url, HttpHeaders headers = {});
    QCoro::Task<HttpResponse> post(QUrl url, HttpHeaders headers, QByteArray body);

private:
    HttpClientOptions m_options;
    std::shared_ptr<QNetworkAccessManager> m_manager;
};

} // namespace velmo
