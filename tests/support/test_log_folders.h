#pragma once

#include "core/utils/logging/app_logger.h"
#include "core/utils/logging/log_files.h"
#include "support/run_task.h"

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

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

// File logging into a folder of its own while alive: the app log in logs/, the OpenVPN log in
// profiles/.
class ScopedFileLogging {
public:
    ScopedFileLogging()
    {
        AppLogger::setFileEnvironment({},
                                      logFoldersIn(m_folder.filePath(QStringLiteral("logs")),
                                                   m_folder.filePath(QStringLiteral("profiles"))));
        runTask(AppLogger::setFileLoggingEnabled(true));
    }
    ~ScopedFileLogging() { AppLogger::setFileEnvironment({}, {}); }
    ScopedFileLogging(const ScopedFileLogging&) = delete;
    ScopedFileLogging& operator=(const ScopedFileLogging&) = delete;

    // Everything written into either folder so far.
    QByteArray writtenText() const
    {
        runTask(AppLogger::setFileLoggingEnabled(false));
        QByteArray text;
        QDirIterator files(m_folder.path(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly))
                text += file.readAll();
        }
        runTask(AppLogger::setFileLoggingEnabled(true));
        return text;
    }

private:
    QTemporaryDir m_folder;
};

} // namespace velmo::test
