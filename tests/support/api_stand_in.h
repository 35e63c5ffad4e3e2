#pragma once

#include "core/utils/async_utils.h"
#include "support/test_certificates.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include "platform/json.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;

namespace velmo::test {

// One request as the stand-in received it.
struct RecordedRequest {
    QByteArray method;
    // The request target as sent: path and query.
    QString target;
    // The decoded path without the query.
    QString path;
    QUrlQuery query;
    // Every header line as sent, in order and spelling.
    QList<std::pair<QByteArray, QByteArray>> headers;
    // Values of the {name} segments of the matching route.
    std::map<QString, QString> pathParameters;
    QByteArray body;
    // The client closed the connection before an answer was written.
    bool abandoned = false;

    // Case-insensitive.
    std::optional<QString> header(const QString& name) const;
    QStringList headerNames() const;
    nlohmann::json json() const;
    // The header lines the client itself set, without those the transport adds to every
    // request (host, connection, accept-encoding, accept-language, content-length).
    QList<std::pair<QString, QString>> clientHeaders() const;
};

// What the stand-in does with a request.
struct StandInAnswer {
    enum class Kind {
        respond, // a response after `delay`
        stall,   // never answers and keeps the connection open
        drop,    // closes the connection without a response after `delay`
        raw,     // writes `body` as it is after `delay`, then closes
        endless, // a chunked response whose chunks (`body` each) never end
    };

    Kind kind = Kind::respond;
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::chrono::milliseconds delay{0};
    // Keeps the connection open after the response for the client's next request.
    bool keepAlive = false;
    // When set, the answer waits for the test to complete it instead of for `delay`.
    std::optional<Completer<void>> release;

    static StandInAnswer json(int status, const nlohmann::json& body);
    static StandInAnswer text(int status, QByteArray body,
                              QByteArray contentType = "text/plain; charset=utf-8");
    static StandInAnswer empty(int status);
    static StandInAnswer stall();
    static StandInAnswer drop();
    static StandInAnswer raw(QByteArray bytes);
    // Status 200 and `chunk` over and over until the client goes away.
    static StandInAnswer endless(QByteArray chunk);

    StandInAnswer& withHeader(QByteArray name, QByteArray value);
    StandInAnswer& after(std::chrono::milliseconds wait);
    StandInAnswer& keepingConnection();
    StandInAnswer& heldUntil(Completer<void> gate);
};

// `plain` repeated `repeats` times, compressed as one gzip stream; the repeats are never held
// in memory at once, so a small answer can stand for a huge one.
QByteArray gzipCompressed(const QByteArray& plain, int repeats = 1);

// The service's answer envelope.
nlohmann::json successEnvelope(const nlohmann::json& data = nlohmann::json::object(),
                               std::optional<QString> message = std::nullopt);
nlohmann::json errorEnvelope(std::optional<QString> errorCode, std::optional<QString> message,
                             std::optional<QString> error = std::nullopt);

// What the stand-ins of the service read from and write into JSON bodies.
inline std::string utf8(const QString& text)
{
    return text.toStdString();
}

// A text member of a request body; none when the body is no object or the member no text.
std::optional<QString> textMember(const nlohmann::json& body, const char* key);

// A loopback stand-in of the service API: an HTTP/1.1 server on 127.0.0.1 (HTTPS with the
// test certificates when given them) answering from a route table. A connection carries one
// request unless its answer keeps it open. Unrouted requests get 404 with an error envelope.
class ApiStandIn {
public:
    // A request announcing a longer body gets 413 before its body is read; no request the
    // tests or the demo send comes near it.
    static constexpr qsizetype kMaxRequestBodyBytes = 16 * 1024 * 1024;

    ApiStandIn();
    explicit ApiStandIn(const TestCertificates& certificates);
    // Plain HTTP on a given port of 127.0.0.1; throws when it is taken.
    explicit ApiStandIn(quint16 port);
    ~ApiStandIn();
    ApiStandIn(const ApiStandIn&) = delete;
    ApiStandIn& operator=(const ApiStandIn&) = delete;

    quint16 port() const;
    // "http://127.0.0.1:<port>", or https.
    QString origin() const;
    // The origin followed by "/api/v1".
    QString apiBase() const;
    // The origin followed by a path and query.
    QUrl url(const QString& pathAndQuery) const;

    using Handler = std::function<StandInAnswer(const RecordedRequest&)>;
    // A path pattern is the full path; a segment "{name}" matches any one segment. A later
    // route for the same method and pattern replaces the earlier one.
    void route(const QByteArray& method, const QString& pattern, Handler handler);
    void route(const QByteArray& method, const QString& pattern, StandInAnswer answer);
    // The answers in turn; the last one repeats.
    void script(const QByteArray& method, const QString& pattern, QList<StandInAnswer> answers);

    const QList<RecordedRequest>& requests() const { return m_requests; }
    // A long-running stand-in forgets requests once answered, so that memory stays flat.
    void setKeepRequests(bool keep) { m_keepRequests = keep; }
    QList<RecordedRequest> requestsTo(const QByteArray& method, const QString& path) const;
    int hits(const QByteArray& method, const QString& path) const;

private:
    struct Route {
        QByteArray method;
        QStringList segments;
        Handler handler;
    };
    void start(quint16 port = 0);
    void acceptPending();
    void onReadable(QTcpSocket* socket);
    void handle(QTcpSocket* socket, RecordedRequest request);
    void deliver(QTcpSocket* socket, const StandInAnswer& answer, const QByteArray& method);
    void writeEndlessChunks(QTcpSocket* socket, const QByteArray& chunk);
    StandInAnswer answerFor(RecordedRequest& request);

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    bool m_keepRequests = true;
    std::map<QTcpSocket*, QByteArray> m_buffers;
    QList<Route> m_routes;
    QList<RecordedRequest> m_requests;
};

} // namespace velmo::test
