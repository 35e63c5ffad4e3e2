#pragma once

#include <QString>

#include <optional>

namespace velmo {

// Bytes a network device has received and sent since it was made.
struct DeviceByteCounters {
    qint64 received = 0;
    qint64 sent = 0;
    friend bool operator==(const DeviceByteCounters&, const DeviceByteCounters&) = default;
};

// The kernel's statistics of one device, from `<root>/<device>/statistics`.
class NetworkDeviceCounters {
public:
    static QString defaultRoot() { return QStringLiteral("/sys/class/net"); }
    // Nothing when the device does not exist or a counter cannot be read.
    static std::optional<DeviceByteCounters> read(const QString& device,
                                                  const QString& root = defaultRoot());
};

} // namespace velmo
