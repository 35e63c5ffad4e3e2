/*
 * Carries method calls over a messenger channel. Incoming bytes are decoded into a MethodCall and
 * passed to the installed handler together with a MethodResult that wraps the messenger's reply.
 * Outgoing calls are encoded, and their reply bytes are decoded into a MethodReply for the caller.
 */
#include "embedding/method_channel.h"

#include "embedding/malformed_message_error.h"
#include "embedding/standard_method_codec.h"

namespace velmo {

MethodChannel::MethodChannel(BinaryMessenger& messenger, QString name)
    : m_messenger(messenger), m_name(std::move(name))
{
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler)
{
    if (!handler) {
        m_messenger.setMessageHandler(m_name, nullptr);
        return;
    }
    m_messenger.setMessageHandler(
        m_name, [handler = std::move(handler)](const QByteArray& message, BinaryReply reply) {
            // Made before decoding, so that a malformed call can still be answered, and so that a
            // handler that never answers still leaves the caller with not-implemented once the
            // result's last copy goes.
            MethodResult result(std::move(reply));
            MethodCall call;
            try {
                call = StandardMethodCodec::decodeMethodCall(message);
            } catch (const MalformedMessageError& error) {
                result.error(QStringLiteral("malformed_call"), QString::fromUtf8(error.what()));
                return;
            }
            handler(call, std::move(result));
        });
}

void MethodChannel::invokeMethod(const QString& method, const EncodableValue& arguments,
                                 ReplyHandler onReply)
{
    m_messenger.send(m_name, StandardMethodCodec::encodeMethodCall({method, arguments}),
                     [onReply = std::move(onReply)](const QByteArray& message) {
                         // With no callback, the reply bytes are dropped without being decoded.
                         if (!onReply)
                             return;
                         MethodReply reply;
                         try {
                             reply = StandardMethodCodec::decodeReply(message);
                         } catch (const MalformedMessageError& error) {
                             reply = MethodReply::error(QStringLiteral("malformed_reply"),
                                                        QString::fromUtf8(error.what()));
                         }
                         onReply(reply);
                     });
}

} // namespace velmo
