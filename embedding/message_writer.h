#pragma once

#include "embedding/encodable_value.h"

#include <QByteArray>

namespace velmo {

// Appends values in the standard message codec's format (see StandardMessageCodec).
class MessageWriter {
public:
    void writeValue(const EncodableValue& value);
    void writeByte(std::uint8_t byte);

    const QByteArray& bytes() const { return m_bytes; }

private:
    void writeSize(qsizetype size);
    template <typename T>
    void writeNumber(T number);

    QByteArray m_bytes;
};

} // namespace velmo
