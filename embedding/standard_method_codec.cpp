/*
 * Builds and parses method-call and reply envelopes on top of the value format. The name, code and
 * message are ordinary tagged string values written by the shared writer and reader.
 */
#include "embedding/standard_method_codec.h"

#include "embedding/malformed_message_error.h"
#include "embedding/message_reader.h"
#include "embedding/message_writer.h"

namespace velmo {

namespace {

constexpr std::uint8_t kSuccessEnvelope = 0x00;
constexpr std::uint8_t kErrorEnvelope = 0x01;

// Reads one whole value and accepts only a string. Any other kind, null included, throws
// MalformedMessageError naming the field.
QString readString(MessageReader& reader, const char* what)
{
    const EncodableValue value = reader.readValue();
    if (const auto* text = value.get<QString>())
        return *text;
    throw MalformedMessageError(std::string("malformed message: ") + what + " is not a string");
}

} // namespace

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall& call)
{
    MessageWriter writer;
    writer.writeValue(call.method);
    writer.writeValue(call.arguments);
    return writer.bytes();
}

MethodCall StandardMethodCodec::decodeMethodCall(const QByteArray& message)
{
    MessageReader reader(message);
    MethodCall call;
    call.method = readString(reader, "the method name");
    call.arguments = reader.readValue();
    reader.expectEnd();
    return call;
}

QByteArray StandardMethodCodec::encodeReply(const MethodReply& reply)
{
    MessageWriter writer;
    switch (reply.kind) {
    case MethodReply::Kind::Success:
        writer.writeByte(kSuccessEnvelope);
        writer.writeValue(reply.value);
        break;
    case MethodReply::Kind::Error:
        // Error code "E" with an empty message and no details encodes as 01, 06 01 00 00 00 45, 06
        // 00 00 00 00, 00, which is thirteen bytes.
        writer.writeByte(kErrorEnvelope);
        writer.writeValue(reply.errorCode);
        writer.writeValue(reply.errorMessage);
        writer.writeValue(reply.details);
        break;
    // Nothing is written here, so the result is the empty message that decodeReply maps back to
    // not-implemented.
    case MethodReply::Kind::NotImplemented:
        break;
    }
    return writer.bytes();
}

MethodReply StandardMethodCodec::decodeReply(const QByteArray& message)
{
    // This is checked before the envelope byte is read, because readByte would throw on an empty
    // message.
    if (message.isEmpty())
        return MethodReply::notImplemented();
    MessageReader reader(message);
    MethodReply reply;
    switch (reader.readByte()) {
    case kSuccessEnvelope:
        reply = MethodReply::success(reader.readValue());
        break;
    case kErrorEnvelope: {
        QString code = readString(reader, "the error code");
        QString text = readString(reader, "the error message");
        reply = MethodReply::error(std::move(code), std::move(text), reader.readValue());
        break;
    }
    default:
        throw MalformedMessageError("malformed message: unknown reply envelope");
    }
    // Any bytes after the last value make the whole reply malformed.
    reader.expectEnd();
    return reply;
}

} // namespace velmo
