#pragma once

#include "core/utils/logging/log_files.h"

#include <QCoroTask>
#include <QDir>

namespace velmo::test {

inline QCoro::Task<QString> madeFolder(QString folder)
{
    QDir().mkpath(folder);
    co_return folder;
}

// Log files in `logFolder`; the profile folder is made when the logger first asks for it.
inline LogFileLocations logFoldersIn(const QString& logFolder, const QString& profileFolder)
{
    return {[logFolder] { return LogFolders::firstUsableFolder({logFolder}); },
            [profileFolder] { return madeFolder(profileFolder); }};
}

} // namespace velmo::test
