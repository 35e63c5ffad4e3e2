#pragma once

#include "core/utils/async_utils.h"

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>

namespace velmo::test {

// What a loopback server sent back on one connection until it closed it.
struct LoopbackAnswer {
    QByteArray raw;

    // 0 when nothing that looks like a status line came back.
    int status() const
    {
        if (!raw.startsWith("HTTP/1.1 "))
            return 0;
        return raw.mid(9, 3).toInt();
    }
    QByteArray body() const
    {
        const qsizetype end = raw.indexOf("\r\n\r\n");
        return end < 0 ? QByteArray() : raw.sliced(end + 4);
    }
};

// A browser's side of one connection: sends `bytes` to 127.0.0.1 at `port` as they are and
// collects everything that comes back until the server closes the connection.
inline Completer<LoopbackAnswer> sendRaw(quint16 port, const QByteArray& bytes)
{
    Completer<LoopbackAnswer> done;
    auto* socket = new QTcpSocket;
    auto answer = std::make_shared<LoopbackAnswer>();
    auto finish = [socket, answer, done]() mutable {
        answer->raw += socket->readAll();
        done.complete(*answer);
        socket->deleteLater();
    };
    QObject::connect(socket, &QTcpSocket::connected, socket,
                     [socket, bytes] { socket->write(bytes); });
    QObject::connect(socket, &QTcpSocket::readyRead, socket,
                     [socket, answer] { answer->raw += socket->readAll(); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, finish);
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                     [socket, finish](QAbstractSocket::SocketError) mutable {
                         if (socket->state() != QAbstractSocket::ConnectedState)
                             finish();
                     });
    socket->connectToHost(QHostAddress::LocalHost, port);
    return done;
}

// A GET of `target` as a browser sends it.
inline QCoro::Task<LoopbackAnswer> browserGet(quint16 port, QByteArray target)
{
    co_return co_await sendRaw(port, "GET " + target +
                                         " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n"
                                         "Accept: text/html\r\n\r\n")
        .wait();
}

} // namespace velmo::test
