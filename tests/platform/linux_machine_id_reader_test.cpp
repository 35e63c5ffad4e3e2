/*
 * Checks that LinuxMachineIdReader returns a file's bytes unchanged, trailing newline included, an
 * empty string for a missing file, and on a system that has one, the 32 hex digits of
 * /etc/machine-id.
 */
#include "platform/linux_machine_id_reader.h"
#include "support/qt_printers.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(LinuxMachineIdReader, GivesTheFileAsItIsOrNothing)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("machine-id");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("0123456789abcdef0123456789abcdef\n");
    file.close();

    EXPECT_EQ(LinuxMachineIdReader(path).readMachineId(), "0123456789abcdef0123456789abcdef\n");
    // A missing file gives an empty string, not an error.
    EXPECT_EQ(LinuxMachineIdReader(folder.filePath("absent")).readMachineId(), "");
}

TEST(LinuxMachineIdReader, ReadsTheSystemsIdentifier)
{
    if (!QFile::exists("/etc/machine-id"))
        GTEST_SKIP() << "this system has no /etc/machine-id";
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}\\s*$")
                    .match(LinuxMachineIdReader().readMachineId())
                    .hasMatch());
}

} // namespace
} // namespace velmo
