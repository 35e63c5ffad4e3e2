#pragma once

#include "support/event_loop_waits.h"

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <optional>

namespace velmo::test {

// OpenVPN's side of the management interface: takes one connection and records what the
// client sends. Given a password it behaves as OpenVPN does: it prompts at once, takes the
// first line as the answer, greets when it is right and prompts again when not; without one it
// only replays the frames the test gives it, pieces of lines included.
class ManagementStandIn {
public:
    explicit ManagementStandIn(quint16 port = 0, std::optional<QByteArray> password = {})
        : m_password(std::move(password))
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, port));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            m_peer = m_server.nextPendingConnection();
            QObject::connect(m_peer, &QTcpSocket::readyRead, [this] { onData(); });
            if (m_password)
                send("ENTER PASSWORD:");
        });
    }

    // Asks for a password it learns later (`expectPassword`): the port is held before the
    // program that chooses the password starts.
    struct PasswordLater {};
    explicit ManagementStandIn(PasswordLater) : ManagementStandIn(0, QByteArray())
    {
        m_passwordKnown = false;
    }
    void expectPassword(QByteArray password)
    {
        m_password = std::move(password);
        m_passwordKnown = true;
        if (m_peer)
            checkPassword();
    }

    quint16 port() const { return m_server.serverPort(); }
    bool waitForPeer()
    {
        return waitUntil([this] { return m_peer != nullptr; });
    }
    void send(const QByteArray& frame)
    {
        m_peer->write(frame);
        m_peer->flush();
    }
    // Waits until the client has sent exactly this much.
    bool received(const QByteArray& expected)
    {
        return waitUntil([&] { return m_received.size() >= expected.size(); },
                         std::chrono::seconds(5)) &&
               m_received == expected;
    }
    const QByteArray& transcript() const { return m_received; }
    int refusals() const { return m_refusals; }
    bool peerClosed()
    {
        return waitUntil(
            [this] { return m_peer && m_peer->state() == QAbstractSocket::UnconnectedState; });
    }

private:
    void onData()
    {
        m_received += m_peer->readAll();
        checkPassword();
    }
    void checkPassword()
    {
        if (!m_password || !m_passwordKnown || m_passwordTaken)
            return;
        const qsizetype end = m_received.indexOf('\n');
        if (end < 0)
            return;
        const QByteArray answer = m_received.first(end).trimmed();
        if (answer == *m_password) {
            m_passwordTaken = true;
            send("SUCCESS: password is correct\r\n>INFO:OpenVPN Management Interface Version 5 "
                 "-- type 'help' for more info\r\n");
        } else {
            ++m_refusals;
            send("ERROR: bad password\r\nENTER PASSWORD:");
        }
    }

    QTcpServer m_server;
    QPointer<QTcpSocket> m_peer;
    QByteArray m_received;
    std::optional<QByteArray> m_password;
    bool m_passwordKnown = true;
    bool m_passwordTaken = false;
    int m_refusals = 0;
};

} // namespace velmo::test
