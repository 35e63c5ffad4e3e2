#include "platform/network_device_counters.h"

#include <QFile>

namespace velmo {

namespace {

std::optional<qint64> readCounter(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A 64-bit count in decimal is at most 20 digits.
    bool ok = false;
    const qint64 value = file.read(32).trimmed().toLongLong(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<DeviceByteCounters> NetworkDeviceCounters::read(const QString& device,
                                                              const QString& root)
{
    // A device name never holds a separator; anything else could leave the folder.
    if (device.isEmpty() || device.contains(QLatin1Char('/')) || device == QLatin1String(".") ||
        device == QLatin1String(".."))
        return std::nullopt;
    const QString folder = root + QLatin1Char('/') + device + QStringLiteral("/statistics/");
    const auto received = readCounter(folder + QStringLiteral("rx_bytes"));
    const auto sent = readCounter(folder + QStringLiteral("tx_bytes"));
    if (!received || !sent)
        return std::nullopt;
    return DeviceByteCounters{*received, *sent};
}

} // namespace velmo
