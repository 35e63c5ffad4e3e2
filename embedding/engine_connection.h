#pragma once

#include "embedding/binary_messenger.h"
#include "embedding/embedder_api.h"

#include <QHash>

#include <functional>

class QWidget;

namespace velmo {

// The application's side of the engine: a messenger over the C table that the host handed
// to the application's entry, the view to draw in, and the records of what the application
// made that the host's exit clean-up must undo. One per application library.
// It holds no Qt object, so that being a process-wide static cannot make one outlive the Qt
// application object.
class EngineConnection final : public BinaryMessenger {
public:
    static EngineConnection& instance();

    // False when the table is missing or of another version; the connection stays detached.
    bool attach(const VelmoEngineApi* api);
    bool isAttached() const { return m_api != nullptr; }

    // Without an engine every message is answered empty.
    void send(const QString& channel, const QByteArray& message, BinaryReply reply) override;
    void setMessageHandler(const QString& channel, BinaryMessageHandler handler) override;

    // The host's view, or null while detached.
    QWidget* view() const;

    // Runs inside the host's handling of an exception that escaped event delivery.
    void setEventErrorHandler(std::function<void(const QString& context)> handler);

    void trackChildProcess(qint64 pid);
    void untrackChildProcess(qint64 pid);
    void trackCreatedDevice(const QString& name);
    void untrackCreatedDevice(const QString& name);

private:
    EngineConnection() = default;

    static void deliverMessage(const char* channel, const uint8_t* data, size_t size,
                               uint64_t replyId);
    static void deliverReply(uint64_t requestId, const uint8_t* data, size_t size);
    static void reportEventError(const char* context);
    static void detach();

    void answerLater(BinaryReply reply, const QByteArray& message);

    const VelmoEngineApi* m_api = nullptr;
    QHash<QString, BinaryMessageHandler> m_handlers;
    QHash<quint64, BinaryReply> m_awaitingHost;
    quint64 m_nextRequestId = 1;
    std::function<void(const QString&)> m_eventErrorHandler;
};

} // namespace velmo
