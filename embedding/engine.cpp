/*
 * Implements the host side of the C boundary. The constructor fills the VelmoEngineApi table with
 * static trampolines that recover the Engine from the opaque engine pointer. Traffic in both
 * directions is queued onto the event loop. Messages from the application are copied and
 * dispatched to m_handlers by receive, and their replies go back through replyToApplication. Host
 * sends wait in m_awaitingApplication under a fresh reply id until sendReply takes them. Listening
 * is recorded per channel in m_applicationListens, and track and untrack calls are forwarded to
 * the optional tracker.
 */
#include "embedding/engine.h"

#include "embedding/owned_resource_tracker.h"

#include "embedding/message_bytes.h"

#include <QWidget>

namespace velmo {

namespace {

// A null C text becomes a null QString instead of being read.
QString textOf(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

} // namespace

Engine::Engine(QWidget* view, OwnedResourceTracker* tracker) : m_view(view), m_tracker(tracker)
{
    m_api.version = VELMO_ENGINE_API_VERSION;
    // The engine pointer given to the application is this object itself, and from casts it back,
    // so the table is usable only while this Engine lives.
    m_api.engine = reinterpret_cast<VelmoEngine*>(this);
    m_api.view = view;
    m_api.set_app_hooks = &Engine::setAppHooks;
    m_api.send_message = &Engine::sendMessage;
    m_api.set_listening = &Engine::setListening;
    m_api.send_reply = &Engine::sendReply;
    m_api.track_child_process = &Engine::trackChildProcess;
    m_api.untrack_child_process = &Engine::untrackChildProcess;
    m_api.track_created_device = &Engine::trackCreatedDevice;
    m_api.untrack_created_device = &Engine::untrackCreatedDevice;
}

Engine::~Engine()
{
    // Lets the application drop the table before this Engine, which the table's engine pointer
    // names, is destroyed.
    if (m_appHooks && m_appHooks->detach)
        m_appHooks->detach();
}

Engine* Engine::from(VelmoEngine* engine)
{
    return reinterpret_cast<Engine*>(engine);
}

void Engine::setAppHooks(VelmoEngine* engine, const VelmoAppHooks* hooks)
{
    from(engine)->m_appHooks = hooks;
}

void Engine::sendMessage(VelmoEngine* engine, const char* channel, const uint8_t* data, size_t size,
                         uint64_t requestId)
{
    Engine* self = from(engine);
    // Handled from the loop, never inside the application's call.
    QMetaObject::invokeMethod(
        self,
        [self, channel = textOf(channel), message = copyMessageBytes(data, size), requestId] {
            // Channel and bytes were copied when sendMessage was called, so the application may
            // free its buffers as soon as that call returns.
            self->receive(channel, message, requestId);
        },
        Qt::QueuedConnection);
}

void Engine::receive(const QString& channel, const QByteArray& message, quint64 requestId)
{
    const BinaryMessageHandler handler = m_handlers.value(channel);
    // With no host handler the application still gets its one reply, empty, as the C table
    // promises.
    if (!handler) {
        replyToApplication(requestId, {});
        return;
    }
    // The QPointer covers a handler that answers after this Engine is destroyed; such a late reply
    // is dropped.
    handler(message, [engine = QPointer<Engine>(this), requestId](const QByteArray& reply) {
        if (engine)
            engine->replyToApplication(requestId, reply);
    });
}

void Engine::replyToApplication(quint64 requestId, const QByteArray& reply)
{
    // Queued so deliver_reply never runs inside the host handler that answered; the hooks are
    // checked at delivery time because they may have been replaced or detached in between.
    QMetaObject::invokeMethod(
        this,
        [this, requestId, reply] {
            if (m_appHooks && m_appHooks->deliver_reply)
                m_appHooks->deliver_reply(requestId, messageData(reply), size_t(reply.size()));
        },
        Qt::QueuedConnection);
}

void Engine::setListening(VelmoEngine* engine, const char* channel, int listening)
{
    Engine* self = from(engine);
    if (listening)
        self->m_applicationListens.insert(textOf(channel));
    else
        self->m_applicationListens.remove(textOf(channel));
}

void Engine::sendReply(VelmoEngine* engine, uint64_t replyId, const uint8_t* data, size_t size)
{
    Engine* self = from(engine);
    // take removes the entry, so a second reply with the same id, or an id never issued, is
    // ignored.
    const BinaryReply reply = self->m_awaitingApplication.take(replyId);
    if (!reply)
        return;
    // The bytes are copied now, and the host's callback runs later from the loop.
    QMetaObject::invokeMethod(
        self, [reply, message = copyMessageBytes(data, size)] { reply(message); },
        Qt::QueuedConnection);
}

void Engine::send(const QString& channel, const QByteArray& message, BinaryReply reply)
{
    // A missing callback is replaced so that every path below can call it without a check.
    if (!reply)
        reply = [](const QByteArray&) {};
    // Answered empty, still from the loop, when the application is not listening on the channel or
    // has installed no delivery hook.
    if (!m_applicationListens.contains(channel) || !m_appHooks || !m_appHooks->deliver_message) {
        QMetaObject::invokeMethod(
            this, [reply] { reply({}); }, Qt::QueuedConnection);
        return;
    }
    // Ids start at 1 and only grow, so each pending reply has its own key.
    const quint64 replyId = m_nextReplyId++;
    m_awaitingApplication.insert(replyId, std::move(reply));
    QMetaObject::invokeMethod(
        this,
        [this, channel = channel.toUtf8(), message, replyId] {
            // The channel was turned into UTF-8 before queuing, so its buffer lives in the lambda
            // until delivery.
            if (m_appHooks && m_appHooks->deliver_message)
                m_appHooks->deliver_message(channel.constData(), messageData(message),
                                            size_t(message.size()), replyId);
        },
        Qt::QueuedConnection);
}

void Engine::setMessageHandler(const QString& channel, BinaryMessageHandler handler)
{
    if (handler)
        m_handlers.insert(channel, std::move(handler));
    else
        m_handlers.remove(channel);
}

PluginRegistrar Engine::registrarForPlugin(const QString& registrationName)
{
    // Names are appended even when repeated.
    m_registeredPlugins.append(registrationName);
    return {registrationName, *this, m_view};
}

void Engine::addNextFrameCallback(std::function<void()> callback)
{
    m_nextFrameCallbacks.push_back(std::move(callback));
}

void Engine::notifyFrameDrawn()
{
    // The list is swapped out first, so a callback that adds another callback puts it off to the
    // following frame, and each callback runs once.
    auto callbacks = std::exchange(m_nextFrameCallbacks, {});
    for (auto& callback : callbacks)
        callback();
}

bool Engine::reportEventError(const QString& context) const
{
    if (!m_appHooks || !m_appHooks->report_event_error)
        return false;
    // The UTF-8 buffer is a temporary that ends with this statement, so the application must copy
    // the context text if it keeps it.
    m_appHooks->report_event_error(context.toUtf8().constData());
    return true;
}

void Engine::trackChildProcess(VelmoEngine* engine, int64_t pid)
{
    // Without a tracker the report is dropped.
    if (auto* tracker = from(engine)->m_tracker)
        tracker->trackChildProcess(pid);
}

void Engine::untrackChildProcess(VelmoEngine* engine, int64_t pid)
{
    if (auto* tracker = from(engine)->m_tracker)
        tracker->untrackChildProcess(pid);
}

void Engine::trackCreatedDevice(VelmoEngine* engine, const char* name)
{
    if (auto* tracker = from(engine)->m_tracker)
        tracker->trackCreatedDevice(textOf(name));
}

void Engine::untrackCreatedDevice(VelmoEngine* engine, const char* name)
{
    if (auto* tracker = from(engine)->m_tracker)
        tracker->untrackCreatedDevice(textOf(name));
}

} // namespace velmo
