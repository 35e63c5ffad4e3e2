#include "core/network/one_shot_body_device.h"

#include <algorithm>
#include <cstring>

namespace velmo {

OneShotBodyDevice::OneShotBodyDevice(QByteArray body, QObject* parent)
    : QIODevice(parent), m_body(std::move(body))
{
    open(QIODevice::ReadOnly);
}

qint64 OneShotBodyDevice::bytesAvailable() const
{
    return m_body.size() - m_position + QIODevice::bytesAvailable();
}

qint64 OneShotBodyDevice::readData(char* data, qint64 maxSize)
{
    // A sequential device says "no more, ever" with -1; 0 would make Qt wait for more.
    if (m_position >= m_body.size())
        return -1;
    const qint64 count = std::min(maxSize, m_body.size() - m_position);
    std::memcpy(data, m_body.constData() + m_position, size_t(count));
    m_position += count;
    return count;
}

qint64 OneShotBodyDevice::writeData(const char*, qint64)
{
    return -1;
}

} // namespace velmo
