/*
 * Keeps one running instance per socket path. claim takes a lock file beside the socket and tries
 * to connect to an instance already listening. If one answers, the launch's arguments are sent as
 * a compact JSON array and the result is handedOver. Otherwise the stale socket is removed and
 * this instance listens. Each incoming connection collects its data until it disconnects within
 * handOverLimit, capped at kMaxHandOverBytes; finish then parses the data and passes the texts to
 * the onHandOver hook.
 */
#include "platform/single_instance_guard.h"

#include "platform/signal_wait.h"

#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

namespace velmo {

namespace {

// A JSON list of texts, or nothing.
std::optional<QStringList> parseArguments(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QStringList arguments;
    for (const QJsonValue& value : document.array()) {
        // One element that is not a text rejects the whole message: ["a", 2] gives nothing, while
        // ["a", "b"] gives two texts.
        if (!value.isString())
            return std::nullopt;
        arguments << value.toString();
    }
    return arguments;
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard(QString name, Hooks hooks, QString folder, Timings timings)
    : m_hooks(std::move(hooks)), m_timings(timings)
{
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    m_socketPath = QDir(folder).filePath(name);
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

bool SingleInstanceGuard::isListening() const
{
    return m_server && m_server->isListening();
}

QCoro::Task<SingleInstanceGuard::Claim> SingleInstanceGuard::claim(QStringList arguments)
{
    // The lock lives until claim returns, so it covers the hand-over attempt and listen: a second
    // launch waits here until the first is listening or has handed over.
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    QElapsedTimer waited;
    waited.start();
    // The lock is polled, not waited on, so the event loop keeps running meanwhile.
    while (!lock.tryLock(0)) {
        // An error other than another holder, or waiting past lockPatience, gives up the guard:
        // this launch runs as primary without listening.
        if (lock.error() != QLockFile::LockFailedError ||
            waited.elapsed() >= m_timings.lockPatience.count()) {
            log(QStringLiteral("Single instance: lock unavailable; running unguarded"));
            co_return Claim::primary;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }
    const bool handedOver = co_await handOver(arguments);
    if (handedOver)
        co_return Claim::handedOver;
    listen();
    co_return Claim::primary;
}

QCoro::Task<bool> SingleInstanceGuard::handOver(const QStringList& arguments)
{
    QLocalSocket socket;
    // A local connect is decided at once, unless the listener's queue is full; answering
    // without a wait keeps a later launch ahead of its own first frame.
    socket.connectToServer(m_socketPath);
    QElapsedTimer waited;
    waited.start();
    // Each wait may use the full connectLimit, and the loop stops once the total elapsed time
    // reaches connectLimit.
    while (socket.state() == QLocalSocket::ConnectingState &&
           waited.elapsed() < m_timings.connectLimit.count()) {
        co_await signalWithin(&socket, &QLocalSocket::stateChanged, m_timings.connectLimit);
    }
    if (socket.state() != QLocalSocket::ConnectedState)
        co_return false;
    // The listener parses only after the sender disconnects, so the message needs no delimiter.
    const QByteArray message =
        QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    socket.write(message);
    socket.flush();
    // Waits for the buffer to drain one bytesWritten at a time; a wait that times out after
    // handOverLimit ends it with data unsent.
    while (socket.bytesToWrite() > 0) {
        const bool written =
            co_await signalWithin(&socket, &QLocalSocket::bytesWritten, m_timings.handOverLimit);
        if (!written)
            break;
    }
    socket.disconnectFromServer();
    // Somebody answered, so the program runs, even when the hand-over itself failed.
    co_return true;
}

void SingleInstanceGuard::listen()
{
    // Nobody answered: whatever is at the path is left from an instance that is gone.
    QLocalServer::removeServer(m_socketPath);
    m_server = std::make_unique<QLocalServer>();
    // UserAccessOption limits connections to the same user.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        log(QStringLiteral("Single instance: cannot listen at %1: %2; running unguarded")
                .arg(m_socketPath, m_server->errorString()));
        // Dropping the server makes isListening false, so the unguarded state can be seen from
        // outside.
        m_server.reset();
        return;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        // Drains all pending connections, since one newConnection may stand for several.
        while (QLocalSocket* socket = m_server->nextPendingConnection())
            accept(socket);
    });
}

void SingleInstanceGuard::accept(QLocalSocket* socket)
{
    // The buffer is shared by the lambdas of this one connection; the timer, a child of the
    // socket, is deleted with it.
    auto data = std::make_shared<QByteArray>();
    auto* limit = new QTimer(socket);
    limit->setSingleShot(true);
    // The whole hand-over must complete within handOverLimit of being accepted; past that the
    // sender is cut off.
    connect(limit, &QTimer::timeout, socket, [this, socket] {
        log(QStringLiteral("Single instance: hand-over dropped: not complete in time"));
        socket->abort();
        socket->deleteLater();
    });
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket, data, limit] {
        *data += socket->readAll();
        // The timer is stopped before abort, so the disconnected handler, which ignores sockets
        // whose timer is inactive, does not parse a dropped message.
        if (data->size() > kMaxHandOverBytes) {
            limit->stop();
            log(QStringLiteral("Single instance: hand-over dropped: too long"));
            socket->abort();
            socket->deleteLater();
        }
    });
    connect(socket, &QLocalSocket::disconnected, socket, [this, socket, data, limit] {
        // Inactive after a time-out or an oversized message; that socket was already aborted and
        // scheduled for deletion.
        if (!limit->isActive())
            return;
        limit->stop();
        *data += socket->readAll();
        finish(socket, *data);
    });
    limit->start(m_timings.handOverLimit);
}

void SingleInstanceGuard::finish(QLocalSocket* socket, const QByteArray& data)
{
    socket->deleteLater();
    // The size is checked again because the last read can push the data past kMaxHandOverBytes
    // without a readyRead.
    const auto arguments =
        data.size() <= kMaxHandOverBytes ? parseArguments(data) : std::optional<QStringList>{};
    if (!arguments) {
        log(QStringLiteral("Single instance: hand-over dropped: not a list of texts"));
        return;
    }
    // Without an onHandOver hook, a valid hand-over is dropped quietly.
    if (m_hooks.onHandOver)
        m_hooks.onHandOver(*arguments);
}

void SingleInstanceGuard::log(const QString& line) const
{
    if (m_hooks.log)
        m_hooks.log(line);
}

} // namespace velmo
