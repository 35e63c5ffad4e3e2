#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace velmo {

// Receives the encoded reply to one message. An empty reply means that nobody answered
// (no handler on that channel, or the handler gave the not-implemented answer).
using BinaryReply = std::function<void(const QByteArray& reply)>;
// Handles one encoded message; calls the reply exactly once, now or later, on this thread.
using BinaryMessageHandler = std::function<void(const QByteArray& message, BinaryReply reply)>;

// Carries encoded messages on named channels between the host program and the application.
// Everything runs on the thread of the event loop; handlers and replies always run from the
// loop, never inside the call that sent them.
class BinaryMessenger {
public:
    virtual ~BinaryMessenger() = default;

    virtual void send(const QString& channel, const QByteArray& message, BinaryReply reply) = 0;
    // An empty handler stops listening on the channel.
    virtual void setMessageHandler(const QString& channel, BinaryMessageHandler handler) = 0;
};

} // namespace velmo
