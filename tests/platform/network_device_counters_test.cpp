/*
 * Checks NetworkDeviceCounters::read against a fake statistics tree of device folders, each with
 * rx_bytes and tx_bytes files. A result comes only when both counters exist and parse; otherwise
 * the result is empty. A last test reads the loopback device from the system's own tree.
 */
#include "platform/network_device_counters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmo {
namespace {

void writeCounter(const QString& root, const QString& device, const char* name,
                  const QByteArray& value)
{
    // Lays out root/<device>/statistics/<name>, the layout read() expects below root.
    const QString folder = root + "/" + device + "/statistics";
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(value);
}

TEST(NetworkDeviceCounters, ReadsBothCountersOrNothing)
{
    QTemporaryDir root;
    writeCounter(root.path(), "VelmoVPN-TAP", "rx_bytes", "1234\n");
    // The value exceeds 32 bits, so it must be read as a 64-bit counter.
    writeCounter(root.path(), "VelmoVPN-TAP", "tx_bytes", "18446744073709\n");
    writeCounter(root.path(), "half", "rx_bytes", "1\n");
    writeCounter(root.path(), "bad", "rx_bytes", "lots\n");
    writeCounter(root.path(), "bad", "tx_bytes", "1\n");

    EXPECT_EQ(NetworkDeviceCounters::read("VelmoVPN-TAP", root.path()),
              (DeviceByteCounters{1234, 18446744073709}));
    // Only rx_bytes exists here, so the whole read is empty.
    EXPECT_EQ(NetworkDeviceCounters::read("half", root.path()), std::nullopt);
    EXPECT_EQ(NetworkDeviceCounters::read("bad", root.path()), std::nullopt);
    EXPECT_EQ(NetworkDeviceCounters::read("absent", root.path()), std::nullopt);
    // Resolved against root + "/x", this name would reach the real VelmoVPN-TAP folder, yet the
    // read must come back empty.
    EXPECT_EQ(NetworkDeviceCounters::read("../VelmoVPN-TAP", root.path() + "/x"), std::nullopt);
}

TEST(NetworkDeviceCounters, ReadsTheKernelsLoopbackDevice)
{
    if (!QFile::exists("/sys/class/net/lo/statistics/rx_bytes"))
        GTEST_SKIP() << "no sysfs network statistics here";
    EXPECT_TRUE(NetworkDeviceCounters::read("lo"));
}

} // namespace
} // namespace velmo
