/*
 * Runs a local HTTP or HTTPS server for tests. Routes map a method and a slash-separated path
 * pattern, with {name} segments, to handlers. Each connection's bytes are buffered until a full
 * head and body arrive. The bytes are then parsed into a RecordedRequest, recorded when
 * m_keepRequests is set, and answered; the connection closes unless the answer keeps it alive.
 * Answers are StandInAnswer values built by the static makers and chained modifiers. Their kind
 * decides whether a normal response, a stall, an abrupt drop, raw bytes or an endless chunked
 * stream is written, and a delay or a Completer gate can postpone the write. Free helpers build
 * the JSON envelopes and gzip bodies.
 */
#include "support/api_stand_in.h"

#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <zlib.h>

#include <stdexcept>

namespace velmo::test {

namespace {

QByteArray reasonPhrase(int status)
{
    static const std::map<int, QByteArray> phrases{
        {200, "OK"},
        {201, "Created"},
        {204, "No Content"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {409, "Conflict"},
        {413, "Content Too Large"},
        {422, "Unprocessable Content"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
    };
    const auto it = phrases.find(status);
    // Codes not in the table get the placeholder phrase, e.g. 418 gives "HTTP/1.1 418 Status".
    return it == phrases.end() ? QByteArray("Status") : it->second;
}

QStringList segmentsOf(const QString& path)
{
    return path.split(QLatin1Char('/'));
}

std::optional<std::map<QString, QString>> match(const QStringList& pattern, const QString& path)
{
    // Segment counts must agree, so "/a/b" never matches "/a/{x}/c". A {name} segment captures any
    // text, even an empty one, e.g. /users/{id} on /users/7 gives {"id": "7"}. Literal segments
    // compare case-sensitively, and the query is never part of the path.
    const QStringList segments = segmentsOf(path);
    if (segments.size() != pattern.size())
        return std::nullopt;
    std::map<QString, QString> parameters;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString& expected = pattern.at(i);
        if (expected.startsWith(QLatin1Char('{')) && expected.endsWith(QLatin1Char('}')))
            parameters[expected.mid(1, expected.size() - 2)] = segments.at(i);
        else if (expected != segments.at(i))
            return std::nullopt;
    }
    return parameters;
}

QByteArray statusLine(int status)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
}

QByteArray serialise(const StandInAnswer& answer, const QByteArray& method)
{
    // A Content-Length in the answer's own headers is kept; otherwise one is added from the body
    // size. For HEAD the length still describes the body, but the body is left off. The Connection
    // header is always written last, from keepAlive.
    QByteArray head = statusLine(answer.status);
    bool hasLength = false;
    for (const auto& [name, value] : answer.headers) {
        head += name + ": " + value + "\r\n";
        hasLength = hasLength || name.compare("Content-Length", Qt::CaseInsensitive) == 0;
    }
    if (!hasLength)
        head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    head += answer.keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return method == "HEAD" ? head : head + answer.body;
}

QByteArray chunkOf(const QByteArray& data)
{
    // One chunk of chunked transfer encoding: the size in hex, CRLF, the data, CRLF; 300 bytes
    // give "12c\r\n", the data and "\r\n".
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

} // namespace

std::optional<QString> RecordedRequest::header(const QString& name) const
{
    // Case is ignored in the name, and the first matching header wins.
    for (const auto& [headerName, value] : headers)
        if (QString::fromLatin1(headerName).compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(value);
    return std::nullopt;
}

QList<std::pair<QString, QString>> RecordedRequest::clientHeaders() const
{
    static const QStringList transport{"host", "connection", "accept-encoding", "accept-language",
                                       "content-length"};
    QList<std::pair<QString, QString>> result;
    // Leaves out the listed transport headers, compared in lower case, and keeps the rest in
    // arrival order with duplicates.
    for (const auto& [name, value] : headers)
        if (!transport.contains(QString::fromLatin1(name).toLower()))
            result.append({QString::fromLatin1(name), QString::fromUtf8(value)});
    return result;
}

QStringList RecordedRequest::headerNames() const
{
    QStringList names;
    for (const auto& header : headers)
        names << QString::fromLatin1(header.first);
    return names;
}

std::optional<QString> textMember(const nlohmann::json& body, const char* key)
{
    // A non-object body, a missing key or a non-string value all give nullopt, so a number or null
    // counts as absent.
    if (!body.is_object())
        return std::nullopt;
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

nlohmann::json RecordedRequest::json() const
{
    return nlohmann::json::parse(body.constBegin(), body.constEnd());
}

StandInAnswer StandInAnswer::json(int status, const nlohmann::json& body)
{
    StandInAnswer answer;
    answer.status = status;
    // Only the content type is set here; serialise adds Content-Length when it writes the answer.
    answer.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    answer.body = QByteArray::fromStdString(body.dump());
    return answer;
}

StandInAnswer StandInAnswer::text(int status, QByteArray body, QByteArray contentType)
{
    StandInAnswer answer;
    answer.status = status;
    answer.headers.append(
        std::pair<QByteArray, QByteArray>("Content-Type", std::move(contentType)));
    answer.body = std::move(body);
    return answer;
}

StandInAnswer StandInAnswer::empty(int status)
{
    // No headers and an empty body, so serialise writes Content-Length: 0.
    StandInAnswer answer;
    answer.status = status;
    return answer;
}

StandInAnswer StandInAnswer::stall()
{
    // A stalled answer is never written: handle returns before scheduling anything, so the
    // connection stays open until the client closes it.
    StandInAnswer answer;
    answer.kind = Kind::stall;
    return answer;
}

StandInAnswer StandInAnswer::drop()
{
    StandInAnswer answer;
    answer.kind = Kind::drop;
    return answer;
}

// The bytes go out verbatim, with no status line or headers added, and then the connection is
// closed.
StandInAnswer StandInAnswer::raw(QByteArray bytes)
{
    StandInAnswer answer;
    answer.kind = Kind::raw;
    answer.body = std::move(bytes);
    return answer;
}

StandInAnswer StandInAnswer::endless(QByteArray chunk)
{
    // An empty chunk is refused because a zero-size chunk marks the end of a chunked body.
    if (chunk.isEmpty())
        throw std::invalid_argument("an endless answer needs a chunk of at least one byte");
    StandInAnswer answer;
    answer.kind = Kind::endless;
    answer.body = std::move(chunk);
    return answer;
}

StandInAnswer& StandInAnswer::withHeader(QByteArray name, QByteArray value)
{
    headers.append(std::pair<QByteArray, QByteArray>(std::move(name), std::move(value)));
    return *this;
}

StandInAnswer& StandInAnswer::after(std::chrono::milliseconds wait)
{
    // A delay of zero or less means an immediate answer, and in handle a heldUntil gate takes
    // precedence over any delay.
    delay = wait;
    return *this;
}

StandInAnswer& StandInAnswer::keepingConnection()
{
    keepAlive = true;
    return *this;
}

QByteArray gzipCompressed(const QByteArray& plain, int repeats)
{
    // Feeds plain into one gzip stream repeats times and finishes only on the last pass, so the
    // output decompresses to plain repeated that many times. The inner loop drains output until
    // deflate leaves space in the buffer, which means that pass's input is used up. With repeats
    // of zero or less, deflate never runs and the result is empty.
    z_stream stream{};
    // 15 window bits plus 16: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("zlib cannot start a gzip stream");
    QByteArray compressed;
    char buffer[64 * 1024];
    for (int i = 0; i < repeats; ++i) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
        stream.avail_in = uInt(plain.size());
        const int flush = i + 1 == repeats ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            compressed.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return compressed;
}

StandInAnswer& StandInAnswer::heldUntil(Completer<void> gate)
{
    // handle waits on this gate before writing and ignores any delay while it is set.
    release = std::move(gate);
    return *this;
}

nlohmann::json successEnvelope(const nlohmann::json& data, std::optional<QString> message)
{
    // message is added only when one is given.
    nlohmann::json envelope{{"success", true}, {"data", data}};
    if (message)
        envelope["message"] = message->toStdString();
    return envelope;
}

nlohmann::json errorEnvelope(std::optional<QString> errorCode, std::optional<QString> message,
                             std::optional<QString> error)
{
    // Each of message, error and error_code appears only when given.
    nlohmann::json envelope{{"success", false}};
    if (message)
        envelope["message"] = message->toStdString();
    if (error)
        envelope["error"] = error->toStdString();
    if (errorCode)
        envelope["error_code"] = errorCode->toStdString();
    return envelope;
}

// Plain HTTP on the loopback interface.
ApiStandIn::ApiStandIn() : m_server(std::make_unique<QTcpServer>())
{
    start();
}

ApiStandIn::ApiStandIn(const TestCertificates& certificates) : m_tls(true)
{
    // Presents the test certificate and never asks clients for one; m_tls makes origin report
    // https.
    auto server = std::make_unique<QSslServer>();
    auto configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificates.serverCertificate);
    configuration.setPrivateKey(certificates.serverKey);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(configuration);
    m_server = std::move(server);
    start();
}

ApiStandIn::ApiStandIn(quint16 port) : m_server(std::make_unique<QTcpServer>())
{
    start(port);
}

ApiStandIn::~ApiStandIn() = default;

void ApiStandIn::start(quint16 port)
{
    // Both signals lead to acceptPending, which drains the whole pending queue, so a connection
    // announced twice is still taken only once.
    QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, m_server.get(),
                     [this] { acceptPending(); });
    QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(),
                     [this] { acceptPending(); });
    // Binds to the loopback address only; failing to listen throws with Qt's error text.
    if (!m_server->listen(QHostAddress::LocalHost, port))
        throw std::runtime_error("the stand-in cannot listen: " +
                                 m_server->errorString().toStdString());
}

quint16 ApiStandIn::port() const
{
    return m_server->serverPort();
}

QString ApiStandIn::origin() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port());
}

QString ApiStandIn::apiBase() const
{
    return origin() + QStringLiteral("/api/v1");
}

QUrl ApiStandIn::url(const QString& pathAndQuery) const
{
    return QUrl(origin() + pathAndQuery);
}

void ApiStandIn::route(const QByteArray& method, const QString& pattern, Handler handler)
{
    const QStringList segments = segmentsOf(pattern);
    // A route with the same method and segments is replaced and the new one goes to the end.
    // answerFor takes the first fitting route in list order, so a literal /users/me added after
    // /users/{id} for GET never wins.
    m_routes.removeIf(
        [&](const Route& route) { return route.method == method && route.segments == segments; });
    m_routes.append({method, segments, std::move(handler)});
}

void ApiStandIn::route(const QByteArray& method, const QString& pattern, StandInAnswer answer)
{
    // Every matching request gets a copy of the same answer.
    route(method, pattern, [answer](const RecordedRequest&) { return answer; });
}

void ApiStandIn::script(const QByteArray& method, const QString& pattern,
                        QList<StandInAnswer> answers)
{
    if (answers.isEmpty())
        throw std::invalid_argument("a script needs at least one answer");
    // Answers go out in order, one per request, and the last one repeats: with [A, B], requests
    // get A, B, B, B. The counter sits in a shared_ptr so that copies of the handler share it and
    // the lambda need not be mutable.
    auto next = std::make_shared<qsizetype>(0);
    route(method, pattern, [answers, next](const RecordedRequest&) {
        const qsizetype index = std::min(*next, answers.size() - 1);
        ++*next;
        return answers.at(index);
    });
}

QList<RecordedRequest> ApiStandIn::requestsTo(const QByteArray& method, const QString& path) const
{
    QList<RecordedRequest> result;
    // Compares the decoded path exactly, without the query; only requests kept while
    // m_keepRequests was set are searched.
    for (const auto& request : m_requests)
        if (request.method == method && request.path == path)
            result.append(request);
    return result;
}

int ApiStandIn::hits(const QByteArray& method, const QString& path) const
{
    return int(requestsTo(method, path).size());
}

void ApiStandIn::acceptPending()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // A buffer entry is what lets onReadable process a socket, and destroyed removes it so no
        // deleted socket stays in m_buffers.
        m_buffers[socket] = {};
        QObject::connect(socket, &QTcpSocket::readyRead, m_server.get(),
                         [this, socket] { onReadable(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QObject::destroyed, m_server.get(),
                         [this, socket] { m_buffers.erase(socket); });
        // Data that arrived before these connections existed would raise no further readyRead, so
        // it is read at once.
        if (socket->bytesAvailable() > 0)
            onReadable(socket);
    }
}

void ApiStandIn::onReadable(QTcpSocket* socket)
{
    const auto it = m_buffers.find(socket);
    if (it == m_buffers.end())
        return;
    QByteArray& buffer = it->second;
    buffer += socket->readAll();
    // Buffers until the blank line that ends the head; a request without Content-Length is taken
    // to have an empty body.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;

    RecordedRequest request;
    // Splitting on '\n' and trimming each line also strips the '\r' of CRLF line ends.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, or starting with one, are skipped.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    const qsizetype bodyStart = headEnd + 4;
    // Checked on the declared length alone, so the 413 goes out before the body has arrived, using
    // the method from the raw request line.
    if (contentLength > kMaxRequestBodyBytes) {
        // Refused before any of it is kept: the demo is a program a user runs.
        m_buffers.erase(it);
        deliver(socket,
                StandInAnswer::json(413, errorEnvelope(QStringLiteral("payload_too_large"),
                                                       QStringLiteral("Request body too large"))),
                requestLine.value(0));
        return;
    }
    // Body still incomplete: wait for the next readyRead, keeping what is buffered.
    if (buffer.size() - bodyStart < contentLength)
        return;

    request.method = requestLine.value(0);
    request.target = QString::fromLatin1(requestLine.value(1));
    // The target is put after a dummy origin so QUrl can split it into path and query;
    // request.path is the decoded path.
    const QUrl target(QStringLiteral("http://stand-in") + request.target);
    request.path = target.path();
    request.query = QUrlQuery(target);
    request.body = buffer.mid(bodyStart, contentLength);
    // One request per connection: whatever follows is ignored.
    m_buffers.erase(it);
    // With the buffer gone, further bytes on this socket are ignored until deliver sets up a fresh
    // buffer for a kept-alive connection.
    handle(socket, std::move(request));
}

StandInAnswer ApiStandIn::answerFor(RecordedRequest& request)
{
    // A route whose method differs is skipped and never gives a 405; if no route fits, the answer
    // is a 404 naming the path.
    for (const auto& route : m_routes) {
        if (route.method != request.method)
            continue;
        if (auto parameters = match(route.segments, request.path)) {
            // Parameters are stored on the request before the handler runs, and a handler that
            // throws becomes a 500 carrying its message.
            request.pathParameters = std::move(*parameters);
            try {
                return route.handler(request);
            } catch (const std::exception& e) {
                return StandInAnswer::json(500,
                                           errorEnvelope(QStringLiteral("stand_in_handler_failed"),
                                                         QString::fromUtf8(e.what())));
            }
        }
    }
    return StandInAnswer::json(404, errorEnvelope(QStringLiteral("not_found"),
                                                  QStringLiteral("No route for ") + request.path));
}

void ApiStandIn::handle(QTcpSocket* socket, RecordedRequest request)
{
    // The answer is decided before the request is recorded, so the request is moved into
    // m_requests only afterwards.
    const StandInAnswer answer = answerFor(request);
    const QByteArray method = request.method;
    // Shared between the disconnect slot and respond: a disconnect before the answer is written
    // marks the recorded request abandoned.
    auto answered = std::make_shared<bool>(false);
    if (m_keepRequests) {
        const qsizetype index = m_requests.size();
        m_requests.append(std::move(request));
        QObject::connect(socket, &QTcpSocket::disconnected, m_server.get(),
                         [this, index, answered] {
                             if (!*answered)
                                 m_requests[index].abandoned = true;
                         });
    }
    // Stalled requests stay recorded; with nothing written, they become abandoned once the client
    // disconnects.
    if (answer.kind == StandInAnswer::Kind::stall)
        return;
    auto respond = [this, socket, answer, method, answered] {
        *answered = true;
        deliver(socket, answer, method);
    };
    if (answer.release) {
        // The coroutine waits on the gate and answers only if the socket still exists; the
        // QPointer turns null once the socket is deleted after a disconnect.
        [](Completer<void> gate, QPointer<QTcpSocket> client,
           std::function<void()> respondNow) -> velmo::detail::DetachedCoroutine {
            co_await gate.wait();
            if (client)
                respondNow();
        }(*answer.release, socket, respond);
    } else if (answer.delay.count() > 0) {
        // The socket is the timer's context, so the answer is dropped if the socket is destroyed
        // first.
        QTimer::singleShot(answer.delay, socket, respond);
    } else {
        respond();
    }
}

void ApiStandIn::deliver(QTcpSocket* socket, const StandInAnswer& answer, const QByteArray& method)
{
    switch (answer.kind) {
    case StandInAnswer::Kind::drop:
        // abort resets the connection at once and sends nothing, not even pending data.
        socket->abort();
        socket->deleteLater();
        return;
    case StandInAnswer::Kind::raw:
        socket->write(answer.body);
        socket->disconnectFromHost();
        return;
    case StandInAnswer::Kind::endless:
        // Status and headers go out once, then chunks follow with no final zero-size chunk.
        socket->write(statusLine(200) +
                      "Content-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n");
        writeEndlessChunks(socket, answer.body);
        return;
    case StandInAnswer::Kind::respond:
    case StandInAnswer::Kind::stall:
        break;
    }
    socket->write(serialise(answer, method));
    // Without keepAlive the socket closes after writing, and its disconnected signal schedules
    // deletion.
    if (!answer.keepAlive) {
        socket->disconnectFromHost();
        return;
    }
    // A fresh buffer lets onReadable take the next request on this connection, and bytes that
    // already arrived are handled now.
    m_buffers[socket] = {};
    if (socket->bytesAvailable() > 0)
        onReadable(socket);
}

void ApiStandIn::writeEndlessChunks(QTcpSocket* socket, const QByteArray& chunk)
{
    // Writes as fast as the client reads, a few chunks ahead, until it goes away.
    const QByteArray piece = chunkOf(chunk);
    auto topUp = [socket, piece] {
        // Keeps about four pieces queued: a one-byte chunk makes a 6-byte piece, so writing stops
        // once 24 bytes are pending. It stops for good once the socket leaves the connected state.
        while (socket->state() == QAbstractSocket::ConnectedState &&
               socket->bytesToWrite() < 4 * piece.size())
            socket->write(piece);
    };
    // Each bytesWritten tops the queue up again, and the socket as context ends the connection
    // when it is destroyed.
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    topUp();
}

} // namespace velmo::test
