/*
 * Wraps MessageWriter and MessageReader for exactly one value. decode also requires that the
 * reader has consumed every byte.
 */
#include "embedding/standard_message_codec.h"

#include "embedding/message_reader.h"
#include "embedding/message_writer.h"

namespace velmo {

QByteArray StandardMessageCodec::encode(const EncodableValue& value)
{
    MessageWriter writer;
    writer.writeValue(value);
    return writer.bytes();
}

EncodableValue StandardMessageCodec::decode(const QByteArray& message)
{
    MessageReader reader(message);
    EncodableValue value = reader.readValue();
    reader.expectEnd();
    return value;
}

} // namespace velmo
