#include "platform/sealed_memory_file.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace velmo {
namespace {

QByteArray readAnew(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Whoever opens the file anew, even for writing, reads what it was made with and cannot
// change it, nor lift the seals.
TEST(SealedMemoryFile, ReadsAnewAsMadeAndRefusesEveryChange)
{
    const QByteArray content = "client\nremote 192.0.2.1 1194\n";
    SealedMemoryFile file = SealedMemoryFile::create("test-profile", content);
    ASSERT_TRUE(file.isOpen());
    EXPECT_GT(file.descriptor(), STDERR_FILENO);
    EXPECT_EQ(file.pathInHeir(), QStringLiteral("/proc/self/fd/%1").arg(file.descriptor()));
    EXPECT_EQ(readAnew(file.pathInHeir()), content);
    EXPECT_EQ(::fcntl(file.descriptor(), F_GET_SEALS),
              F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    EXPECT_EQ(::fcntl(file.descriptor(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

    const int writable = ::open(QFile::encodeName(file.pathInHeir()).constData(), O_RDWR);
    ASSERT_GE(writable, 0);
    EXPECT_EQ(::pwrite(writable, "plugin", 6, 0), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(::ftruncate(writable, 0), -1);
    EXPECT_EQ(::ftruncate(writable, 4096), -1);
    EXPECT_EQ(::write(writable, "x", 1), -1);
    EXPECT_EQ(::fcntl(writable, F_ADD_SEALS, 0), -1);
    ::close(writable);
    EXPECT_EQ(readAnew(file.pathInHeir()), content);

    const int descriptor = file.descriptor();
    SealedMemoryFile moved = std::move(file);
    EXPECT_FALSE(file.isOpen());
    moved.close();
    EXPECT_EQ(::fcntl(descriptor, F_GETFD), -1);
}

} // namespace
} // namespace velmo
