#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <map>

class QTcpSocket;
class QTimer;

namespace velmo {

struct LoopbackHttpListenerTimings {
    // From the connection until the request's head is complete.
    std::chrono::milliseconds requestHeadLimit = std::chrono::seconds(5);
};

// A small HTTP/1.1 server on the IPv4 loopback address for a browser's redirect: it reads one
// GET request per connection, hands its path and query to the handler, writes the handler's
// answer and closes the connection. A request that is not a well-formed GET, or whose head
// passes the size limit, is answered 400 without reaching the handler; one whose head does not
// arrive in time is dropped.
class LoopbackHttpListener final : public QObject {
public:
    using Timings = LoopbackHttpListenerTimings;

    struct Request {
        // Percent-decoded, without the query.
        QString path;
        QUrlQuery query;
    };

    struct Answer {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
    };

    // Called on the event loop for each request; it must not throw.
    using Handler = std::function<Answer(const Request&)>;

    // The longest request head taken in, request line and headers.
    static constexpr qsizetype kMaxRequestHeadBytes = 8 * 1024;

    explicit LoopbackHttpListener(Handler handler, Timings timings = {});
    ~LoopbackHttpListener() override;

    // Listens on 127.0.0.1 at `port` (0 takes a free one); throws a SocketError when the port
    // cannot be had.
    void listen(quint16 port);
    quint16 port() const;
    // Stops listening and drops every open connection at once.
    void close();

private:
    void acceptPending();
    void onReadable(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Answer& answer);
    void forget(QTcpSocket* socket);

    Handler m_handler;
    Timings m_timings;
    QTcpServer m_server;
    // The head read so far and its deadline, per connection not yet answered.
    struct Pending {
        QByteArray head;
        QTimer* deadline = nullptr;
    };
    std::map<QTcpSocket*, Pending> m_pending;
};

} // namespace velmo
