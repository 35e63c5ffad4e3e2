/*
 * Checks the file-level steps of LogFileMaintenance in a temporary folder. The damage check
 * empties a log whose first block holds too large a share of zero bytes, and it creates a missing
 * log along with its folders. The purge removes expired files whose names the predicate accepts.
 * archivePath picks a free archive name, and archiveSharedFile moves a log's bytes into an archive
 * while leaving a short live file behind.
 */
#include "core/utils/logging/log_file_maintenance.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmo {
namespace {

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // An ASSERT inside a void helper returns only from the helper; the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct DamageCase {
    const char* name;
    QByteArray content;
    bool emptied;
};

TEST(LogFileMaintenance, EmptiesAFileWhoseFirstBlockIsMostlyZeroBytes)
{
    // Each file starts with a 4096-byte block that begins with the given number of zeros. The 1000
    // zero bytes after that block are not counted, because 400 plus 1000 zeros still leaves the
    // file alone.
    const auto withZeros = [](int zeros) {
        return QByteArray(zeros, '\0') + QByteArray(4096 - zeros, 'a') + QByteArray(1000, '\0');
    };
    // With a threshold of 0.1 the limit for a 4096-byte block is 409.6 zero bytes, so 500 is over
    // it and 400 under. A 10-byte file is judged by its own length: 2 zeros (20 %) empty it, but 1
    // zero (exactly 10 %) does not, so the share must exceed the threshold. An empty file is left
    // as it is.
    const DamageCase cases[] = {
        {"500 of 4096 zero", withZeros(500), true},
        {"400 of 4096 zero", withZeros(400), false},
        {"short file, 2 of 10 zero", QByteArray("ab\0\0cdefgh", 10), true},
        {"short file, 1 of 10 zero", QByteArray("abc\0defghi", 10), false},
        {"empty", QByteArray(), false},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        // Every row reuses and rewrites the same path, so each row starts from its own content.
        const QString path = dir.filePath("openvpn.log");
        writeFile(path, c.content);
        LogFileMaintenance::checkForDamage(path, 4096, 0.1);
        EXPECT_EQ(readFile(path), c.emptied ? QByteArray() : c.content) << c.name;
    }
}

TEST(LogFileMaintenance, DamageCheckCreatesAMissingFileWithItsFolders)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a/b/openvpn.log");
    LogFileMaintenance::checkForDamage(path, 4096, 0.1);
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

TEST(LogFileMaintenance, PurgesOnlyExpiredArchivesAcceptedByTheName)
{
    QTemporaryDir dir;
    const QDateTime now(QDate(2026, 3, 14), QTime(9, 0));
    // Each file gets a modification time counted back from now. The purge compares that time with
    // its cut-off of seven days before now.
    const auto make = [&](const QString& name, int daysOld) {
        const QString path = dir.filePath(name);
        writeFile(path, "x");
        QFile file(path);
        file.open(QIODevice::ReadWrite);
        file.setFileTime(now.addDays(-daysOld), QFileDevice::FileModificationTime);
    };
    make("app.logs.archived.1", 8);
    make("app.logs.archived.2", 6);
    make("app.logs", 30);
    make("notes.txt", 30);
    QDir(dir.path()).mkdir("old.archived.dir");
    // Only the 8-day-old archive is removed. The 6-day-old archive is newer than the cut-off,
    // app.logs and notes.txt are old but rejected by the name test, and the folder is kept even
    // though its name matches.
    LogFileMaintenance::purgeExpiredArchives(
        dir.path(), now.addDays(-7), [](QStringView name) { return name.contains(u".archived."); });
    QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left,
              (QStringList{"app.logs", "app.logs.archived.2", "notes.txt", "old.archived.dir"}));
}

TEST(LogFileMaintenance, ArchiveNameTakesTheNextFreeMillisecond)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("app.logs");
    // The archive name adds ".archived." and the millisecond stamp to the path. When that name is
    // already taken, the next millisecond is used.
    EXPECT_EQ(LogFileMaintenance::archivePath(path, 1718000000000),
              path + ".archived.1718000000000");
    writeFile(path + ".archived.1718000000000", "x");
    EXPECT_EQ(LogFileMaintenance::archivePath(path, 1718000000000),
              path + ".archived.1718000000001");
}

TEST(LogFileMaintenance, SharedArchiveKeepsEveryByteOnceAcrossArchiveAndLiveFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("openvpn.log");
    QByteArray content;
    // Ten one-digit, ninety two-digit, 900 three-digit and 1000 four-digit numbers give 12000 +
    // 6890 = 18890 bytes, more than two 8192-byte blocks.
    for (int i = 0; i < 2000; ++i)
        content += "line " + QByteArray::number(i) + "\n";
    writeFile(path, content);
    const QString archive = path + ".archived.5";
    // nullopt means the archive step succeeded. The archive followed by the live file must equal
    // the original exactly, with no byte lost or repeated, and the live file keeps less than 8192
    // bytes.
    ASSERT_EQ(LogFileMaintenance::archiveSharedFile(path, archive), std::nullopt);
    EXPECT_EQ(readFile(archive) + readFile(path), content);
    EXPECT_LT(QFileInfo(path).size(), 8192);
}

} // namespace
} // namespace velmo
