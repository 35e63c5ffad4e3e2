#pragma once

#include "embedding/encodable_value.h"

#include <QByteArray>

namespace velmo {

// Reads values in the standard message codec's format (see StandardMessageCodec) one after
// another. Every read checks the bytes left first; a fault throws MalformedMessageError.
class MessageReader {
public:
    explicit MessageReader(const QByteArray& message) : m_message(message) {}

    EncodableValue readValue();
    std::uint8_t readByte();
    bool atEnd() const { return m_offset == m_message.size(); }
    // Throws unless every byte has been read.
    void expectEnd() const;

private:
    EncodableValue readValue(int depth);
    std::uint32_t readSize();
    // A count of elements of elementBytes each that the rest of the message can hold.
    qsizetype readCount(qsizetype elementBytes);
    template <typename T>
    T readNumber();
    template <typename T>
    QList<T> readNumberList();
    const char* take(qsizetype count);
    [[noreturn]] void fail(const QString& what) const;

    QByteArray m_message;
    qsizetype m_offset = 0;
};

} // namespace velmo
