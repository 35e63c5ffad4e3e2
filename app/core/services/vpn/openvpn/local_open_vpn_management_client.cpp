#include "core/services/vpn/openvpn/local_open_vpn_management_client.h"

#include "core/exceptions/platform_errors.h"
#include "core/utils/async_utils.h"
#include "core/utils/debug_trace.h"
#include "core/utils/logging/app_logger.h"
#include "platform/signal_wait.h"

#include <QHostAddress>
#include <QTcpServer>

#include <memory>

namespace velmo {

namespace {

const QString kSource = QStringLiteral("LocalOpenVpnManagementClient");
const QByteArray kPasswordPrompt = QByteArrayLiteral("ENTER PASSWORD:");
// Far above any line OpenVPN writes (counters, states, log lines of a few hundred bytes).
constexpr qsizetype kMaxLineBytes = 64 * 1024;

std::optional<qint64> readCount(const QString& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

} // namespace

LocalOpenVpnManagementClient::LocalOpenVpnManagementClient(ByteCountCallback onByteCount,
                                                           const Clock& clock, Timings timings)
    : m_onByteCount(std::move(onByteCount)), m_clock(clock), m_timings(timings)
{
}

LocalOpenVpnManagementClient::~LocalOpenVpnManagementClient()
{
    disconnect();
}

quint16 LocalOpenVpnManagementClient::reservePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        throw SocketError(server.errorString());
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

QCoro::Task<bool> LocalOpenVpnManagementClient::connect(quint16 port, QString password)
{
    disconnect();
    // Shared, so a client destroyed during a wait is noticed without touching it.
    const std::shared_ptr<quint64> generationNow = m_generation;
    const quint64 generation = *generationNow;
    const qint64 deadline = m_clock.monotonicMs() + m_timings.connectLimit.count();
    std::unique_ptr<QTcpSocket> socket;
    while (m_clock.monotonicMs() < deadline) {
        // A disconnect deletes the attempt, which ends its wait at once.
        const QPointer<QTcpSocket> attempt = new QTcpSocket;
        m_attempt = attempt;
        attempt->connectToHost(QHostAddress::LocalHost, port);
        // A loopback connect may be made inside connectToHost, before the wait.
        const bool connected =
            attempt->state() == QAbstractSocket::ConnectedState ||
            co_await signalWithin(attempt.data(), &QTcpSocket::connected, m_timings.attemptLimit);
        if (generation != *generationNow)
            co_return false;
        m_attempt = nullptr;
        if (connected) {
            socket.reset(attempt.data());
            break;
        }
        delete attempt.data();
        co_await delayFor(m_timings.retryPause);
        if (generation != *generationNow)
            co_return false;
    }
    if (!socket) {
        debugTrace(QStringLiteral("Management socket connect timed out on port %1").arg(port),
                   kSource);
        co_return false;
    }
    m_password = password;
    socket->setReadBufferSize(kMaxLineBytes);
    m_socket = socket.release();
    QObject::connect(m_socket, &QTcpSocket::readyRead, m_socket, [this] {
        invokeGuarded(QStringLiteral("management data"), [this] { onSocketData(); });
    });
    QObject::connect(
        m_socket, &QTcpSocket::errorOccurred, m_socket, [connection = m_socket.data()] {
            debugTrace(QStringLiteral("Management socket error: %1").arg(connection->errorString()),
                       kSource);
        });
    debugTrace(QStringLiteral("Connected to OpenVPN management on 127.0.0.1:%1").arg(port),
               kSource);
    // Data may have come with the connection itself.
    onSocketData();
    co_return true;
}

void LocalOpenVpnManagementClient::disconnect()
{
    ++*m_generation;
    m_greeted = false;
    m_passwordAnswered = false;
    m_byteCountEnabled = false;
    m_stateNotificationsAsked = false;
    m_lastByteCountMs.reset();
    m_buffer.clear();
    m_password.clear();
    delete m_attempt.data();
    if (!m_socket)
        return;
    QTcpSocket* socket = m_socket;
    m_socket = nullptr;
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
    // It may be delivering the very signal that led here.
    socket->deleteLater();
}

void LocalOpenVpnManagementClient::enableByteCount(bool force)
{
    // The greeting asks for the counters itself.
    if (!m_greeted)
        return;
    const qint64 now = m_clock.monotonicMs();
    if (!force && m_byteCountEnabled && m_lastByteCountMs &&
        now - *m_lastByteCountMs < m_timings.byteCountThrottle.count())
        return;
    m_byteCountEnabled = true;
    m_lastByteCountMs = now;
    send(QStringLiteral("bytecount 2"));
}

void LocalOpenVpnManagementClient::onSocketData()
{
    const QPointer<QTcpSocket> socket = m_socket;
    if (!socket)
        return;
    // Read no further than one line can reach, so a peer that never ends a line holds at most
    // that much of our memory.
    while (socket->bytesAvailable() > 0) {
        m_buffer += socket->read(kMaxLineBytes + 1 - m_buffer.size());
        qsizetype start = 0;
        for (;;) {
            // The prompt ends without a line feed: OpenVPN waits for the answer.
            if (QByteArrayView(m_buffer).sliced(start).startsWith(kPasswordPrompt)) {
                start += kPasswordPrompt.size();
                answerPasswordPrompt();
                continue;
            }
            const qsizetype end = m_buffer.indexOf('\n', start);
            if (end < 0)
                break;
            QByteArrayView raw = QByteArrayView(m_buffer).sliced(start, end - start);
            start = end + 1;
            if (raw.endsWith('\r'))
                raw.chop(1);
            // A malformed byte becomes a replacement character; it never ends the stream.
            handleLine(QString::fromUtf8(raw));
            // A callback may have closed this connection.
            if (m_socket != socket)
                return;
        }
        m_buffer.remove(0, start);
        if (m_buffer.size() > kMaxLineBytes) {
            AppLogger::warning(
                QStringLiteral("OpenVPN management line longer than %1 bytes; connection dropped")
                    .arg(kMaxLineBytes),
                QStringLiteral("vpn"));
            disconnect();
            return;
        }
    }
}

void LocalOpenVpnManagementClient::handleLine(const QString& rawLine)
{
    const QString line = rawLine.trimmed();
    if (line.isEmpty())
        return;
    if (line.startsWith(QLatin1String(">BYTECOUNT:"))) {
        const QString counts = line.mid(11);
        const qsizetype comma = counts.indexOf(QLatin1Char(','));
        if (comma <= 0)
            return;
        const auto bytesIn = readCount(counts.left(comma));
        const auto bytesOut = readCount(counts.mid(comma + 1));
        if (!bytesIn || !bytesOut)
            return;
        AppLogger::info(QStringLiteral("OpenVPN management bytecount in=%1 out=%2")
                            .arg(*bytesIn)
                            .arg(*bytesOut),
                        QStringLiteral("vpn"));
        m_onByteCount(*bytesIn, *bytesOut);
    } else if (line.startsWith(QLatin1String(">HOLD:")) && m_greeted) {
        send(QStringLiteral("hold release"));
        enableByteCount(true);
    } else if (line.startsWith(QLatin1String(">STATE:")) &&
               line.contains(QLatin1String(",CONNECTED,"))) {
        enableByteCount(true);
        // A start completed with errors says CONNECTED,ERROR: not a tunnel to report up.
        if (m_onConnected && line.contains(QLatin1String(",CONNECTED,SUCCESS,")))
            m_onConnected();
    } else if (line.startsWith(QLatin1String(">INFO:")) ||
               line.startsWith(QLatin1String("SUCCESS: password is correct"))) {
        m_greeted = true;
        if (!m_byteCountEnabled)
            enableByteCount(false);
        if (!m_stateNotificationsAsked) {
            m_stateNotificationsAsked = true;
            send(QStringLiteral("state on"));
        }
    }
}

void LocalOpenVpnManagementClient::answerPasswordPrompt()
{
    if (m_password.isEmpty()) {
        debugTrace(QStringLiteral("Management password prompt ignored (auth file expected)"),
                   kSource);
        return;
    }
    // A second prompt means the password was refused; answering again would only repeat it.
    if (m_passwordAnswered) {
        debugTrace(QStringLiteral("Management password refused"), kSource);
        return;
    }
    m_passwordAnswered = true;
    send(m_password);
}

void LocalOpenVpnManagementClient::send(const QString& command)
{
    if (!m_socket)
        return;
    if (m_socket->write(command.toUtf8() + "\r\n") < 0)
        debugTrace(
            QStringLiteral("Failed to send management command: %1").arg(m_socket->errorString()),
            kSource);
}

} // namespace velmo
