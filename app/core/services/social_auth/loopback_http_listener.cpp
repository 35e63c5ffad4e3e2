/*
 * Serves one GET per loopback connection for the browser's redirect. acceptPending parents each
 * socket to the listener, gives it a single-shot deadline and a Pending entry, and onReadable
 * gathers the head until the blank line or the size cap. The request line is parsed and the
 * handler's answer, or a 400, is written by answer, which first forgets the socket so its deadline
 * and later reads no longer act. The m_pending map is the shared state: a socket in it is still
 * unanswered, and forget, the deadline, disconnection and close all remove it.
 */
#include "core/services/social_auth/loopback_http_listener.h"

#include "core/exceptions/platform_errors.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <optional>

namespace velmo {

namespace {

const QByteArray kHeadEnd = QByteArrayLiteral("\r\n\r\n");

// Any status without an entry here is sent with the generic phrase "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return QByteArrayLiteral("OK");
    case 400:
        return QByteArrayLiteral("Bad Request");
    case 404:
        return QByteArrayLiteral("Not Found");
    default:
        return QByteArrayLiteral("Status");
    }
}

// Printable ASCII only: a target is percent-encoded by the browser.
bool isPlainTarget(const QByteArray& target)
{
    // Bytes at or above 0x80 fail either test whether char is signed or not.
    if (!target.startsWith('/'))
        return false;
    for (const char c : target) {
        if (c <= ' ' || c > '~')
            return false;
    }
    return true;
}

// The request line of a GET whose target is a path with an optional query; none for
// anything else.
std::optional<LoopbackHttpListener::Request> parseRequestLine(const QByteArray& head)
{
    // The caller passes the head up to and including the first CRLF, so this cut is always the
    // request line.
    const QByteArray line = head.first(head.indexOf("\r\n"));
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || parts[0] != "GET" || !parts[2].startsWith("HTTP/1."))
        return std::nullopt;
    const QByteArray& target = parts[1];
    if (!isPlainTarget(target))
        return std::nullopt;
    const qsizetype queryStart = target.indexOf('?');
    LoopbackHttpListener::Request request;
    // For "GET /callback?code=abc HTTP/1.1" the path is "/callback" and the query holds code=abc;
    // only the path is percent-decoded here.
    request.path = QUrl::fromPercentEncoding(queryStart < 0 ? target : target.first(queryStart));
    if (queryStart >= 0)
        request.query = QUrlQuery(QString::fromLatin1(target.sliced(queryStart + 1)));
    return request;
}

LoopbackHttpListener::Answer badRequest()
{
    return {400, QByteArrayLiteral("text/plain; charset=utf-8"), QByteArrayLiteral("Bad request")};
}

} // namespace

LoopbackHttpListener::LoopbackHttpListener(Handler handler, Timings timings)
    : m_handler(std::move(handler)), m_timings(timings)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackHttpListener::acceptPending);
}

LoopbackHttpListener::~LoopbackHttpListener()
{
    close();
}

void LoopbackHttpListener::listen(quint16 port)
{
    if (!m_server.listen(QHostAddress::LocalHost, port))
        throw SocketError(m_server.errorString());
}

quint16 LoopbackHttpListener::port() const
{
    return m_server.serverPort();
}

void LoopbackHttpListener::close()
{
    m_server.close();
    // Sockets are found as direct children because acceptPending reparents each one; disconnecting
    // from this first keeps the disconnected slot from forgetting and deleting it a second time.
    for (QTcpSocket* socket : findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
        forget(socket);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void LoopbackHttpListener::acceptPending()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // Parenting to the listener lets close find the socket, and the deadline timer, a child of
        // the socket, is freed with it.
        socket->setParent(this);
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        deadline->setTimerType(Qt::PreciseTimer);
        connect(deadline, &QTimer::timeout, socket, [this, socket] {
            forget(socket);
            socket->abort();
        });
        // An empty head with its deadline marks the connection as unanswered.
        m_pending[socket] = {QByteArray(), deadline};
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            forget(socket);
            socket->deleteLater();
        });
        deadline->start(m_timings.requestHeadLimit);
        // Reads whatever has already arrived instead of waiting for the next readyRead.
        onReadable(socket);
    }
}

void LoopbackHttpListener::onReadable(QTcpSocket* socket)
{
    const auto pending = m_pending.find(socket);
    // A socket already answered or expired is no longer in the map, so further data on it is
    // ignored.
    if (pending == m_pending.end())
        return;
    QByteArray& head = pending->second.head;
    // The read is capped so the head never grows past kMaxRequestHeadBytes; 8192 bytes with no
    // blank line are answered 400.
    head += socket->read(kMaxRequestHeadBytes - head.size());
    const qsizetype end = head.indexOf(kHeadEnd);
    if (end < 0) {
        if (head.size() >= kMaxRequestHeadBytes)
            answer(socket, badRequest());
        return;
    }
    // end + 2 keeps the request line's CRLF, which parseRequestLine needs to find its end.
    const auto request = parseRequestLine(head.first(end + 2));
    answer(socket, request ? m_handler(*request) : badRequest());
}

void LoopbackHttpListener::answer(QTcpSocket* socket, const Answer& answer)
{
    // Forgetting first stops the deadline from aborting the socket mid-write and makes any later
    // readyRead a no-op.
    forget(socket);
    QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' +
                          reasonPhrase(answer.status) + "\r\n";
    response += "Content-Type: " + answer.contentType + "\r\n";
    response += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    response += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    response += answer.body;
    // Request bytes left unread would make the kernel reset the connection, losing the answer.
    socket->readAll();
    socket->write(response);
    // The page is small enough for the kernel to take at once, so dropping the listener right
    // after the answer loses nothing of it.
    socket->flush();
    socket->disconnectFromHost();
}

// Calling this for a socket that is not pending does nothing, so every path may call it.
void LoopbackHttpListener::forget(QTcpSocket* socket)
{
    const auto pending = m_pending.find(socket);
    if (pending == m_pending.end())
        return;
    pending->second.deadline->stop();
    m_pending.erase(pending);
}

} // namespace velmo
