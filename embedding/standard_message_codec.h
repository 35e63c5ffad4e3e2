#pragma once

#include "embedding/encodable_value.h"

#include <QByteArray>

namespace velmo {

// The binary form of an EncodableValue, the same on both sides of the host boundary.
//
// A value is one kind byte followed by its payload; all numbers are little-endian.
//   0x00 null          no payload
//   0x01 true          no payload
//   0x02 false         no payload
//   0x03 int32         4 bytes, two's complement
//   0x04 int64         8 bytes, two's complement
//   0x05 double        8 bytes, IEEE 754 binary64
//   0x06 string        size, then that many bytes of UTF-8
//   0x07 byte list     size, then the bytes
//   0x08 int32 list    size, then 4 bytes per element
//   0x09 int64 list    size, then 8 bytes per element
//   0x0A double list   size, then 8 bytes per element
//   0x0B list          size, then each element as a value
//   0x0C map           size, then key and value of each entry as values, keys in ascending order
// A size is an unsigned 32-bit count of bytes (string, byte list) or elements (the others).
// A message holds exactly one value. Containers nest at most kMaxDepth levels; a map names
// each key once.
class StandardMessageCodec {
public:
    static constexpr int kMaxDepth = 64;

    static QByteArray encode(const EncodableValue& value);
    // Throws MalformedMessageError on any fault, trailing bytes included.
    static EncodableValue decode(const QByteArray& message);
};

} // namespace velmo
