/*
 * Serializes an EncodableValue into the byte layout described in standard_message_codec.h,
 * appending to one buffer that bytes() exposes. writeValue switches on the held alternative and
 * writes its kind byte. It then writes the payload through writeSize and writeNumber, and recurses
 * into list elements and map entries. Nothing resets the buffer, so successive writeValue calls
 * lay values end to end, which the method codec relies on for a name followed by arguments.
 */
#include "embedding/message_writer.h"

#include "embedding/codec_kind.h"

#include <QtEndian>

#include <bit>
#include <limits>
#include <stdexcept>

namespace velmo {

namespace {

// Always false but dependent on the type, so the static_assert below fires only when an
// alternative with no branch of its own is instantiated.
template <typename>
constexpr bool kUnhandledAlternative = false;

} // namespace

void MessageWriter::writeByte(std::uint8_t byte)
{
    m_bytes.append(char(byte));
}

template <typename T>
void MessageWriter::writeNumber(T number)
{
    // A double goes out as its raw 64-bit pattern through the integer path: 1.0 is
    // 0x3FF0000000000000, written 00 00 00 00 00 00 F0 3F.
    if constexpr (std::is_same_v<T, double>) {
        writeNumber(std::bit_cast<std::uint64_t>(number));
    } else {
        // Converting to little-endian before copying the raw bytes makes the output the same on
        // any host: int32 -2 is written FE FF FF FF.
        const T little = qToLittleEndian(number);
        m_bytes.append(reinterpret_cast<const char*>(&little), sizeof little);
    }
}

void MessageWriter::writeSize(qsizetype size)
{
    // Sizes travel as unsigned 32-bit. A negative size, or one above 4294967295, throws
    // std::length_error rather than being cut down to 32 bits.
    if (size < 0 || quint64(size) > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("value too large for the message codec");
    writeNumber(std::uint32_t(size));
}

void MessageWriter::writeValue(const EncodableValue& value)
{
    std::visit(
        [this](const auto& held) {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                writeByte(CodecKind::Null);
            } else if constexpr (std::is_same_v<T, bool>) {
                writeByte(held ? CodecKind::True : CodecKind::False);
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
                writeByte(CodecKind::Int32);
                writeNumber(held);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                writeByte(CodecKind::Int64);
                writeNumber(held);
            } else if constexpr (std::is_same_v<T, double>) {
                writeByte(CodecKind::Double);
                writeNumber(held);
            } else if constexpr (std::is_same_v<T, QString>) {
                // The size counts UTF-8 bytes, not QString's UTF-16 units: "é" is one unit but is
                // written with size 2.
                const QByteArray utf8 = held.toUtf8();
                writeByte(CodecKind::String);
                writeSize(utf8.size());
                m_bytes.append(utf8);
            } else if constexpr (std::is_same_v<T, QByteArray>) {
                writeByte(CodecKind::ByteList);
                writeSize(held.size());
                m_bytes.append(held);
            } else if constexpr (std::is_same_v<T, QList<std::int32_t>>) {
                writeByte(CodecKind::Int32List);
                writeSize(held.size());
                for (const auto number : held)
                    writeNumber(number);
            } else if constexpr (std::is_same_v<T, QList<std::int64_t>>) {
                writeByte(CodecKind::Int64List);
                writeSize(held.size());
                for (const auto number : held)
                    writeNumber(number);
            } else if constexpr (std::is_same_v<T, QList<double>>) {
                writeByte(CodecKind::DoubleList);
                writeSize(held.size());
                for (const auto number : held)
                    writeNumber(number);
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                writeByte(CodecKind::List);
                writeSize(qsizetype(held.size()));
                for (const auto& element : held)
                    writeValue(element);
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                writeByte(CodecKind::Map);
                writeSize(qsizetype(held.size()));
                // Each key and each value is a full tagged value, so keys of any kind nest.
                // Entries go out in the map's own iteration order.
                for (const auto& [key, element] : held) {
                    writeValue(key);
                    writeValue(element);
                }
            } else {
                static_assert(kUnhandledAlternative<T>);
            }
        },
        static_cast<const EncodableValue::Variant&>(value));
}

} // namespace velmo
