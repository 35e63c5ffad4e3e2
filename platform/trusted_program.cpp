/*
 * Vets a program path before it is run: the checks run in a fixed order and the first that fails
 * returns its reason text, so a caller sees one cause even when several apply; nothing returned
 * means every check passed.
 */
#include "platform/trusted_program.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace velmo {

std::optional<QString> TrustedProgram::refusal(const QString& path, uid_t owner)
{
    if (!QDir::isAbsolutePath(path))
        return QStringLiteral("not an absolute path");
    char resolved[PATH_MAX];
    // Symbolic links are resolved first, so the checks below judge the file that would actually
    // run and its real folders rather than a link's.
    if (::realpath(QFile::encodeName(path).constData(), resolved) == nullptr)
        return QString::fromLocal8Bit(std::strerror(errno));
    struct stat info {};
    if (::stat(resolved, &info) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("not a regular file");
    if (info.st_uid != owner)
        return QStringLiteral("not owned by %1")
            .arg(owner == 0 ? QStringLiteral("root") : QString::number(owner));
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("writable by group or others");
    if ((info.st_mode & S_IXUSR) == 0)
        return QStringLiteral("not executable");
    // Whoever may write a folder above the program may put another program in its place.
    for (QString folder = QFileInfo(QString::fromLocal8Bit(resolved)).path();;) {
        struct stat folderInfo {};
        if (::stat(QFile::encodeName(folder).constData(), &folderInfo) != 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        // A folder may belong to root or to the owner; for /opt/tool/bin/run the loop checks
        // /opt/tool/bin, /opt/tool, /opt and /.
        if (folderInfo.st_uid != 0 && folderInfo.st_uid != owner)
            return QStringLiteral("folder %1 not owned by root").arg(folder);
        if ((folderInfo.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return QStringLiteral("folder %1 writable by group or others").arg(folder);
        const QString parent = QFileInfo(folder).path();
        // QFileInfo("/").path() is "/" again, which is how the walk knows it has reached the root.
        if (parent == folder)
            break;
        folder = parent;
    }
    return std::nullopt;
}

} // namespace velmo
