#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QStringList>
#include <QUdpSocket>

#include <cstdint>
#include <optional>

namespace velmo::test {

// A DNS resolver on a UDP socket that answers every A question with one address and records
// the names asked. The socket is made in the calling thread's network namespace.
class ResolverStandIn {
public:
    ResolverStandIn(const QHostAddress& address, quint16 port, QHostAddress answer);
    ResolverStandIn(const ResolverStandIn&) = delete;
    ResolverStandIn& operator=(const ResolverStandIn&) = delete;

    bool listening() const { return m_socket.state() == QAbstractSocket::BoundState; }
    quint16 port() const { return m_socket.localPort(); }
    const QStringList& askedNames() const { return m_asked; }

    // A recursive query for the A record of `name`.
    static QByteArray query(const QString& name, std::uint16_t id);
    static std::uint16_t idOf(const QByteArray& message);
    // The response code of an answer (0 no error, 2 server failure).
    static int responseCode(const QByteArray& message);
    // The address of the first A record of an answer.
    static std::optional<QHostAddress> answeredAddress(const QByteArray& message);

private:
    void answerQueries();

    QUdpSocket m_socket;
    QHostAddress m_answer;
    QStringList m_asked;
};

} // namespace velmo::test
