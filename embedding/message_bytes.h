#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace velmo {

// Bytes as the C table passes them, copied on arrival so nothing is shared across it.
inline QByteArray copyMessageBytes(const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return {};
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

inline const uint8_t* messageData(const QByteArray& bytes)
{
    return reinterpret_cast<const uint8_t*>(bytes.constData());
}

} // namespace velmo
