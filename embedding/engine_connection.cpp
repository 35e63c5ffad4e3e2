/*
 * Implements the application side of the C boundary as one process-wide instance. The C hooks
 * carry no context, so the static hook functions reach the instance through instance(). Outgoing
 * messages wait in m_awaitingHost under increasing request ids until deliverReply takes them.
 * Incoming messages go to m_handlers with an answer that calls send_reply. Handlers may be set
 * before attach, which then announces each of their channels, and detach clears the table and
 * answers every pending request empty.
 */
#include "embedding/engine_connection.h"

#include "embedding/message_bytes.h"

#include <QCoreApplication>
#include <QWidget>

namespace velmo {

EngineConnection& EngineConnection::instance()
{
    static EngineConnection connection;
    return connection;
}

bool EngineConnection::attach(const VelmoEngineApi* api)
{
    // A single static hook table is used, so the pointer given to set_app_hooks stays valid for
    // the whole process.
    static const VelmoAppHooks hooks = {
        &EngineConnection::deliverMessage, &EngineConnection::deliverReply,
        &EngineConnection::reportEventError, &EngineConnection::detach};
    if (!api || api->version != VELMO_ENGINE_API_VERSION)
        return false;
    m_api = api;
    m_api->set_app_hooks(m_api->engine, &hooks);
    // Handlers registered while detached are announced now, so the host routes their channels
    // here.
    for (auto it = m_handlers.cbegin(); it != m_handlers.cend(); ++it)
        m_api->set_listening(m_api->engine, it.key().toUtf8().constData(), 1);
    return true;
}

void EngineConnection::answerLater(BinaryReply reply, const QByteArray& message)
{
    // Posted to the application object so the reply runs from the loop, never inside send or
    // detach.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [reply = std::move(reply), message] { reply(message); },
        Qt::QueuedConnection);
}

void EngineConnection::send(const QString& channel, const QByteArray& message, BinaryReply reply)
{
    if (!reply)
        reply = [](const QByteArray&) {};
    if (!m_api) {
        answerLater(std::move(reply), {});
        return;
    }
    const quint64 requestId = m_nextRequestId++;
    m_awaitingHost.insert(requestId, std::move(reply));
    // The channel's UTF-8 buffer lasts only for this call, and the host's sendMessage copies it
    // and the bytes before returning.
    m_api->send_message(m_api->engine, channel.toUtf8().constData(), messageData(message),
                        size_t(message.size()), requestId);
}

void EngineConnection::setMessageHandler(const QString& channel, BinaryMessageHandler handler)
{
    const bool listening = bool(handler);
    if (listening)
        m_handlers.insert(channel, std::move(handler));
    else
        m_handlers.remove(channel);
    // While detached the change is only recorded; attach announces it later.
    if (m_api)
        m_api->set_listening(m_api->engine, channel.toUtf8().constData(), listening ? 1 : 0);
}

QWidget* EngineConnection::view() const
{
    return m_api ? static_cast<QWidget*>(m_api->view) : nullptr;
}

void EngineConnection::setEventErrorHandler(std::function<void(const QString&)> handler)
{
    m_eventErrorHandler = std::move(handler);
}

void EngineConnection::trackChildProcess(qint64 pid)
{
    if (m_api)
        m_api->track_child_process(m_api->engine, pid);
}

void EngineConnection::untrackChildProcess(qint64 pid)
{
    if (m_api)
        m_api->untrack_child_process(m_api->engine, pid);
}

void EngineConnection::trackCreatedDevice(const QString& name)
{
    if (m_api)
        m_api->track_created_device(m_api->engine, name.toUtf8().constData());
}

void EngineConnection::untrackCreatedDevice(const QString& name)
{
    if (m_api)
        m_api->untrack_created_device(m_api->engine, name.toUtf8().constData());
}

void EngineConnection::deliverMessage(const char* channel, const uint8_t* data, size_t size,
                                      uint64_t replyId)
{
    EngineConnection& self = instance();
    const BinaryMessageHandler handler = self.m_handlers.value(QString::fromUtf8(channel));
    // Comparing with the current table also drops an answer meant for an earlier table once
    // another one has attached.
    const auto answer = [api = self.m_api, replyId](const QByteArray& reply) {
        // The engine may be gone by the time a late answer comes.
        if (instance().m_api == api && api)
            api->send_reply(api->engine, replyId, messageData(reply), size_t(reply.size()));
    };
    if (!handler) {
        answer({});
        return;
    }
    handler(copyMessageBytes(data, size), answer);
}

void EngineConnection::deliverReply(uint64_t requestId, const uint8_t* data, size_t size)
{
    // take removes the pending entry, so a repeated or unknown request id is ignored.
    const BinaryReply reply = instance().m_awaitingHost.take(requestId);
    if (reply)
        reply(copyMessageBytes(data, size));
}

void EngineConnection::reportEventError(const char* context)
{
    if (const auto& handler = instance().m_eventErrorHandler)
        handler(QString::fromUtf8(context));
}

void EngineConnection::detach()
{
    EngineConnection& self = instance();
    // From here on send answers empty and the track calls do nothing.
    self.m_api = nullptr;
    // Nobody will answer these any more.
    const auto awaiting = std::exchange(self.m_awaitingHost, {});
    for (const auto& reply : awaiting)
        self.answerLater(reply, {});
}

} // namespace velmo
