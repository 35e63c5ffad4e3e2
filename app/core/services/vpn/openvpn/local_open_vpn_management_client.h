#pragma once

#include "core/utils/clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

struct LocalOpenVpnManagementTimings {
    // How long the interface may stay unreachable after OpenVPN started.
    std::chrono::milliseconds connectLimit = std::chrono::seconds(15);
    std::chrono::milliseconds retryPause{200};
    // One connection attempt on the loopback address.
    std::chrono::milliseconds attemptLimit = std::chrono::seconds(2);
    // Unforced requests for the counters within this time of the last one send nothing.
    std::chrono::milliseconds byteCountThrottle = std::chrono::seconds(3);
};

// The client of OpenVPN's management interface on the loopback address: it answers the
// password prompt, releases a hold, asks for the traffic counters every 2 seconds and hands
// each pushed pair to its callback, and asks for the state notifications so that the tunnel's
// "connected" is heard the moment OpenVPN reaches it. It does not otherwise drive the tunnel.
// OpenVPN takes whatever comes before its greeting as the password, so no command goes before
// it; a request for the counters made earlier is sent with the greeting.
class LocalOpenVpnManagementClient {
public:
    using Timings = LocalOpenVpnManagementTimings;
    using ByteCountCallback = std::function<void(qint64 bytesIn, qint64 bytesOut)>;

    explicit LocalOpenVpnManagementClient(ByteCountCallback onByteCount,
                                          const Clock& clock = Clock::system(),
                                          Timings timings = {});
    ~LocalOpenVpnManagementClient();
    LocalOpenVpnManagementClient(const LocalOpenVpnManagementClient&) = delete;
    LocalOpenVpnManagementClient& operator=(const LocalOpenVpnManagementClient&) = delete;

    // A free loopback port for OpenVPN's command line. Fails with SocketError.
    static quint16 reservePort();

    // True once connected; false when the interface stays unreachable for the connect limit
    // or a disconnect comes first. `password` answers the interface's prompt.
    QCoro::Task<bool> connect(quint16 port, QString password);
    void enableByteCount(bool force = false);
    void disconnect();
    // Heard on every state notification that says the tunnel came up without errors.
    void onTunnelConnected(std::function<void()> listener) { m_onConnected = std::move(listener); }
    bool isConnected() const { return m_socket != nullptr; }

private:
    void onSocketData();
    void handleLine(const QString& line);
    void answerPasswordPrompt();
    void send(const QString& command);

    ByteCountCallback m_onByteCount;
    std::function<void()> m_onConnected;
    const Clock& m_clock;
    Timings m_timings;
    QPointer<QTcpSocket> m_socket;
    // The connection attempt a connect waits on; owned by that connect.
    QPointer<QTcpSocket> m_attempt;
    QByteArray m_buffer;
    QString m_password;
    // OpenVPN greeted: the password, if it asked for one, was taken.
    bool m_greeted = false;
    bool m_passwordAnswered = false;
    bool m_byteCountEnabled = false;
    bool m_stateNotificationsAsked = false;
    std::optional<qint64> m_lastByteCountMs;
    // Moves on with every connect and disconnect, so an attempt that was overtaken gives up.
    std::shared_ptr<quint64> m_generation = std::make_shared<quint64>(0);
};

} // namespace velmo
