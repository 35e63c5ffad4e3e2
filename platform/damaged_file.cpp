/*
 * Moves a file that can no longer be read to a new name beside it, never over another file.
 * newSuffix stamps the current UTC time to the second. moveAside tries that name, then the same
 * name with "-2" up to "-100", and stops at the first free name or at any error other than a taken
 * target.
 */
#include "platform/damaged_file.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace velmo {

namespace {

// Names tried per move: when all 100 are taken, moveAside gives nothing and errno stays EEXIST.
constexpr int kMaxNameAttempts = 100;

// A rename that fails with EEXIST instead of replacing the target.
int renameWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL means the flag itself is not supported, so the link fallback runs; any other error
    // goes back to the caller as it is.
    if (errno != EINVAL)
        return -1;
    // File systems without the flag: a hard link never replaces either.
    if (::link(from.constData(), to.constData()) != 0)
        return -1;
    return ::unlink(from.constData());
}

} // namespace

QString DamagedFile::newSuffix()
{
    return QStringLiteral(".damaged-") +
           QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

std::optional<QString> DamagedFile::moveAside(const QString& path, const QString& suffix)
{
    const QByteArray from = QFile::encodeName(path);
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        const QString target =
            path + suffix + (attempt == 1 ? QString() : QStringLiteral("-%1").arg(attempt));
        if (renameWithoutReplacing(from, QFile::encodeName(target)) == 0)
            return target;
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace velmo
