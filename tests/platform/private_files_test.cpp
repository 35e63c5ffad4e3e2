/*
 * Checks PrivateFiles::wipe: the file's content is emptied before its name is removed, a symbolic
 * link is removed without touching its target, a missing path passes, and a folder throws
 * SecureStoreError.
 */
#include "platform/private_files.h"
#include "platform/secure_store.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace velmo {
namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as "<missing>", so it is never confused with an empty
    // file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(PrivateFilesWipe, EmptiesThenRemovesAFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("user-auth.txt");
    PrivateFiles::writeAtomically(path, "user\nsecret");
    // A second name of the same file shows what became of its content.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(),
                     QFile::encodeName(folder.filePath("witness")).constData()),
              0);

    PrivateFiles::wipe(path);

    EXPECT_FALSE(QFile::exists(path));
    // The hard link still exists but reads as empty, so the content was truncated and not merely
    // unlinked.
    EXPECT_EQ(contentOf(folder.filePath("witness")), "");
}

TEST(PrivateFilesWipe, RemovesALinkButNotWhatItPointsTo)
{
    QTemporaryDir folder;
    const QString target = folder.filePath("target");
    PrivateFiles::writeAtomically(target, "keep");
    const QString link = folder.filePath("link-auth.txt");
    ASSERT_TRUE(QFile::link(target, link));

    PrivateFiles::wipe(link);
    // Wiping a path that does not exist is expected to pass without an error.
    PrivateFiles::wipe(folder.filePath("absent"));

    EXPECT_FALSE(QFileInfo(link).isSymLink());
    // The link's target keeps its content.
    EXPECT_EQ(contentOf(target), "keep");
}

TEST(PrivateFilesWipe, AFolderIsAFailure)
{
    QTemporaryDir folder;
    EXPECT_THROW(PrivateFiles::wipe(folder.path()), SecureStoreError);
}

} // namespace
} // namespace velmo
