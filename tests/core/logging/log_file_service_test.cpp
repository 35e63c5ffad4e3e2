/*
 * Checks the coroutine reads of LogFileService, each run to completion with runTask. exists is
 * true only for a file; a missing path and a folder both give false. readAsText decodes UTF-8 and
 * flags invalid bytes rather than failing on them, readAsBytes returns the raw content, and both
 * reads throw FileSystemException for a missing file.
 */
#include "core/exceptions/file_system_exception.h"
#include "core/utils/logging/log_file_service.h"
#include "support/run_task.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(LogFileService, ReadsTextAndBytesAndFailsOnlyOnWhatItCannotRead)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("app.logs");
    const QString broken = dir.filePath("openvpn.log");
    {
        QFile file(good);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Zürich\n");
        QFile other(broken);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        // 0xff never occurs in UTF-8, so this file reads fine as bytes but is not valid text.
        other.write("bad \xff\n");
    }
    EXPECT_TRUE(test::runTask(LogFileService::exists(good)));
    EXPECT_FALSE(test::runTask(LogFileService::exists(dir.filePath("missing"))));
    // A folder exists, yet it still gives false.
    EXPECT_FALSE(test::runTask(LogFileService::exists(dir.path())));
    const LogFileText read = test::runTask(LogFileService::readAsText(good));
    EXPECT_EQ(read.text, QString("Zürich\n"));
    EXPECT_FALSE(read.hadInvalidBytes);
    EXPECT_EQ(test::runTask(LogFileService::readAsBytes(broken)), QByteArray("bad \xff\n"));
    // The stray byte reads as one replacement character; the rest of the line stays.
    const LogFileText replaced = test::runTask(LogFileService::readAsText(broken));
    EXPECT_EQ(replaced.text, QStringLiteral("bad \uFFFD\n"));
    EXPECT_TRUE(replaced.hadInvalidBytes);
    EXPECT_THROW(test::runTask(LogFileService::readAsText(dir.filePath("missing"))),
                 FileSystemException);
    EXPECT_THROW(test::runTask(LogFileService::readAsBytes(dir.filePath("missing"))),
                 FileSystemException);
}

} // namespace
} // namespace velmo
