/*
 * Decodes one standard-codec value from a byte message. Reading moves m_offset forward through
 * take, which refuses any read past the end. Numbers are little-endian, and doubles are the bit
 * pattern of a 64-bit integer. Every size field is a 32-bit count checked against the bytes left
 * before anything is allocated. Lists and maps recurse with a depth counter capped at kMaxDepth.
 * Every fault throws MalformedMessageError naming the offset reached, and expectEnd lets a caller
 * reject bytes after the value.
 */
#include "embedding/message_reader.h"

#include "embedding/codec_kind.h"
#include "embedding/malformed_message_error.h"
#include "embedding/standard_message_codec.h"

#include <QtEndian>

#include <bit>
#include <cstring>

namespace velmo {

void MessageReader::fail(const QString& what) const
{
    throw MalformedMessageError(QStringLiteral("malformed message at byte %1 of %2: %3")
                                    .arg(m_offset)
                                    .arg(m_message.size())
                                    .arg(what)
                                    .toStdString());
}

const char* MessageReader::take(qsizetype count)
{
    // Compared against the bytes left instead of adding count to the offset, so the sum cannot
    // overflow; with offset 10 of 14, a request for 8 bytes fails with 4 left.
    if (count > m_message.size() - m_offset)
        fail(
            QStringLiteral("%1 bytes needed, %2 left").arg(count).arg(m_message.size() - m_offset));
    const char* start = m_message.constData() + m_offset;
    m_offset += count;
    return start;
}

std::uint8_t MessageReader::readByte()
{
    return std::uint8_t(*take(1));
}

template <typename T>
T MessageReader::readNumber()
{
    if constexpr (std::is_same_v<T, double>) {
        return std::bit_cast<double>(readNumber<std::uint64_t>());
    } else {
        T little;
        // memcpy avoids an unaligned read from the message buffer.
        std::memcpy(&little, take(sizeof little), sizeof little);
        return qFromLittleEndian(little);
    }
}

std::uint32_t MessageReader::readSize()
{
    return readNumber<std::uint32_t>();
}

qsizetype MessageReader::readCount(qsizetype elementBytes)
{
    // elementBytes is the least each element can take, so the count times it must fit in what is
    // left; with 10 bytes left, a list of 8-byte numbers may claim at most 1.
    const qsizetype count = readSize();
    // Checked before anything is reserved, so a forged size cannot claim memory.
    if (count > (m_message.size() - m_offset) / elementBytes)
        fail(QStringLiteral("size %1 exceeds the %2 bytes left")
                 .arg(count)
                 .arg(m_message.size() - m_offset));
    return count;
}

template <typename T>
QList<T> MessageReader::readNumberList()
{
    const qsizetype count = readCount(sizeof(T));
    QList<T> numbers;
    numbers.reserve(count);
    for (qsizetype index = 0; index < count; ++index)
        numbers.append(readNumber<T>());
    return numbers;
}

EncodableValue MessageReader::readValue()
{
    return readValue(0);
}

EncodableValue MessageReader::readValue(int depth)
{
    // The start is kept so that an unknown kind is reported at its own byte, not after it.
    const qsizetype start = m_offset;
    const std::uint8_t kind = readByte();
    switch (kind) {
    case CodecKind::Null:
        return {};
    case CodecKind::True:
        return true;
    case CodecKind::False:
        return false;
    case CodecKind::Int32:
        return readNumber<std::int32_t>();
    case CodecKind::Int64:
        return readNumber<std::int64_t>();
    case CodecKind::Double:
        return readNumber<double>();
    case CodecKind::String: {
        const qsizetype size = readCount(1);
        // Exactly size bytes are decoded as UTF-8, and no terminator is read.
        return QString::fromUtf8(take(size), size);
    }
    case CodecKind::ByteList: {
        const qsizetype size = readCount(1);
        return QByteArray(take(size), size);
    }
    case CodecKind::Int32List:
        return readNumberList<std::int32_t>();
    case CodecKind::Int64List:
        return readNumberList<std::int64_t>();
    case CodecKind::DoubleList:
        return readNumberList<double>();
    case CodecKind::List:
    case CodecKind::Map:
        break;
    default:
        m_offset = start;
        fail(QStringLiteral("unknown value kind 0x%1").arg(kind, 2, 16, QLatin1Char('0')));
    }

    // Depth is checked only for containers, so scalars at the deepest level still decode; the
    // check comes after the kind byte and before the count.
    if (depth >= StandardMessageCodec::kMaxDepth)
        fail(QStringLiteral("nested deeper than %1 levels").arg(StandardMessageCodec::kMaxDepth));
    if (kind == CodecKind::List) {
        // Every element takes at least its kind byte.
        const qsizetype count = readCount(1);
        EncodableList list;
        list.reserve(count);
        for (qsizetype index = 0; index < count; ++index)
            list.push_back(readValue(depth + 1));
        return list;
    }
    // Each map entry needs at least two kind bytes, one for the key and one for the value.
    const qsizetype count = readCount(2);
    EncodableMap map;
    for (qsizetype index = 0; index < count; ++index) {
        const qsizetype keyStart = m_offset;
        EncodableValue key = readValue(depth + 1);
        EncodableValue element = readValue(depth + 1);
        // A repeated key fails, with the offset moved back to where that key started.
        if (!map.emplace(std::move(key), std::move(element)).second) {
            m_offset = keyStart;
            fail(QStringLiteral("map key repeated"));
        }
    }
    return map;
}

void MessageReader::expectEnd() const
{
    // The fault reports how many bytes were left over.
    if (!atEnd())
        fail(QStringLiteral("%1 stray bytes after the value").arg(m_message.size() - m_offset));
}

} // namespace velmo
